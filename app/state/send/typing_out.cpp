/*
 * Sends a typing state as a relay event or an ephemeral control, and drops it without notice when
 * a check refuses. The one-to-one and group roads share one throttle map keyed by contact id, and
 * both start the control without waiting for it to finish.
 */
#include "app/state/send/typing_out.h"

#include "app/diag/event_log.h"
#include "app/state/common/state_log.h"
#include "app/util/clock.h"

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

// Errors end here because both callers drop the returned task, so nobody else could catch them.
QCoro::Task<> sendQuietly(QCoro::Task<> sending)
{
    try {
        co_await std::move(sending);
    } catch (const std::exception& e) {
        logState(u"error", u"typing_send_fail", Json { { "err", EventLog::ownErrText(e) } });
    }
}

} // namespace

TypingOut::TypingOut(TypingOutPorts ports) : m_ports(std::move(ports))
{
}

bool TypingOut::takeOnTurn(const QString& conversationId)
{
    const qint64 now = Clock::instance().nowMs();
    const auto last = m_lastOn.find(conversationId);
    // At 3999 ms after the recorded "on" this refuses, at 4000 ms it passes. A refusal leaves the
    // old time in place, so steady typing still gets through.
    if (last != m_lastOn.end() && now - last->second < kThrottleMs)
        return false;
    m_lastOn[conversationId] = now;
    return true;
}

void TypingOut::send(const Conversation& conversation, bool on)
{
    if (conversation.group()) {
        sendGroup(conversation, on);
        return;
    }
    const std::optional<QString>& peer = conversation.contact().accountId();
    if (!peer || peer->isEmpty() || !m_ports.hasChannel() || m_ports.isRequest(*peer) || m_ports.blocked(*peer))
        return;
    if (!m_ports.sealedPeer(*peer)) {
        m_ports.relayTyping(*peer, on);
        return;
    }
    // Stands after the other refusals, so an "on" that can't go doesn't use up the interval.
    if (on && !takeOnTurn(conversation.contact().id()))
        return;
    auto sending = sendQuietly(m_ports.sendEphemeral(conversation, Json { { "op", "typing" }, { "on", on } }));
    Q_UNUSED(sending);
}

void TypingOut::sendGroup(const Conversation& conversation, bool on)
{
    const Group& group = *conversation.group();
    const std::optional<QString> me = m_ports.ownAccount();
    // Exactly 16 members still pass, 17 don't.
    if (!on || !me || me->isEmpty() || group.ended() || !group.isMember(*me) || group.members().size() > kGroupMax)
        return;
    if (!takeOnTurn(conversation.contact().id()))
        return;
    auto sending = sendQuietly(m_ports.sendEphemeral(conversation, Json { { "op", "typing" }, { "on", true } }));
    Q_UNUSED(sending);
}

} // namespace velkani
