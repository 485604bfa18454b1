#pragma once

// ReplyPreviewFacts: what the bar above the composer shows while a reply is
// armed: the snippet of the quoted message, read again on every change of
// the armed reply and on every state notification.

#include "app/screens/conversation/conversation_controller.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace velkani {

class ReplyPreviewFacts : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(velkani::ConversationController* controller READ controller WRITE setController NOTIFY controllerChanged)
    // A reply is armed and its message is loaded.
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    // User content: shown as is.
    Q_PROPERTY(QString snippet READ snippet NOTIFY changed)
public:
    explicit ReplyPreviewFacts(QObject* parent = nullptr);

    ConversationController* controller() const { return m_controller; }
    void setController(ConversationController* controller);
    bool shown() const { return m_shown; }
    const QString& snippet() const { return m_snippet; }

Q_SIGNALS:
    void controllerChanged();
    void changed();

private:
    void rebuild();

    QPointer<ConversationController> m_controller;
    bool m_shown = false;
    QString m_snippet;
};

} // namespace velkani
