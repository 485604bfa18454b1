#pragma once

// Texts the user scheduled for a later moment while the app is open: the
// list of entries (kept by the state, saved as "velkani.scheduled_sends"
// after every change), scheduling and cancelling, and the sweep that sends
// what is due. A sweep takes every due entry out of the list and saves the
// list before it sends anything, and a sweep that starts while another runs
// does nothing, so a send that outlasts a tick never goes twice. Nothing
// goes while the decoy session is open. Main thread only.

#include "app/models/conversation.h"
#include "app/state/common/life_token.h"
#include "app/state/send/link_cards.h"
#include "app/state/send/scheduled_send.h"
#include "app/state/send/send_hooks.h"
#include "app/util/json.h"

#include <QList>
#include <QString>

#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

namespace velkani {

class ScheduledSends {
public:
    ScheduledSends(const SendHooks& hooks, LinkCards& cards) : m_hooks(hooks), m_cards(cards) { }

    // False for a blank text; a due time in the past goes at the next sweep.
    QCoro::Task<bool> schedule(Conversation conversation, QString text, qint64 atMs, std::optional<QString> replyText,
        std::optional<QString> replyWire);
    // Removes every entry with that id.
    QCoro::Task<> cancel(QString id);
    // The chat's entries in the stored list, in list order.
    static QList<ScheduledSend> entriesFor(const std::vector<Json>& list, const QString& chatId);
    QCoro::Task<> sweep();
    // Saves the list as a JSON array; a failure is logged.
    QCoro::Task<> persist();

private:
    // The entry of a stored map; none without a text id, chat id, text or due time.
    static std::optional<ScheduledSend> entryOf(const Json& map);
    std::vector<Json>& list();
    // Takes the due entries out of the list, in list order.
    std::vector<ScheduledSend> takeDue(qint64 nowMs);

    const SendHooks& m_hooks;
    // Where a due text goes: with the card of its first link.
    LinkCards& m_cards;
    const LifeToken m_life;
    bool m_sweeping = false;
};

} // namespace velkani
