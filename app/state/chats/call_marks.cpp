#include "app/state/chats/call_marks.h"

#include "app/data/message_store.h"
#include "app/data/secure_store.h"
#include "app/state/common/state_saves.h"
#include "app/state/common/store_backed_state.h"

#include <algorithm>

namespace velkani {

CallMarks::CallMarks(StoreBackedState& backed, std::shared_ptr<SecureStore> settings, MessageStore& messages,
    std::function<void()> notify, QObject* owner)
    : m_backed(backed), m_settings(std::move(settings)), m_messages(messages), m_notify(std::move(notify)),
      m_owner(owner)
{
}

bool CallMarks::hasUnseenMissed() const
{
    return std::any_of(m_backed.callLog.begin(), m_backed.callLog.end(),
        [this](const CallLogEntry& entry) { return entry.missed() && entry.ts > m_backed.callsSeenAt; });
}

void CallMarks::markSeen()
{
    qint64 newest = 0;
    for (const CallLogEntry& entry : m_backed.callLog)
        newest = std::max(newest, entry.ts);
    if (newest == m_backed.callsSeenAt)
        return;
    m_backed.callsSeenAt = newest;
    saveDetached(m_settings->saveCallsSeenAt(newest));
    m_notify();
}

void CallMarks::add(CallLogEntry entry)
{
    std::vector<CallLogEntry>& log = m_backed.callLog;
    log.insert(log.begin(), entry);
    std::stable_sort(log.begin(), log.end(), [](const CallLogEntry& a, const CallLogEntry& b) { return a.ts > b.ts; });
    auto storing = storeRow(std::move(entry));
    Q_UNUSED(storing);
    m_notify();
}

QCoro::Task<> CallMarks::storeRow(CallLogEntry entry)
{
    const QPointer<QObject> owner = m_owner;
    auto inserting = m_messages.insertCallLog(
        entry.peer, entry.video, entry.incoming, entry.reason, entry.connected, entry.ts, entry.duration);
    const qint64 id = co_await std::move(inserting);
    if (!owner || id < 0)
        co_return;
    for (CallLogEntry& kept : m_backed.callLog) {
        if (!kept.id && kept == entry) {
            kept.id = id;
            break;
        }
    }
}

} // namespace velkani
