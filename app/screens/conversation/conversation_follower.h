#pragma once

// ConversationFollower: a part of the conversation screen that redraws from
// the screen's controller after every state notification it passes on.

#include "app/screens/conversation/conversation_controller.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

namespace velkani {

class ConversationFollower : public QObject {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(ConversationController* controller READ controller WRITE setController NOTIFY controllerChanged)
public:
    using QObject::QObject;

    ConversationController* controller() const { return m_controller; }
    void setController(ConversationController* controller);

Q_SIGNALS:
    void controllerChanged();

protected:
    virtual void rebuild() = 0;

    QPointer<ConversationController> m_controller;
};

} // namespace velkani
