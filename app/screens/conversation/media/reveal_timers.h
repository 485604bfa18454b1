#pragma once

// RevealTimers: when a revealed view-once item closes by itself: at the
// message's expiry (at once when it has passed) and after the account's
// reveal time. Either asks once; both stop when the viewer goes.

#include "app/util/clock.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace velkani {

class RevealTimers : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // Milliseconds since the epoch; 0 or less: none.
    Q_PROPERTY(qint64 expiresAt MEMBER m_expiresAt NOTIFY inputChanged)
    // Seconds; 0 or less: no limit.
    Q_PROPERTY(qint64 revealSec MEMBER m_revealSec NOTIFY inputChanged)
public:
    using QObject::QObject;

    // Arms the timers once.
    Q_INVOKABLE void start();
    Q_INVOKABLE void stop();

Q_SIGNALS:
    void inputChanged();
    void closeRequested();

private:
    void fire();

    qint64 m_expiresAt = 0;
    qint64 m_revealSec = 0;
    bool m_started = false;
    std::unique_ptr<ScheduledCall> m_expiry;
    std::unique_ptr<ScheduledCall> m_reveal;
};

} // namespace velkani
