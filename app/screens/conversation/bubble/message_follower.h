#pragma once

// MessageFollower: a part of one message row that redraws from the state on
// every notification: it is given the chat and the message's local id and
// finds them loaded (or not) each time it rebuilds.

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace velkani {

class AppState;
class Conversation;
class Message;

class MessageFollower : public QObject {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(QString contactId READ contactId WRITE setContactId NOTIFY inputsChanged)
    Q_PROPERTY(QString messageId READ messageId WRITE setMessageId NOTIFY inputsChanged)
public:
    using QObject::QObject;

    const QString& contactId() const { return m_contactId; }
    void setContactId(const QString& id);
    const QString& messageId() const { return m_messageId; }
    void setMessageId(const QString& id);

Q_SIGNALS:
    void inputsChanged();

protected:
    struct Found {
        AppState* state = nullptr;
        const Conversation* conversation = nullptr;
        const Message* message = nullptr;
    };
    // The state (registering the rebuild on its notifications), the chat and
    // the message; null members where there is none.
    Found find();
    virtual void rebuild() = 0;

    QString m_contactId;
    QString m_messageId;
};

} // namespace velkani
