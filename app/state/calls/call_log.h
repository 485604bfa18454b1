#pragma once

// Every finished call leaves one entry in the call log: its time, whether a
// missed-call notification shows, one entry per group call in a run, and
// the user's removal of one entry or of all. The entries themselves, the
// seen mark and the badge are the home shell's call marks. Main thread only.

#include "app/calls/call_session.h"
#include "app/models/call_log_entry.h"

#include <QString>

#include <deque>
#include <map>
#include <qcoro/qcorotask.h>

namespace velkani {

struct CallsHooks;

class CallLog {
public:
    // A missed call older than this shows no notification.
    static constexpr qint64 kFreshMs = 60'000;
    // Group calls and offer arrival times remembered for a run.
    static constexpr size_t kKept = 64;

    explicit CallLog(const CallsHooks& hooks);

    // The caller's chat label on call notifications; "Velkani call" when the
    // caller hid its identity, the user hides callers' or there is no chat.
    static QString callerTitle(const CallsHooks& hooks, const QString& peer, bool show);

    // The one-to-one engine's record of a finished call, and the settling of
    // a held ring; `durationS` is the connected time.
    void _recordCall(const CallSession& session, CallEndReason reason, qint64 durationS);
    // A group call's entry; a call id already logged in this run is ignored.
    void _recordGroupCall(const QString& groupId, const QString& callId, bool connected, qint64 durationS,
        bool incoming, const QString& reason, qint64 ts, bool video);
    // When the relay delivered the offer of `callId` (ms): the entry's time
    // is never later than that.
    void noteOfferArrival(const QString& callId, qint64 relayAtMs);

    QCoro::Task<> clearCallLog();
    QCoro::Task<> deleteCallLogEntry(CallLogEntry entry);

private:
    qint64 entryTime(const CallSession& session, qint64 nowMs) const;

    const CallsHooks& m_hooks;
    std::deque<QString> m_loggedGroupCalls;
    std::map<QString, qint64> m_offerArrivals;
    std::deque<QString> m_arrivalOrder;
};

} // namespace velkani
