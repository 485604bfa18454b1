/*
 * Wraps a control map in an envelope and hands it to the session layer's fan-out. sendControl
 * serves one-to-one chats and passes a group conversation to sendGroupControl, which picks the
 * members and afterwards copies the envelope to the user's other devices. The one-to-one road
 * makes no such copy. Without a relay channel both end without sending or reporting it.
 */
#include "app/state/send/control_send.h"

#include "app/net/relay/relay_api_call.h"
#include "app/state/common/state_log.h"
#include "app/state/relay/relay_family.h"
#include "app/state/send/self_sync_out.h"
#include "app/state/sessions/session_layer.h"
#include "app/state/wire/message_payload.h"

using namespace Qt::StringLiterals;

namespace velkani {
namespace {

QString wakeOf(const ControlSendOptions& options)
{
    return options.wake.value_or(u"none"_s);
}

} // namespace

QCoro::Task<> ControlSend::sendControl(Conversation to, Json ctl, ControlSendOptions options)
{
    if (to.group()) {
        // A fresh set of options carries over three fields only. The call id, ring flags and
        // recipients are left behind, so the control goes to every other member.
        ControlSendOptions group;
        group.ephemeral = options.ephemeral;
        group.wake = options.wake;
        group.selfSync = options.selfSync;
        auto sending = sendGroupControl(std::move(to), std::move(ctl), std::move(group));
        co_await std::move(sending);
        co_return;
    }
    const std::optional<QString>& peer = to.contact().accountId();
    if (!peer || !m_lower.relay.channel())
        co_return;
    MessagePayload envelope;
    envelope.set("ctl", std::move(ctl));
    // An unknown or empty handle leaves "h" out of the envelope.
    if (const QString handle = m_hooks.account.handle().value_or(QString()); !handle.isEmpty())
        envelope.set("h", handle);
    FanOutOptions fan;
    if (options.cid && !options.cid->isEmpty())
        fan.cid = options.cid;
    fan.ephemeral = options.ephemeral;
    fan.ring = options.ring;
    fan.ringEnd = options.ringEnd;
    auto sealing
        = m_hooks.roads.sessionLayer().fanout.sealFanOut(*peer, envelope.encode(), wakeOf(options), std::move(fan));
    co_await std::move(sealing);
}

QCoro::Task<> ControlSend::sendGroupControl(Conversation to, Json ctl, ControlSendOptions options)
{
    // Taken before any wait, because m_selfSync may not be touched once this object is gone.
    const LifeToken::Watch life = m_life.watch();
    const std::optional<QString> me = m_hooks.account.accountId();
    const std::optional<Group>& group = to.group();
    if (!group || !me || !m_lower.relay.channel() || !group->isMember(*me) || group->ended())
        co_return;
    const Json grp { { "id", group->id() }, { "e", group->epoch() } };
    MessagePayload envelope;
    // ctl is copied, not moved, since its op is read again after the fan-out.
    envelope.set("grp", grp).set("ctl", ctl);
    const QStringList others = group->othersExcept(*me);
    QStringList recipients = others;
    FanOutOptions fan;
    fan.ephemeral = options.ephemeral;
    if (options.recipients) {
        recipients.clear();
        // Narrows the list to real members other than the user: with others B and C, a request for
        // B and X reaches B only. An empty list stays empty and does not fall back to everybody.
        for (const QString& member : *options.recipients) {
            if (others.contains(member))
                recipients.append(member);
        }
        if (options.cid && !options.cid->isEmpty())
            fan.cid = options.cid;
        fan.ring = options.ring;
        fan.ringEnd = options.ringEnd;
    }
    auto fanning = m_hooks.roads.sessionLayer().fanout.fanOutMany(
        recipients, envelope.encode(), wakeOf(options), std::move(fan));
    co_await std::move(fanning);
    const QString op = relay_call::textOf(ctl, "op").value_or(QString());
    // Typing signals and sends without selfSync end here, so they leave neither a copy nor a log
    // line.
    if (life.gone() || op == u"typing" || !options.selfSync)
        co_return;
    auto syncing = m_selfSync.send(QString(), envelope.json());
    co_await std::move(syncing);
    if (!life.gone())
        logState(u"group", u"ctl_send", Json { { "op", op }, { "to", recipients.size() } });
}

} // namespace velkani
