/*
 * Sorts a peer's control by its op and passes it to the matching port or to the receipts. An op
 * that is absent or not text reads as empty and ends in the log like an unknown one. The sealing
 * step comes before the conversation lookup, and the other handled ops are dropped when there is
 * no connected conversation.
 */
#include "app/state/control_dispatch.h"

#include "app/models/json_read.h"
#include "app/state/state_log.h"

using namespace Qt::StringLiterals;

namespace velkani {

ControlDispatch::ControlDispatch(ControlContext context, ReceiptsIn& receipts, ControlDispatchPorts ports)
    : m_context(std::move(context)), m_receipts(receipts), m_ports(std::move(ports))
{
}

QCoro::Task<> ControlDispatch::apply(QString from, Json ctl)
{
    const QString op = jsonread::text(jsonread::member(ctl, "op")).value_or(QString());
    if (op == u"sealed"_s) {
        if (m_ports.learnSealed) {
            auto learning = m_ports.learnSealed(std::move(from), std::move(ctl));
            co_await std::move(learning);
        }
        co_return;
    }
    if (op != u"rcpt"_s && op != u"devlist"_s && op != u"typing"_s) {
        logState(u"msg", u"ctl_later", Json { { "op", op } });
        co_return;
    }
    // The pointer is read only in the typing branch, before anything is awaited, so a change to
    // the conversations during a wait cannot leave it dangling in use.
    const Conversation* conversation = connectedConversation(m_context, from);
    if (!conversation)
        co_return;
    if (op == u"typing"_s) {
        if (m_ports.peerTyping)
            m_ports.peerTyping(conversation->contact().id(), jsonread::isTrue(jsonread::member(ctl, "on")));
    } else if (op == u"rcpt"_s) {
        auto applying = applyReceipts(std::move(from), std::move(ctl));
        co_await std::move(applying);
    } else if (m_ports.applyDevlist) {
        auto applying = m_ports.applyDevlist(std::move(from), std::move(ctl));
        Q_UNUSED(applying);
    }
}

QCoro::Task<> ControlDispatch::applyReceipts(QString from, Json ctl)
{
    const std::optional<QString> kind = jsonread::text(jsonread::member(ctl, "kind"));
    // Points into ctl, which the coroutine holds by value, so it stays valid across the waits in
    // the loop.
    const Json* ids = jsonread::member(ctl, "ids");
    if (!kind || !ids || !ids->is_array())
        co_return;
    int applied = 0;
    for (const Json& id : *ids) {
        const std::optional<QString> wire = jsonread::text(&id);
        if (!wire || wire->isEmpty())
            continue;
        // Counts the ids handed on, whatever handleReceipt() makes of them: ["a", "", "b"] is
        // logged as 2. Each receipt is awaited before the next starts, which keeps them in list
        // order.
        ++applied;
        auto handling = m_receipts.handleReceipt(Json { { "id", *wire }, { "kind", *kind }, { "from", from } }, false);
        co_await std::move(handling);
    }
    logState(u"msg", u"rcpt_in", Json { { "kind", *kind }, { "n", applied } });
}

} // namespace velkani
