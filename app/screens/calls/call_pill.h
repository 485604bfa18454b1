#pragma once

// The pill of a minimised one-to-one call: the peer's label (never hidden
// here), " · " and the running time, or " · connecting…" before the call
// clock starts; a camera for a video call. It reads the clock each second
// on the app's clock and restores the call screen when tapped.

#include "app/util/clock.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace velkani {

class CallPillController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // False without a call: the pill draws nothing.
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    Q_PROPERTY(QString label READ label NOTIFY changed)
    // "videocam" or "phone".
    Q_PROPERTY(QString icon READ icon NOTIFY changed)
public:
    static constexpr std::chrono::milliseconds kTick { 1'000 };

    explicit CallPillController(QObject* parent = nullptr);

    bool shown() const { return m_shown; }
    QString label() const { return m_label; }
    QString icon() const { return m_icon; }

    Q_INVOKABLE void restore();

Q_SIGNALS:
    void changed();

private:
    void rebuild();
    void tick();

    bool m_shown = false;
    QString m_label;
    QString m_icon;
    std::unique_ptr<ScheduledCall> m_ticker;
    // Kept after it fired: a call may not be destroyed from inside itself.
    std::unique_ptr<ScheduledCall> m_spentTicker;
};

} // namespace velkani
