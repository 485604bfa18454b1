/*
 * Routes one control from a peer to the handler its op names. "sealed" and "pres_sync" are settled
 * first and need no conversation; after them the handler must be wired, then the sender must have
 * a conversation, whose id goes along to the handlers that work on a chat. Receipts are unpacked
 * here and passed to the shared ReceiptsIn, which is held by reference and must outlive the
 * dispatcher.
 */
#include "app/state/inbound/control_dispatch.h"

#include "app/models/json_read.h"
#include "app/state/common/state_log.h"

using namespace Qt::StringLiterals;

namespace velkani {

ControlDispatch::ControlDispatch(ControlContext context, ReceiptsIn& receipts, ControlDispatchPorts ports)
    : m_context(std::move(context)), m_receipts(receipts), m_ports(std::move(ports))
{
}

bool ControlDispatch::isPeerControl(const QString& op) const
{
    return m_ports.peerControlHandles && m_ports.peerControlHandles(op);
}

// Splits the ops the same way as apply does after its conversation check, so the port tested here
// is the one apply then calls; a new op needs its line in both. Receipts need no port, since
// m_receipts is a reference.
bool ControlDispatch::wired(const QString& op) const
{
    if (op == u"rcpt"_s)
        return true;
    if (op == u"typing"_s)
        return bool(m_ports.peerTyping);
    if (op == u"devlist"_s)
        return bool(m_ports.applyDevlist);
    if (isPeerControl(op))
        return bool(m_ports.peerControl);
    return bool(m_ports.messageOp);
}

QCoro::Task<> ControlDispatch::apply(QString from, Json ctl, std::optional<qint64> relayAtMs)
{
    const QString op = jsonread::textAt(ctl, "op").value_or(QString());
    if (op == u"sealed"_s) {
        if (m_ports.learnSealed) {
            auto learning = m_ports.learnSealed(std::move(from), std::move(ctl));
            co_await std::move(learning);
        }
        co_return;
    }
    if (op == u"pres_sync"_s) {
        // Presence settings follow only the user's own other devices.
        if (m_ports.presSync && m_context.ownAccountId() == from)
            m_ports.presSync(ctl);
        co_return;
    }
    // Comes before the conversation lookup, so an op without a handler is logged even when the
    // sender has no conversation, and the calls below may use their ports unchecked.
    if (!wired(op)) {
        logState(u"msg", u"ctl_later", Json { { "op", op } });
        co_return;
    }
    const Conversation* conversation = connectedConversation(m_context, from);
    if (!conversation) {
        const std::optional<QString> target = jsonread::textAt(ctl, "target");
        if (op == u"unsend"_s && target && m_ports.deletedAhead)
            m_ports.deletedAhead(from, *target);
        co_return;
    }
    const QString conversationId = conversation->contact().id();
    if (op == u"typing"_s) {
        m_ports.peerTyping(conversationId, jsonread::isTrue(jsonread::member(ctl, "on")));
    } else if (op == u"rcpt"_s) {
        auto applying = applyReceipts(std::move(from), std::move(ctl));
        co_await std::move(applying);
    } else if (op == u"devlist"_s) {
        auto applying = m_ports.applyDevlist(std::move(from), std::move(ctl));
        Q_UNUSED(applying);
    } else if (isPeerControl(op)) {
        auto applying = m_ports.peerControl(std::move(from), conversationId, std::move(ctl), relayAtMs);
        co_await std::move(applying);
    } else {
        auto applying = m_ports.messageOp(std::move(from), conversationId, std::move(ctl));
        co_await std::move(applying);
    }
}

QCoro::Task<> ControlDispatch::applyReceipts(QString from, Json ctl)
{
    const std::optional<QString> kind = jsonread::text(jsonread::member(ctl, "kind"));
    const Json* ids = jsonread::member(ctl, "ids");
    if (!kind || !ids || !ids->is_array())
        co_return;
    QStringList wires;
    for (const Json& id : *ids) {
        if (const std::optional<QString> wire = jsonread::text(&id); wire && !wire->isEmpty())
            wires.append(*wire);
    }
    // Counted before the list is moved away; ids ["a", "", "b"] leave two wires, so n is logged as
    // 2.
    const qsizetype applied = wires.size();
    auto handling = m_receipts.handleReceipts(std::move(wires), *kind, std::move(from));
    co_await std::move(handling);
    logState(u"msg", u"rcpt_in", Json { { "kind", *kind }, { "n", applied } });
}

} // namespace velkani
