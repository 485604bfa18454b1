/*
 * Keeps the list of Pings in memory and brings the store and the local notifications in line with
 * it. A change edits the list first, before any wait, then saves it, and add, update and setDone
 * go on to reschedule through saveAndSchedule. Every coroutine here that uses members after a wait
 * asks its life watch first, because the family may have ended meanwhile. Notification ids are
 * derived from the Ping's id, so cancelling and scheduling meet on the same one.
 */
#include "app/state/chats/pings.h"

#include "app/state/chats/chat_housekeeping.h"

#include "app/data/secure_store.h"
#include "app/state/common/state_log.h"
#include "app/state/common/state_saves.h"
#include "app/util/clock.h"

#include <QDateTime>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

// Whole minutes from now to the due time, cut towards zero.
Json inMinutes(qint64 dueMs)
{
    // Due in 90 seconds gives 90,000 / 60,000 = 1; due in 30 seconds gives 0.
    return Json { { "in_min", (dueMs - Clock::instance().nowMs()) / 60'000 } };
}

} // namespace

PingList::PingList(const ChatPingSources& sources, ChatHousekeeping& housekeeping, const LifeToken& life)
    : m_sources(sources), m_housekeeping(housekeeping), m_life(life)
{
}

std::optional<Ping> PingList::byId(const QString& id) const
{
    const auto it = std::find_if(m_pings.begin(), m_pings.end(), [&](const Ping& p) { return p.id == id; });
    return it == m_pings.end() ? std::nullopt : std::optional<Ping>(*it);
}

// The pointer goes into the list's own storage and holds only until the list changes, so callers
// must not keep it across a wait.
Ping* PingList::find(const QString& id)
{
    const auto it = std::find_if(m_pings.begin(), m_pings.end(), [&](const Ping& p) { return p.id == id; });
    return it == m_pings.end() ? nullptr : &*it;
}

// Two Pings made within one microsecond would share an id, and with it
// their notification and every edit and removal.
QString PingList::freshId() const
{
    qint64 micros = Clock::instance().sinceEpoch().count();
    QString id = u"p"_s + QString::number(micros);
    // With "p1000" and "p1001" both listed, the loop steps twice and answers "p1002".
    while (byId(id))
        id = u"p"_s + QString::number(++micros);
    return id;
}

QCoro::Task<Ping> PingList::add(
    Conversation conversation, std::optional<Message> message, QString action, qint64 dueMs, QString name)
{
    Ping ping;
    // No wait lies between choosing the id and the append below, so two overlapping adds cannot
    // pick the same one.
    ping.id = freshId();
    ping.name = name.trimmed();
    ping.action = action.trimmed();
    ping.at = dueMs;
    ping.created = Clock::instance().nowMs();
    ping.conversationId = conversation.contact().id();
    // A Ping on the whole chat has no message, and its message fields keep their defaults.
    if (message) {
        ping.messageId = message->id();
        ping.messageWire = message->wireId();
        ping.preview = Ping::clipPreview(message->preview());
    }
    m_pings.append(ping);
    auto settling = saveAndSchedule(ping, u"add"_s, inMinutes(dueMs));
    co_await std::move(settling);
    co_return ping;
}

QCoro::Task<> PingList::update(Ping ping, QString action, qint64 dueMs, QString name)
{
    Ping* listed = find(ping.id);
    if (!listed)
        co_return;
    listed->name = name.trimmed();
    listed->action = action.trimmed();
    listed->at = dueMs;
    // A due time that is not ahead leaves the mark as it was, so editing the name of a done, past
    // Ping does not reopen it.
    if (dueMs > Clock::instance().nowMs())
        listed->done = false;
    // The listed Ping is copied into the parameter before the first wait; the pointer is not used
    // after it.
    auto settling = saveAndSchedule(*listed, u"edit"_s);
    co_await std::move(settling);
}

QCoro::Task<> PingList::setDone(Ping ping, bool done)
{
    Ping* listed = find(ping.id);
    if (!listed)
        co_return;
    // Clearing the mark on a Ping whose time has passed arms nothing: schedule() stops at the due
    // time.
    listed->done = done;
    auto settling = saveAndSchedule(*listed, done ? u"done"_s : u"undone"_s);
    co_await std::move(settling);
}

// Works on its own copy of the Ping and on log data made before the waits, so "in_min" counts from
// the moment of the change and not from the end of the save.
QCoro::Task<> PingList::saveAndSchedule(Ping changed, QString action, Json data)
{
    const LifeToken::Watch life = m_life.watch();
    auto saving = save();
    co_await std::move(saving);
    if (life.gone())
        co_return;
    auto scheduling = schedule(changed);
    co_await std::move(scheduling);
    if (life.gone())
        co_return;
    logState(u"ping"_s, action, std::move(data));
    m_sources.notify();
}

QCoro::Task<> PingList::remove(Ping ping)
{
    m_pings.removeIf([&](const Ping& p) { return p.id == ping.id; });
    // Cancelled before the save is awaited, so the reminder does not stay armed while the store
    // writes.
    m_sources.cancelNotification(Ping::notifIdFor(ping.id));
    const LifeToken::Watch life = m_life.watch();
    auto saving = save();
    co_await std::move(saving);
    if (life.gone())
        co_return;
    logState(u"ping"_s, u"delete"_s);
    m_sources.notify();
}

void PingList::forget()
{
    for (const Ping& ping : std::exchange(m_pings, {}))
        m_sources.cancelNotification(Ping::notifIdFor(ping.id));
    // A request left over would name a Ping that has just been dropped.
    m_openRequest.reset();
}

void PingList::open(const QString& id)
{
    // The id is not looked up, so takeOpenRequest() may hand out one that is not in the list.
    m_openRequest = id;
    m_housekeeping.clearDataScope();
    m_housekeeping.requestDataTab();
    m_sources.cancelNotification(Ping::notifIdFor(id));
    logState(u"ping"_s, u"open"_s);
    m_sources.notify();
}

QCoro::Task<> PingList::load()
{
    const LifeToken::Watch life = m_life.watch();
    // This copy of the pointer keeps the store alive through the read, even if the family ends
    // during it.
    const std::shared_ptr<SecureStore> store = m_sources.store;
    std::optional<QString> text;
    try {
        auto reading = store->readPings();
        text = co_await std::move(reading);
    } catch (const std::exception&) {
        // An unreadable list reads as none, like an unreadable text.
    }
    if (life.gone())
        co_return;
    m_pings = Ping::decodeAll(text.value_or(QString()));
    // The loop below waits between Pings, and an add or remove in that time changes m_pings.
    // Iterating over a copy keeps the loop's iterators valid.
    const QList<Ping> loaded = m_pings;
    const qint64 now = Clock::instance().nowMs();
    for (const Ping& ping : loaded) {
        // A Ping due exactly now counts as past, the same limit that schedule() uses.
        if (ping.done || ping.at <= now)
            continue;
        auto scheduling = schedule(ping);
        co_await std::move(scheduling);
        if (life.gone())
            co_return;
    }
}

QCoro::Task<> PingList::save()
{
    // The list is encoded here, before any wait, so the text written is the list as it stood at
    // the call.
    auto saving = m_sources.store->savePings(Ping::encodeAll(m_pings));
    return saveQuietly(std::move(saving));
}

QCoro::Task<> PingList::schedule(Ping ping)
{
    const int id = Ping::notifIdFor(ping.id);
    // Not awaited: the pending reminder goes at once, before any new one is
    // armed, and the close of a shown one needs no answer.
    m_sources.cancelNotification(id);
    // A done or past Ping ends here, with its old notification already cancelled and no new one
    // armed.
    if (ping.done || ping.at <= Clock::instance().nowMs())
        co_return;
    const LifeToken::Watch life = m_life.watch();
    const Json minutes = inMinutes(ping.at);
    auto scheduling
        = m_sources.schedulePing(ping.action, QDateTime::fromMSecsSinceEpoch(ping.at, Qt::UTC), id, ping.name, ping.id);
    const bool ok = co_await std::move(scheduling);
    if (life.gone())
        co_return;
    logState(u"ping"_s, ok ? u"scheduled"_s : u"schedule_fail"_s, minutes);
}

} // namespace velkani
