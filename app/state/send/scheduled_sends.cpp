/*
 * Keeps scheduled texts as JSON maps in a list owned by the chats hook and sends them once they
 * are due. Scheduling and cancelling change that list in memory first and then save the whole of
 * it; a sweep removes the due entries, saves what is left, and sends the removed ones in turn.
 * Maps become typed entries only when they are read. Since this object can go away during a wait,
 * the methods that go on using it watch a life token and check it afterwards.
 */
#include "app/state/send/scheduled_sends.h"

#include "app/data/secure_store.h"
#include "app/models/json_read.h"
#include "app/state/common/state_log.h"
#include "app/state/send/busy_flag.h"
#include "app/util/clock.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace velkani {
namespace {

Json toMap(const QString& id, const QString& cid, const QString& text, qint64 atMs, const std::optional<QString>& reply,
    const std::optional<QString>& rw)
{
    // The two reply members are written only when present, so entryOf reads a missing one back as
    // none.
    Json map { { "id", id }, { "cid", cid }, { "text", text }, { "at", atMs } };
    if (reply)
        map["reply"] = *reply;
    if (rw)
        map["rw"] = *rw;
    return map;
}

} // namespace

std::vector<Json>& ScheduledSends::list()
{
    // This is a reference to the shared list, not a copy. Fetch it again after a co_await, as
    // others may have changed it meanwhile.
    return m_hooks.chats.scheduledSends();
}

QCoro::Task<bool> ScheduledSends::schedule(Conversation conversation, QString text, qint64 atMs,
    std::optional<QString> replyText, std::optional<QString> replyWire)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        co_return false;
    // The suffix is the due time, so two texts due at the same moment are told apart by the part
    // from nextLocalId.
    const QString id = m_hooks.account.nextLocalId(u"sch") + u'_' + QString::number(atMs);
    list().push_back(toMap(id, conversation.contact().id(), trimmed, atMs, replyText, replyWire));
    const LifeToken::Watch life = m_life.watch();
    auto saving = persist();
    co_await std::move(saving);
    // The result is still true: the entry was listed before the wait. persist logs a failed save
    // instead of throwing, so true means listed, not stored.
    if (life.gone())
        co_return true;
    // Whole seconds from now, truncated: negative for a time already past.
    const qint64 inSeconds = (atMs - Clock::instance().nowMs()) / 1000;
    logState(u"msg", u"scheduled", Json { { "in_s", inSeconds } });
    m_hooks.notify();
    co_return true;
}

QCoro::Task<> ScheduledSends::cancel(QString id)
{
    // A map without a readable id equals no id and stays. An unknown id removes nothing, yet the
    // list is still saved and the listeners notified.
    std::erase_if(list(), [&](const Json& map) { return jsonread::textAt(map, "id") == id; });
    const LifeToken::Watch life = m_life.watch();
    auto saving = persist();
    co_await std::move(saving);
    if (life.gone())
        co_return;
    logState(u"msg", u"schedule_cancelled");
    m_hooks.notify();
}

QList<ScheduledSend> ScheduledSends::entriesFor(const std::vector<Json>& list, const QString& chatId)
{
    QList<ScheduledSend> out;
    for (const Json& map : list) {
        std::optional<ScheduledSend> entry = entryOf(map);
        if (entry && entry->cid == chatId)
            out.append(std::move(*entry));
    }
    return out;
}

std::optional<ScheduledSend> ScheduledSends::entryOf(const Json& map)
{
    const std::optional<QString> id = jsonread::textAt(map, "id");
    const std::optional<QString> cid = jsonread::textAt(map, "cid");
    const std::optional<QString> text = jsonread::textAt(map, "text");
    const std::optional<qint64> at = jsonread::number(jsonread::member(map, "at"));
    if (!id || !cid || !text || !at)
        return std::nullopt;
    return ScheduledSend { *id, *cid, *text, *at, jsonread::textAt(map, "reply"), jsonread::textAt(map, "rw") };
}

std::vector<ScheduledSend> ScheduledSends::takeDue(qint64 nowMs)
{
    std::vector<ScheduledSend> due;
    std::vector<Json> kept;
    for (Json& map : list()) {
        const std::optional<qint64> at = jsonread::number(jsonread::member(map, "at"));
        // The due moment itself counts: with nowMs 5000, an entry at 5000 is taken and one at 5001
        // stays. An entry without a numeric time never becomes due and is kept.
        if (!at || *at > nowMs) {
            kept.push_back(std::move(map));
            continue;
        }
        // A due entry that cannot be read is dropped with the others.
        if (std::optional<ScheduledSend> entry = entryOf(map))
            due.push_back(std::move(*entry));
    }
    // The kept maps were moved out of the old list, which must be replaced before anyone reads it.
    // There is no co_await in between, so no other main-thread code sees the emptied maps.
    list() = std::move(kept);
    return due;
}

QCoro::Task<> ScheduledSends::sweep()
{
    if (m_sweeping || m_hooks.account.duressActive() || list().empty())
        co_return;
    const LifeToken::Watch life = m_life.watch();
    // Must be in place before the first co_await, because another sweep can start while this one
    // is suspended.
    const BusyFlag guard(life, m_sweeping);
    const std::vector<ScheduledSend> due = takeDue(Clock::instance().nowMs());
    if (due.empty())
        co_return;
    // Once the shorter list is stored, a restart midway does not load these texts again. A failed
    // save is only logged, and the sending goes on.
    auto saving = persist();
    co_await std::move(saving);
    for (const ScheduledSend& entry : due) {
        if (life.gone())
            co_return;
        // Looked up anew for each entry, since the loaded conversations can change while the
        // previous text is being sent.
        const Conversation* conversation = m_hooks.chats.loadedConversation(entry.cid);
        if (!conversation) {
            logState(u"msg", u"schedule_dropped_no_chat");
            continue;
        }
        auto sending = m_cards.sendWithCard(*conversation, entry.text, entry.reply, entry.rw);
        co_await std::move(sending);
        if (!life.gone())
            logState(u"msg", u"schedule_fired");
    }
    if (!life.gone())
        m_hooks.notify();
}

QCoro::Task<> ScheduledSends::persist()
{
    Json array = Json::array();
    for (const Json& map : list())
        array.push_back(map);
    // The local shared pointer keeps the store alive during the save even if this object goes
    // away; nothing after the wait touches a member.
    const std::shared_ptr<SecureStore> store = m_hooks.settings;
    try {
        auto saving = store->saveScheduledSends(qstr(array.dump()));
        co_await std::move(saving);
    } catch (const std::exception& e) {
        logState(u"error", u"scheduled_save_fail", { { "err", e.what() } });
    }
}

} // namespace velkani
