#pragma once

// ComposerMentions: the suggestion list of the composer. While the caret
// ends a token beginning ":" (a person) or "::" (the whole group) that has
// matches, it lists them; applying one replaces the token with the full
// mention and a blank, and puts the caret after the blank.

#include "app/screens/conversation/conversation_controller.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace velkani {

struct MentionItem {
    // The text inserted after the colon or colons.
    QString name;
    QString account;
    bool group = false;
    bool operator==(const MentionItem&) const = default;
};

struct MentionToken {
    qsizetype start = -1;
    QString token;
};

class ComposerMentions : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(ConversationController* controller READ controller WRITE setController NOTIFY controllerChanged)
    // Rows of the panel: { name, account, group, title, initial }.
    Q_PROPERTY(QVariantList items READ itemsForView NOTIFY itemsChanged)
    Q_PROPERTY(bool open READ isOpen NOTIFY itemsChanged)
public:
    // The completed text and where the caret goes.
    struct Applied {
        QString text;
        qsizetype caret = 0;
    };

    using QObject::QObject;

    ConversationController* controller() const { return m_controller; }
    void setController(ConversationController* controller);
    QVariantList itemsForView() const;
    bool isOpen() const { return !m_items.isEmpty(); }
    const QList<MentionItem>& items() const { return m_items; }
    qsizetype start() const { return m_start; }

    // The token the caret ends: from the last blank or line break before
    // the caret up to it; none unless the selection is a caret in the text.
    static std::optional<MentionToken> tokenAt(const QString& text, qsizetype selStart, qsizetype selEnd);
    // The text with the token between `start` and `caret` replaced; none
    // when the caret is before the start or beyond the text.
    static std::optional<Applied> apply(const QString& text, qsizetype start, qsizetype caret, const MentionItem& item);

    // After every change of the composer text or its selection.
    Q_INVOKABLE void scan(const QString& text, int selectionStart, int selectionEnd);
    Q_INVOKABLE void clear();
    // Completes with row `index`: { text, caret }, empty when nothing applies.
    Q_INVOKABLE QVariantMap applyAt(int index, const QString& text, int caret);

Q_SIGNALS:
    void controllerChanged();
    void itemsChanged();

private:
    QList<MentionItem> find(const QString& token) const;

    QPointer<ConversationController> m_controller;
    QList<MentionItem> m_items;
    qsizetype m_start = -1;
};

} // namespace velkani
