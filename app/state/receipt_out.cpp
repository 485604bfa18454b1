#include "app/state/receipt_out.h"

#include "app/diag/event_log.h"
#include "app/state/state_log.h"

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

QCoro::Task<> sendLogged(std::function<QCoro::Task<>(Conversation, Json)> send, Conversation to, Json ctl)
{
    try {
        auto sending = send(std::move(to), std::move(ctl));
        co_await std::move(sending);
    } catch (const std::exception& e) {
        // Only the app's own errors bring their text: a library's may quote anything.
        logState(u"error", u"rcpt_seal_fail", Json { { "err", EventLog::ownErrText(e) } });
    }
}

} // namespace

ReceiptOut::ReceiptOut(ReceiptOutPorts ports) : m_ports(std::move(ports))
{
}

void ReceiptOut::batch(const QString& peer, const QStringList& wires, const QString& kind)
{
    if (peer.isEmpty() || wires.isEmpty() || m_ports.blocked(peer) || m_ports.isRequest(peer))
        return;
    // A group member need not be a contact: the receipt then goes to the
    // account alone, named as an inbound stranger's chat would be.
    Conversation to
        = m_ports.connected(peer).value_or(Conversation(Contact(u"c"_s + peer, QString(), QString(), false, peer), {}));
    Json ids = Json::array();
    for (const QString& wire : wires)
        ids.push_back(wire);
    auto sending
        = sendLogged(m_ports.sendControl, std::move(to), Json { { "op", "rcpt" }, { "kind", kind }, { "ids", ids } });
    Q_UNUSED(sending);
}

} // namespace velkani
