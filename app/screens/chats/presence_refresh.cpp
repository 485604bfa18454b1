#include "presence_refresh.h"

#include "app/util/clock.h"

namespace velkani {

PresenceRefresh::PresenceRefresh(std::chrono::milliseconds period, std::function<void()> refresh, QObject* parent)
    : QObject(parent), m_period(period), m_refresh(std::move(refresh))
{
    QMetaObject::invokeMethod(this, &PresenceRefresh::tick, Qt::QueuedConnection);
}

PresenceRefresh::~PresenceRefresh() = default;

void PresenceRefresh::tick()
{
    m_refresh();
    // Queued: the call that fired is replaced here and may not be destroyed
    // from inside itself.
    m_next = Clock::instance().schedule(
        m_period, [this] { QMetaObject::invokeMethod(this, &PresenceRefresh::tick, Qt::QueuedConnection); });
}

} // namespace velkani
