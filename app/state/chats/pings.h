#pragma once

// The user's Pings: reminders set on a chat or on one of its messages, kept
// only on this device as one JSON list under "velkani.pings" (saved after
// every change), each with a local notification at its due time while it is
// neither done nor due already; and the one-shot Ping the Data tab is to
// open. Nothing here is ever sent. Main thread only.

#include "app/models/conversation.h"
#include "app/models/message.h"
#include "app/models/ping.h"
#include "app/state/chats/chats_hooks.h"
#include "app/state/common/life_token.h"
#include "app/util/json.h"

#include <QList>
#include <QString>

#include <optional>
#include <qcoro/qcorotask.h>

namespace velkani {

class ChatHousekeeping;

class PingList {
public:
    // `life` is the family's: a change settles only while it lasts.
    PingList(const ChatPingSources& sources, ChatHousekeeping& housekeeping, const LifeToken& life);

    // In load order, new ones appended.
    const QList<Ping>& all() const { return m_pings; }
    std::optional<Ping> byId(const QString& id) const;

    // The new Ping, saved and scheduled. Name and action are trimmed; a
    // message gives its ids and its preview, cut to Ping::kPreviewMax.
    QCoro::Task<Ping> add(
        Conversation conversation, std::optional<Message> message, QString action, qint64 dueMs, QString name);
    // Each acts on the listed Ping of `ping`'s id; nothing when there is none.
    // A new due time ahead makes a done Ping upcoming again.
    QCoro::Task<> update(Ping ping, QString action, qint64 dueMs, QString name);
    QCoro::Task<> setDone(Ping ping, bool done);
    // Removes every Ping of that id and its notification.
    QCoro::Task<> remove(Ping ping);

    // A tap on a Ping's notification: the Data tab is asked for, unscoped,
    // to open that Ping.
    void open(const QString& id);
    // The launch notification's Ping, without the rest of a tap.
    void setOpenRequest(QString id) { m_openRequest = std::move(id); }
    std::optional<QString> takeOpenRequest() { return std::exchange(m_openRequest, std::nullopt); }

    // Replaces the list with the saved one and schedules what is still ahead.
    QCoro::Task<> load();
    // Drops every Ping and its notification from memory, nothing saved: the
    // wipe's, whose store no longer holds them.
    void forget();
    // A failed write is logged by the store; the list in memory stays.
    QCoro::Task<> save();
    // Drops the Ping's notification, then schedules it again when it is not
    // done and still ahead; a failing notification service is only logged.
    QCoro::Task<> schedule(Ping ping);

private:
    Ping* find(const QString& id);
    // The tail of every change: saved, rescheduled, logged as `action`, notified.
    QCoro::Task<> saveAndSchedule(Ping changed, QString action, Json data = nullptr);
    // "p" and the time now in microseconds, one later while that id is taken.
    QString freshId() const;

    const ChatPingSources& m_sources;
    ChatHousekeeping& m_housekeeping;
    const LifeToken& m_life;
    QList<Ping> m_pings;
    std::optional<QString> m_openRequest;
};

} // namespace velkani
