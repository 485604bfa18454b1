/*
 * Answers whether missed calls are unseen, moves the seen time and adds calls to the log. The log
 * and the seen time live in the shared store-backed state, which is changed first so that the
 * screens are right at once; saving follows in the background. A new entry therefore starts
 * without a row id, and storeRow fills it in when the database answers.
 */
#include "app/state/chats/call_marks.h"

#include "app/data/message_store.h"
#include "app/data/secure_store.h"
#include "app/state/common/state_saves.h"
#include "app/state/common/store_backed_state.h"

#include <algorithm>

namespace velkani {

CallMarks::CallMarks(const ChatHomeSources& sources, const LifeToken& life) : m_sources(sources), m_life(life)
{
}

bool CallMarks::hasUnseenMissed() const
{
    const StoreBackedState& backed = m_sources.backed();
    // The comparison is strict: with a seen time of 500, a missed call at 500 counts as seen and
    // one at 501 does not.
    return std::any_of(backed.callLog.begin(), backed.callLog.end(),
        [&backed](const CallLogEntry& entry) { return entry.missed() && entry.ts > backed.callsSeenAt; });
}

void CallMarks::markSeen()
{
    StoreBackedState& backed = m_sources.backed();
    qint64 newest = 0;
    // The maximum runs over the whole log, answered calls included, so it does not depend on the
    // order of the entries.
    for (const CallLogEntry& entry : backed.callLog)
        newest = std::max(newest, entry.ts);
    // An unchanged time ends here, which spares a save and a notification each time the calls are
    // opened again.
    if (newest == backed.callsSeenAt)
        return;
    backed.callsSeenAt = newest;
    saveDetached(m_sources.store->saveCallsSeenAt(newest));
    m_sources.notify();
}

void CallMarks::add(CallLogEntry entry)
{
    std::vector<CallLogEntry>& log = m_sources.backed().callLog;
    log.insert(log.begin(), entry);
    // The sort is stable and the new entry starts in front, so it stays ahead of older entries
    // with the same time. Adding 200 to 300, 200 gives 300, the new 200, then the old 200. An
    // entry that arrives late still lands in its place by time.
    std::stable_sort(log.begin(), log.end(), [](const CallLogEntry& a, const CallLogEntry& b) { return a.ts > b.ts; });
    // Started only after the entry is in the log, because storeRow looks for it there.
    auto storing = storeRow(std::move(entry));
    Q_UNUSED(storing);
    m_sources.notify();
}

QCoro::Task<> CallMarks::storeRow(CallLogEntry entry)
{
    // The watch is taken before the wait; afterwards the family, and m_life with it, may have
    // ended.
    const LifeToken::Watch life = m_life.watch();
    auto inserting = m_sources.messageStore().insertCallLog(
        entry.peer, entry.video, entry.incoming, entry.reason, entry.connected, entry.ts, entry.duration);
    const qint64 id = co_await std::move(inserting);
    // Checked before any member is touched again. A negative id counts as not stored, and the
    // entry then stays in memory without an id.
    if (life.gone() || id < 0)
        co_return;
    for (CallLogEntry& kept : m_sources.backed().callLog) {
        // The log may have been reordered or extended during the wait, so the entry is found by
        // value and not by position. Only an entry without an id qualifies, and the search stops
        // at the first, so of two equal calls each can take its own row id.
        if (!kept.id && kept == entry) {
            kept.id = id;
            break;
        }
    }
}

} // namespace velkani
