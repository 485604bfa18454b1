/*
 * Turns one group call signal into awaited deliveries, one for each entry of the fan-out plan and
 * in plan order. The group, the account and the call's member sets are read once before the first
 * send, so later deliveries use that same view even if the call changes meanwhile.
 */
#include "app/state/calls/group_call_out.h"

#include "app/calls/call_ids.h"
#include "app/calls/call_signal_fields.h"
#include "app/calls/group_call_engine.h"
#include "app/calls/group_call_fan_out.h"

using namespace Qt::StringLiterals;

namespace velkani {

QCoro::Task<> sendGroupCallCtl(const CallsHooks& hooks, QString gid, Json signal, std::optional<QString> wake)
{
    const std::optional<Conversation> chat = hooks.groupConversation ? hooks.groupConversation(gid) : std::nullopt;
    const std::optional<QString> me = hooks.accountId ? hooks.accountId() : std::nullopt;
    // Kept here: the hooks may be gone once a delivery was awaited.
    const auto sendControl = hooks.sendGroupControl;
    if (!chat || !chat->group() || !me || !sendControl)
        co_return;
    const std::optional<GroupCallInfo> call = hooks.groupEngine().infoFor(gid);
    Json ctl { { "op", "gcall" } };
    // The signal's keys overwrite equal ones, so an "op" inside the signal would replace "gcall".
    ctl.update(signal);
    const QString kind = signal_fields::textAt(signal, "kind").value_or(QString());
    const QString cid = signal_fields::textAt(signal, "cid").value_or(QString());
    // For a call the engine doesn't know, both call sets are empty and the plan has only the
    // group's other members to work from.
    const std::vector<GroupCallFan> fans = planGroupCallFanOut(signal, call ? call->everSeen : QSet<QString>(),
        chat->group()->othersExcept(*me), call ? call->members : QSet<QString>(), wake);
    bool copy = kind == u"invite" || kind == u"join" || kind == u"leave";
    for (const GroupCallFan& fan : fans) {
        // The exchange gives the copy to the first delivery alone: a join planned as three fans
        // reaches the user's other devices once, not three times.
        GroupCallDelivery delivery { fan.recipients, fan.wake, {}, std::exchange(copy, false) };
        delivery.flags.ring = fan.ring && kind == u"invite";
        delivery.flags.ringEnd = fan.ringEnd;
        if (delivery.flags.ring || delivery.flags.ringEnd)
            delivery.flags.cid = callCid(cid);
        auto sending = sendControl(*chat, ctl, std::move(delivery));
        co_await std::move(sending);
    }
}

} // namespace velkani
