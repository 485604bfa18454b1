#pragma once

// The three answers to a message request, by the chat's contact id; none
// asks first. Accept moves the chat to the main list, Delete removes it
// from this device, Block keeps it under the blocked chats.

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

namespace velkani {

class ChatRequestActions : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;

    Q_INVOKABLE static void accept(const QString& contactId);
    Q_INVOKABLE static void remove(const QString& contactId);
    Q_INVOKABLE static void block(const QString& contactId);

private:
    static QCoro::Task<> run(QString action, QString contactId);
};

} // namespace velkani
