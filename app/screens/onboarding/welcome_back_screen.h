#pragma once

// The welcome-back screen's logic behind WelcomeBackScreen.qml: after a
// reinstall, "Unlock and come back" or "This is not mine — start fresh".

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>
#include <qcoro/qcorotask.h>

class QQuickItem;

namespace velkani {

class WelcomeBackController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
public:
    using QObject::QObject;

    bool busy() const { return m_busy; }
    QString errorText() const { return m_error.value_or(QString()); }

    Q_INVOKABLE void unlock();
    // Asks first, over `context`'s window.
    Q_INVOKABLE void startFresh(QQuickItem* context);

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<> recovering();
    QCoro::Task<> freshStart(QQuickItem* context);

    bool m_busy = false;
    std::optional<QString> m_error;
};

} // namespace velkani
