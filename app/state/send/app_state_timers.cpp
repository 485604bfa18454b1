// The state's time-driven features: the expiry sweep, the chats'
// disappearing timers and location shares, each the work of its own class
// (expiry_sweep.h, disappearing_timers.h, location_share.h).
#include "app/state/app_state.h"

#include "app/data/secure_store.h"
#include "app/platform/position_source.h"
#include "app/state/chats/disappearing_timers.h"
#include "app/state/chats/expiry_sweep.h"
#include "app/state/groups/groups_family.h"
#include "app/state/send/location_share.h"

namespace velkani {

// Created on first use and then reused, like the timers and the location share below.
ExpirySweep& AppState::expirySweep()
{
    if (!m_expirySweep)
        m_expirySweep = std::make_unique<ExpirySweep>(*this);
    return *m_expirySweep;
}

DisappearingTimers& AppState::disappearingTimers()
{
    if (!m_disappearingTimers) {
        // The callback looks up groups() when an error sentence arrives, not while the timers are
        // being built, so creating the timers does not bring up the groups family. It captures
        // this, so it must not be called after the state is gone.
        m_disappearingTimers = std::make_unique<DisappearingTimers>(
            *this, [this](QString sentence) { groups().setGroupOpError(std::move(sentence)); });
    }
    return *m_disappearingTimers;
}

LocationShare& AppState::locationShare()
{
    if (!m_locationShare)
        m_locationShare = std::make_unique<LocationShare>(*this);
    return *m_locationShare;
}

QCoro::Task<> AppState::_sweepExpiredMessages()
{
    return expirySweep().sweep();
}

void AppState::_pruneExpiredInMemory(qint64 nowMs)
{
    expirySweep().pruneInMemory(nowMs);
}

QCoro::Task<> AppState::setDisappearing(Conversation conversation, qint64 seconds)
{
    return disappearingTimers().set(std::move(conversation), seconds);
}

QCoro::Task<std::map<QString, qint64>> AppState::_loadDisappearingMap()
{
    // The handle is copied before the wait, and nothing after the wait reads a member of the
    // state.
    const auto store = m_store;
    std::optional<QString> text;
    try {
        text = co_await store->readDisappearing();
    } catch (const std::exception&) {
        // Unreadable: no timers.
    }
    // After a failed read the text is still nullopt, and parse is given that; the caller gets a
    // map rather than an exception from the read.
    co_return DisappearingTimers::parse(text);
}

QCoro::Task<> AppState::sendLocation(Conversation conversation, std::optional<ReplyRef> reply, double lat, double lon)
{
    return locationShare().sendOnce(std::move(conversation), std::move(reply), lat, lon);
}

QCoro::Task<> AppState::sendLiveLocation(Conversation conversation, int minutes, double lat, double lon)
{
    return locationShare().startLive(std::move(conversation), minutes, lat, lon);
}

QCoro::Task<> AppState::stopLiveLocation(Conversation conversation, Message message)
{
    return locationShare().stop(std::move(conversation), std::move(message));
}

void AppState::_applyLiveLocal(const QString& contactId, const QString& messageId, double lat, double lon)
{
    locationShare().applyLocal(contactId, messageId, lat, lon);
}

bool AppState::liveShareRunning(const QString& wireId) const
{
    // Asks the member directly because locationShare() would build one, which a const query cannot
    // do. Without a share object nothing can be running, so the answer is false.
    return m_locationShare && m_locationShare->running(wireId);
}

void AppState::setPositionSource(std::unique_ptr<PositionSource> source)
{
    // Goes through the accessor, so setting a source creates the location share even before a
    // location has been sent.
    locationShare().setPositionSource(std::move(source));
}

} // namespace velkani
