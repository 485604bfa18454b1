#pragma once

// A one-shot timer on the app's clock, for QML: tests move a manual clock
// instead of waiting real time.

#include "app/util/clock.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace velkani {

class ClockTimer : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int interval READ interval WRITE setInterval NOTIFY intervalChanged)
    Q_PROPERTY(bool running READ running NOTIFY runningChanged)
public:
    using QObject::QObject;

    int interval() const { return m_interval; }
    void setInterval(int ms);
    bool running() const { return m_running; }

    // (Re)starts the countdown of `interval` ms.
    Q_INVOKABLE void start();
    Q_INVOKABLE void stop();

Q_SIGNALS:
    void triggered();
    void intervalChanged();
    void runningChanged();

private:
    int m_interval = 0;
    bool m_running = false;
    // Kept after it fired: the call may not be destroyed from inside itself.
    std::unique_ptr<ScheduledCall> m_call;
};

} // namespace velkani
