/*
 * Removes messages whose lifetime has ended, first from the database and then from the loaded
 * conversations. sweep() takes the time once and hands it to both steps, so they apply the same
 * limit. The database step catches its own exceptions, which lets the memory step follow unless
 * the object is gone.
 */
#include "app/state/chats/expiry_sweep.h"

#include "app/data/message_store.h"
#include "app/data/velkani_storage.h"
#include "app/diag/event_log.h"
#include "app/models/json_read.h"
#include "app/state/common/state_log.h"
#include "app/state/messages/messages_family.h"
#include "app/util/clock.h"

using namespace Qt::StringLiterals;

namespace velkani {
namespace {

bool expiredAt(const Message& message, qint64 nowMs)
{
    // An expiry of 0 means the message does not expire. At nowMs 1000, a message due at 1000 is
    // expired and one due at 1001 is not.
    return message.expiresAt() > 0 && message.expiresAt() <= nowMs;
}

} // namespace

QCoro::Task<> ExpirySweep::sweep()
{
    const LifeToken::Watch life = m_life.watch();
    const qint64 now = Clock::instance().nowMs();
    auto purging = purgeStored(now);
    co_await std::move(purging);
    if (!life.gone())
        pruneInMemory(now);
}

QCoro::Task<> ExpirySweep::purgeStored(qint64 nowMs)
{
    const LifeToken::Watch life = m_life.watch();
    MessageStore& store = m_list.messageStore();
    try {
        auto loading = store.loadExpiredMessages(nowMs);
        const std::vector<Json> rows = co_await std::move(loading);
        if (rows.empty() || life.gone())
            co_return;
        // The rows are the source of the file paths, so the files must be deleted before the rows
        // are purged; afterwards nothing here could find them.
        for (const Json& row : rows) {
            if (const std::optional<QString> path = jsonread::textAt(row, "media_path"))
                VelkaniStorage::instance().deleteSealed(path);
        }
        auto purging = store.purgeExpiredMessages(nowMs);
        co_await std::move(purging);
        if (life.gone())
            co_return;
        logState(u"msg", u"disappear_purge", Json { { "n", rows.size() } });
    } catch (const std::exception& error) {
        // A closed or failing database: memory is pruned all the same.
        EventLog::instance().logError(u"disappear_purge_fail", error);
    }
}

void ExpirySweep::pruneInMemory(qint64 nowMs)
{
    QList<Conversation>* conversations = m_list.loadedConversations();
    if (!conversations)
        return;
    // The chats and their expired messages first: removing Focus copies
    // changes the list being walked.
    std::vector<std::pair<QString, QList<Message>>> gone;
    for (Conversation& conversation : *conversations) {
        QList<Message> expired;
        for (const Message& message : conversation.messages()) {
            if (expiredAt(message, nowMs))
                expired.append(message);
        }
        if (expired.isEmpty())
            continue;
        // Same test and same time as the collecting loop, so exactly the messages collected in
        // `expired` are removed.
        conversation.messages().removeIf([nowMs](const Message& m) { return expiredAt(m, nowMs); });
        gone.emplace_back(conversation.contact().id(), std::move(expired));
    }
    if (gone.empty())
        return;
    for (const auto& [chatId, messages] : gone) {
        // Chats with this id prefix have lost their expired messages above as well, but are not
        // treated as the source of Focus copies.
        if (chatId.startsWith(u"f:"))
            continue;
        for (const Message& message : messages)
            m_timers.messages()._focusSourceGone(chatId, message);
    }
    m_list.notify();
}

} // namespace velkani
