#pragma once

// The restore page's logic behind RestoreScreen.qml: twelve word boxes
// filled by typing, by a paste spread over the boxes from where it lands,
// or by a suggestion from the recovery word list; the checks before the
// restore (every box filled, every word a recovery word) and the restore
// itself, with the question before a new identity is made. The page holds
// the window's capture protection while it lives. The words never leave
// the page but for the restore.

#include "app/platform/screen_security.h"

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace velkani {

class RestoreScreenController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QStringList words READ words NOTIFY changed)
    Q_PROPERTY(int filled READ filled NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(int focused READ focused WRITE setFocused NOTIFY changed)
    Q_PROPERTY(QStringList suggestions READ suggestions NOTIFY changed)
    // The item the new-identity question opens over.
    Q_PROPERTY(QQuickItem* host MEMBER m_host)
public:
    static constexpr int kWords = 12;

    explicit RestoreScreenController(QObject* parent = nullptr);
    ~RestoreScreenController() override;

    QStringList words() const { return m_words; }
    int filled() const;
    QString errorText() const { return m_error.value_or(QString()); }
    bool busy() const { return m_busy; }
    int focused() const { return m_focused; }
    void setFocused(int position);
    QStringList suggestions() const;
    // The trimmed, lower-cased words, empty boxes left out, one blank between.
    QString phraseText() const;

    // Box `position` outlined red: its text is no recovery word.
    Q_INVOKABLE bool misspelt(int position) const;
    // Every edit of box `position`.
    Q_INVOKABLE void edit(int position, const QString& text);
    // Spreads the words of `text` over the boxes from `position` on.
    Q_INVOKABLE void distribute(const QString& text, int position);
    Q_INVOKABLE void pasteAll();
    Q_INVOKABLE void clearAll();
    Q_INVOKABLE void pickSuggestion(const QString& word);
    Q_INVOKABLE void restore();
    // "Code as text": a pasted recovery code and its key fill the boxes
    // (this and the next in restore_code_text.cpp).
    Q_INVOKABLE void pasteRecoveryCode();
    // "Trusted contacts": the words rebuilt from their pieces fill the boxes.
    Q_INVOKABLE void recoverFromContacts();

    // "That is <n> of 12 words…", "Word 3 is not…" or none when restoring may start.
    static std::optional<QString> refusalOf(const QStringList& words);

Q_SIGNALS:
    void changed();
    // The page moves the keyboard focus to box `position`, or takes it away (-1).
    void focusRequested(int position);
    // The account is back: the page gives way to the restore-backup screen.
    void restored();
    // A PIN reset waits: the page goes back to the first page.
    void resetPending();

private:
    QCoro::Task<> runRestore();
    QCoro::Task<bool> confirmUnknownIdentity();
    QCoro::Task<> useRecoveryCode();
    QCoro::Task<> useContactPieces();
    void clearError();

    std::unique_ptr<SecureScreenState> m_secure;
    QPointer<QQuickItem> m_host;
    QStringList m_words;
    // Each box's text after the last change this page saw or made.
    QStringList m_lastSeen;
    std::optional<QString> m_error;
    bool m_busy = false;
    int m_focused = -1;
};

} // namespace velkani
