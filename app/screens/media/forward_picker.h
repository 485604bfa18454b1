#pragma once

// The forward picker's logic: the chats that can receive (the share-in
// targets), the ones ticked, and the send, which forwards every message to
// each picked chat in turn and then names the result in a success notice.
// The picker is a page pushed by name; the messages are those of one
// conversation by their local ids.

#include "app/models/conversation.h"

#include <QAbstractListModel>
#include <QQuickItem>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <vector>

namespace velkani {

class AppState;

// Opens the picker for the messages of `contactId` (in that order); nothing
// when there are none.
void showForwardPickerMulti(QQuickItem* context, const QString& contactId, const QStringList& messageIds);
// "Forwarded to Ada", "2 forwarded to 2 chats", "Sent to Ada".
QString forwardDoneText(const AppState& state, const QList<Conversation>& picked, int messageCount);

class ForwardPickerController : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    // The conversation the messages are in.
    Q_PROPERTY(QString contactId READ contactId WRITE setContactId NOTIFY changed)
    // One message (as the conversation screen opens it) or several.
    Q_PROPERTY(QString messageId READ messageId WRITE setMessageId NOTIFY changed)
    Q_PROPERTY(QStringList messageIds READ messageIds WRITE setMessageIds NOTIFY changed)
    Q_PROPERTY(int targetCount READ targetCount NOTIFY changed)
    Q_PROPERTY(int pickedCount READ pickedCount NOTIFY changed)
    // The send button's label, translated.
    Q_PROPERTY(QString sendLabel READ sendLabel NOTIFY changed)
    // The English words before the picked chat in the send label.
    Q_PROPERTY(QString verb READ verb WRITE setVerb NOTIFY changed)
    // The ticked chats' contact ids, in the order they were ticked.
    Q_PROPERTY(QStringList picked READ picked NOTIFY changed)
public:
    enum Role {
        ContactIdRole = Qt::UserRole + 1,
        DisplayRole,
        InitialsRole,
        GroupRole,
        PickedRole,
    };

    explicit ForwardPickerController(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    const QString& contactId() const { return m_contactId; }
    void setContactId(const QString& id);
    const QString& messageId() const { return m_messageId; }
    void setMessageId(const QString& id);
    const QStringList& messageIds() const { return m_messageIds; }
    void setMessageIds(const QStringList& ids);
    int targetCount() const { return int(m_targets.size()); }
    int pickedCount() const { return int(m_picked.size()); }
    QString sendLabel() const;
    const QString& verb() const { return m_verb; }
    void setVerb(const QString& verb);
    const QStringList& picked() const { return m_picked; }

    Q_INVOKABLE void toggle(const QString& contactId);
    // Forwards to the picked chats; the notice shows over `page`'s window
    // while it is there. The caller closes the page.
    Q_INVOKABLE void send(QQuickItem* page);

Q_SIGNALS:
    void changed();

private:
    struct Target {
        QString contactId;
        QString display;
        QString initials;
        bool group = false;
    };

    void rebuild();
    QList<Message> messages() const;

    QString m_contactId;
    QString m_messageId;
    QStringList m_messageIds;
    std::vector<Target> m_targets;
    QStringList m_picked;
    QString m_verb = QStringLiteral("Forward to");
};

} // namespace velkani
