/*
 * Turns ended calls into call log entries and hands them to the hooks, which hold the log and its
 * database rows. Offer arrivals noted earlier by call id correct the time of an incoming
 * one-to-one call, and that time decides whether a missed call still gets a card. Group calls
 * bring their own time and are logged once per remembered call id.
 */
#include "app/state/calls/call_log.h"

#include "app/net/relay/relay_retention.h"
#include "app/state/calls/calls_hooks.h"
#include "app/state/common/state_log.h"
#include "app/util/clock.h"

#include <algorithm>
#include <chrono>

using namespace Qt::StringLiterals;

namespace velkani {

CallLog::CallLog(const CallsHooks& hooks) : m_hooks(hooks)
{
}

// The fixed title stands in whenever the name may not be shown or the peer has no connected
// conversation.
QString CallLog::callerTitle(const CallsHooks& hooks, const QString& peer, bool show)
{
    if (show && !hooks.hidePeerIdentity()) {
        if (const std::optional<Conversation> chat = hooks.connectedConversation(peer))
            return hooks.contactDisplay(*chat);
    }
    return u"Velkani call"_s;
}

void CallLog::noteOfferArrival(const QString& callId, qint64 relayAtMs)
{
    // Only a new id joins the queue, so each id stands there once and the oldest is dropped beyond
    // `kKept`. A repeated id just gets the newer time.
    if (!m_offerArrivals.contains(callId)) {
        m_arrivalOrder.push_back(callId);
        if (m_arrivalOrder.size() > kKept) {
            m_offerArrivals.erase(m_arrivalOrder.front());
            m_arrivalOrder.pop_front();
        }
    }
    m_offerArrivals[callId] = relayAtMs;
}

// The caller's offer time, never after the relay had the offer; the current
// time when there is none, it lies ahead, or it is older than the relay keeps
// anything.
qint64 CallLog::entryTime(const CallSession& session, qint64 nowMs) const
{
    if (!session.offerTs)
        return nowMs;
    // The offer time is in seconds, the rest in milliseconds: an offer at 1000 becomes 1000000,
    // and a relay arrival at 999500 lowers an incoming call to 999500.
    qint64 offerMs = *session.offerTs * 1000;
    if (const auto arrival = m_offerArrivals.find(session.callId); session.incoming && arrival != m_offerArrivals.end())
        offerMs = std::min(offerMs, arrival->second);
    const qint64 windowMs = std::chrono::duration_cast<std::chrono::milliseconds>(RelayRetention::windowFor()).count();
    if (nowMs < offerMs || offerMs <= nowMs - windowMs)
        return nowMs;
    return offerMs;
}

void CallLog::_recordCall(const CallSession& session, CallEndReason reason, qint64 durationS)
{
    const qint64 now = Clock::instance().nowMs();
    CallLogEntry entry;
    entry.peer = session.peer;
    entry.video = session.video;
    entry.incoming = session.incoming;
    entry.reason = callEndReasonName(reason);
    entry.connected = session.connectedAt.has_value();
    entry.ts = entryTime(session, now);
    entry.duration = durationS;
    const qint64 ageS = (now - entry.ts) / 1000;
    logState(u"call", u"logged",
        Json { { "dir", session.incoming ? "in" : "out" }, { "v", session.video },
            { "why", entry.reason.toStdString() }, { "dur", durationS }, { "age_s", ageS } });
    // A call whose time fell back to now has age 0 and so counts as fresh.
    const bool fresh = now - entry.ts <= kFreshMs;
    if (entry.missed() && reason != CallEndReason::declined && fresh && !m_hooks.foreground()) {
        m_hooks.showMissedCall(callerTitle(m_hooks, session.peer, session.show), session.peer, session.video);
    } else if (entry.missed() && !fresh) {
        logState(u"call", u"missed_card_skipped_stale", Json { { "age_s", ageS } });
    }
    // Handed over last, because the move empties the entry that the checks above still read.
    m_hooks.addCallLogEntry(std::move(entry));
}

void CallLog::_recordGroupCall(const QString& groupId, const QString& callId, bool connected, qint64 durationS,
    bool incoming, const QString& reason, qint64 ts, bool video)
{
    // The first report of a call wins; later ones with the same id are dropped while the id is
    // among the last `kKept`.
    if (std::find(m_loggedGroupCalls.begin(), m_loggedGroupCalls.end(), callId) != m_loggedGroupCalls.end())
        return;
    m_loggedGroupCalls.push_back(callId);
    if (m_loggedGroupCalls.size() > kKept)
        m_loggedGroupCalls.pop_front();
    CallLogEntry entry;
    entry.peer = u"g:"_s + groupId;
    entry.video = video;
    entry.incoming = incoming;
    entry.reason = reason;
    entry.connected = connected;
    entry.ts = ts;
    entry.duration = durationS;
    logState(u"gcall", u"logged",
        Json { { "dir", incoming ? "in" : "out" }, { "v", video }, { "why", reason.toStdString() },
            { "dur", durationS } });
    m_hooks.addCallLogEntry(std::move(entry));
}

QCoro::Task<> CallLog::clearCallLog()
{
    // Everything of the family is done before the wait: it may be gone after.
    m_hooks.callLog().clear();
    logState(u"call", u"log_cleared");
    m_hooks.notify();
    auto clearing = m_hooks.clearCallLogRows();
    co_await std::move(clearing);
}

QCoro::Task<> CallLog::deleteCallLogEntry(CallLogEntry entry)
{
    std::vector<CallLogEntry>& log = m_hooks.callLog();
    // Removes every entry equal to this one. The entry was taken by value, so erasing from the log
    // cannot invalidate it.
    std::erase(log, entry);
    // Notified before the row goes (the family may be gone after the wait).
    m_hooks.notify();
    // An entry without an id, or with a negative one, is removed from memory only.
    if (entry.id && *entry.id >= 0) {
        auto deleting = m_hooks.deleteCallLogRow(*entry.id);
        co_await std::move(deleting);
    }
}

} // namespace velkani
