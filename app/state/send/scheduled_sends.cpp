#include "app/state/send/scheduled_sends.h"

#include "app/data/secure_store.h"
#include "app/models/json_read.h"
#include "app/state/app_state.h"
#include "app/state/common/state_log.h"
#include "app/state/send/flag_while_alive.h"
#include "app/util/clock.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace velkani {
namespace {

Json toMap(const QString& id, const QString& cid, const QString& text, qint64 atMs, const std::optional<QString>& reply,
    const std::optional<QString>& rw)
{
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
    return m_state->m_backed.scheduledSends;
}

QCoro::Task<bool> ScheduledSends::schedule(Conversation conversation, QString text, qint64 atMs,
    std::optional<QString> replyText, std::optional<QString> replyWire)
{
    AppState& s = *m_state;
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        co_return false;
    const QString id = s.ids().nextLocalId(u"sch") + u'_' + QString::number(atMs);
    list().push_back(toMap(id, conversation.contact().id(), trimmed, atMs, replyText, replyWire));
    const QPointer<AppState> alive = m_state;
    auto saving = persist();
    co_await std::move(saving);
    if (!alive)
        co_return true;
    // Whole seconds from now, truncated: negative for a time already past.
    const qint64 inSeconds = (atMs - Clock::instance().nowMs()) / 1000;
    s._log(u"msg"_s, u"scheduled"_s, Json { { "in_s", inSeconds } });
    s.notifyListeners();
    co_return true;
}

QCoro::Task<> ScheduledSends::cancel(QString id)
{
    std::erase_if(list(), [&](const Json& map) { return jsonread::textAt(map, "id") == id; });
    const QPointer<AppState> alive = m_state;
    auto saving = persist();
    co_await std::move(saving);
    if (!alive)
        co_return;
    m_state->_log(u"msg"_s, u"schedule_cancelled"_s);
    m_state->notifyListeners();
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
        if (!at || *at > nowMs) {
            kept.push_back(std::move(map));
            continue;
        }
        // A due entry that cannot be read is dropped with the others.
        if (std::optional<ScheduledSend> entry = entryOf(map))
            due.push_back(std::move(*entry));
    }
    list() = std::move(kept);
    return due;
}

QCoro::Task<> ScheduledSends::sweep()
{
    AppState& s = *m_state;
    if (m_sweeping || s.values().duressActive || list().empty())
        co_return;
    const QPointer<AppState> alive = m_state;
    const FlagWhileAlive guard(alive, m_sweeping);
    const std::vector<ScheduledSend> due = takeDue(Clock::instance().nowMs());
    if (due.empty())
        co_return;
    auto saving = persist();
    co_await std::move(saving);
    for (const ScheduledSend& entry : due) {
        if (!alive)
            co_return;
        const Conversation* conversation = m_state->loadedConversation(entry.cid);
        if (!conversation) {
            m_state->_log(u"msg"_s, u"schedule_dropped_no_chat"_s);
            continue;
        }
        auto sending = m_state->sendMessageWithCard(*conversation, entry.text, entry.reply, entry.rw);
        co_await std::move(sending);
        if (alive)
            m_state->_log(u"msg"_s, u"schedule_fired"_s);
    }
    if (alive)
        m_state->notifyListeners();
}

QCoro::Task<> ScheduledSends::persist()
{
    Json array = Json::array();
    for (const Json& map : list())
        array.push_back(map);
    const auto store = m_state->m_store;
    try {
        auto saving = store->saveScheduledSends(qstr(array.dump()));
        co_await std::move(saving);
    } catch (const std::exception& e) {
        logState(u"error", u"scheduled_save_fail", { { "err", e.what() } });
    }
}

} // namespace velkani
