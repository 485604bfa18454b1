#pragma once

// ComposerController: the composer of one open chat. It holds the composer
// text and the one-shot options of the next message (view-once, its own
// lifetime), sends the typing signals, and runs the send road: the
// think-twice check, the wait of at most 6 s for the link card, then
// the send family's sendMessage with the armed reply and the options, which a send
// clears. The actions of later features (attachments, scheduling, pasting
// media, voice notes, the ephemeral menu) go out as request signals.

#include "app/models/link_preview.h"
#include "app/screens/conversation/composer/composer_link_card.h"
#include "app/screens/conversation/composer/composer_mentions.h"
#include "app/screens/conversation/conversation_controller.h"

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>
#include <utility>

namespace velkani {

class AppState;
class ComposerTyping;
class Conversation;

class ComposerController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(ConversationController* controller READ controller WRITE setController NOTIFY controllerChanged)
    // The composer text as typed; the field writes it on every change.
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    // The trimmed text is not empty: the button sends instead of recording.
    Q_PROPERTY(bool hasText READ hasText NOTIFY textChanged)
    // One-shot options of the next message.
    Q_PROPERTY(bool viewOnce READ viewOnce WRITE setViewOnce NOTIFY optionsChanged)
    Q_PROPERTY(int nextLifetimeSec READ nextLifetimeSec WRITE setNextLifetimeSec NOTIFY optionsChanged)
    // The burn clock's icon is filled while an option is armed.
    Q_PROPERTY(bool optionsArmed READ optionsArmed NOTIFY optionsChanged)
    // A send is on its way (think-twice, card wait); another is ignored.
    Q_PROPERTY(bool sending READ sending NOTIFY sendingChanged)
    // The attach row: { key, label, icon } in order; empty in Focus collections.
    Q_PROPERTY(QVariantList attachEntries READ attachEntries NOTIFY chatChanged)
    Q_PROPERTY(bool focusCollection READ focusCollection NOTIFY chatChanged)
    // Where the long press on send schedules, and Ctrl+V may paste media.
    Q_PROPERTY(bool canSchedule READ canSchedule NOTIFY chatChanged)
    Q_PROPERTY(bool canPasteMedia READ canPasteMedia NOTIFY chatChanged)
    // The link card above the composer and the mention suggestions.
    Q_PROPERTY(ComposerLinkCard* linkCard READ linkCard CONSTANT)
    Q_PROPERTY(ComposerMentions* mentions READ mentions CONSTANT)
    // The item whose window shows the think-twice question.
    Q_PROPERTY(QQuickItem* view READ view WRITE setView)
public:
    // The longest a send waits for the card of its link.
    static constexpr std::chrono::seconds kCardWait { 6 };

    explicit ComposerController(QObject* parent = nullptr);
    ~ComposerController() override;

    ConversationController* controller() const { return m_controller; }
    QQuickItem* view() const { return m_view; }
    void setView(QQuickItem* view) { m_view = view; }
    void setController(ConversationController* controller);
    const QString& text() const { return m_text; }
    void setText(const QString& text);
    bool hasText() const { return !m_text.trimmed().isEmpty(); }
    bool viewOnce() const { return m_viewOnce; }
    void setViewOnce(bool on);
    int nextLifetimeSec() const { return m_nextLifetimeSec; }
    void setNextLifetimeSec(int seconds);
    bool optionsArmed() const { return m_viewOnce || m_nextLifetimeSec > 0; }
    bool sending() const { return m_sending; }
    QVariantList attachEntries() const;
    bool focusCollection() const;
    bool canSchedule() const;
    bool canPasteMedia() const { return !focusCollection(); }
    bool typingOn() const;
    ComposerLinkCard* linkCard() const { return m_linkCard; }
    ComposerMentions* mentions() const { return m_mentions; }
    // Link cards may be built: the setting, not duress, not view-once.
    bool cardsAllowed() const;

    // The field's selection moved (or its text changed): the mention scan.
    Q_INVOKABLE void selectionMoved(int start, int end);
    // Completes the typed mention with suggestion `index`.
    Q_INVOKABLE void applyMention(int index);

    // Enter, the send button and the keyboard's send key.
    Q_INVOKABLE void send();
    // The send button held: schedules where scheduling exists.
    Q_INVOKABLE void holdSend();
    // Ctrl+V or Meta+V: a clipboard without text, or holding a copied file,
    // may hold media to send; true when it goes as media, so the field does
    // not paste its text too.
    Q_INVOKABLE bool pasteKey();
    Q_INVOKABLE void attach(const QString& key);
    // Takes the one-shot options for a media send and clears them: view-once
    // and the lifetime as armed (see armedLifetimeSec).
    std::pair<bool, qint64> takeOneShotOptions();

    // The think-twice check before a text goes; false keeps it in the
    // composer. The kit's question over the view's window by default.
    std::function<QCoro::Task<bool>(QString text)> thinkTwice;

Q_SIGNALS:
    void controllerChanged();
    void textChanged();
    void optionsChanged();
    void sendingChanged();
    void chatChanged();
    void attachRequested(const QString& key);
    void scheduleRequested();
    void pasteMediaRequested();
    void recordRequested();
    void ephemeralMenuRequested();
    // The field puts its caret there after a completion.
    void caretRequested(int position);

private:
    QCoro::Task<> runSend(QString text);
    void setSending(bool on);
    void sendTyping(bool on);
    // The conversation on screen; null while there is none.
    const Conversation* conversation() const;
    AppState* state() const;

    QCoro::Task<bool> askBeforeSend(QString text);
    // The armed lifetime, or -1 (the chat's own timer) below 1.
    qint64 armedLifetimeSec() const;
    // View-once and the lifetime hold for one send only.
    void clearOneShotOptions();

    QPointer<ConversationController> m_controller;
    QPointer<QQuickItem> m_view;
    ComposerTyping* m_typing;
    ComposerLinkCard* m_linkCard;
    ComposerMentions* m_mentions;
    int m_caret = 0;
    QString m_text;
    bool m_viewOnce = false;
    int m_nextLifetimeSec = 0;
    bool m_sending = false;
};

} // namespace velkani
