/*
 * Gathers receipts for incoming messages and sends them out by peer. In a one-to-one chat
 * markRead() passes the newly read wire ids to batch(), which queues them until the peer's timer
 * starts flush(); in a group, groupRead() seals one payload per sender without a delay. reemit()
 * runs recent receipts through batch() again. Whatever leaves the object goes through the ports,
 * and the queue and the timers are both keyed by the peer's account.
 */
#include "app/state/send/receipt_out.h"

#include "app/crypto/primitives/random.h"
#include "app/diag/event_log.h"
#include "app/state/common/state_log.h"
#include "app/state/wire/message_payload.h"

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

constexpr qint64 kReemitWindowMs = 24LL * 60 * 60 * 1000;

// Failures end here as a log entry, so flush() can go on with the next kind and groupRead() can
// drop the task without losing the error.
QCoro::Task<> sendLogged(QCoro::Task<> sending)
{
    try {
        co_await std::move(sending);
    } catch (const std::exception& e) {
        // Only the app's own errors bring their text: a library's may quote anything.
        logState(u"error", u"rcpt_seal_fail", Json { { "err", EventLog::ownErrText(e) } });
    }
}

Json idsOf(const QStringList& wires)
{
    Json ids = Json::array();
    for (const QString& wire : wires)
        ids.push_back(wire);
    return ids;
}

QString shortId(const QString& peer)
{
    // The log gets only the first six characters of an account, or a dash when there is none.
    return peer.isEmpty() ? u"—"_s : peer.left(6);
}

} // namespace

ReceiptOut::ReceiptOut(ReceiptOutPorts ports) : m_ports(std::move(ports))
{
}

std::chrono::milliseconds ReceiptOut::delayOf(const QString& kind)
{
    // A random part is added to a fixed floor: a draw of 700 gives 1,200 ms for a read receipt and
    // 2,200 ms for another kind.
    if (kind == u"read")
        return std::chrono::milliseconds(500 + randomBelow(2500));
    return std::chrono::milliseconds(1500 + randomBelow(5000));
}

void ReceiptOut::batch(const QString& peer, const QStringList& wires, const QString& kind)
{
    if (peer.isEmpty() || wires.isEmpty() || m_ports.isRequest(peer))
        return;
    QStringList& pending = m_pending[peer][kind];
    for (const QString& wire : wires) {
        // A wire id already queued under this kind is not added twice.
        if (!pending.contains(wire))
            pending.append(wire);
    }
    // The receipt that opens a batch sets its delay. If a delivered receipt starts a timer of
    // 4,000 ms and a read one follows after 1,000 ms, both go out together 3,000 ms later.
    if (m_timers.count(peer))
        return;
    m_timers[peer] = Clock::instance().schedule(delayOf(kind), [this, peer] {
        // The call that runs now stays alive until the next one fires.
        m_fired = std::move(m_timers[peer]);
        // The entry must be gone before the flush, so receipts arriving from now on can start a
        // timer of their own.
        m_timers.erase(peer);
        auto flushing = flush(peer);
        Q_UNUSED(flushing);
    });
}

QCoro::Task<> ReceiptOut::flush(QString peer)
{
    const auto found = m_pending.find(peer);
    if (found == m_pending.end())
        co_return;
    // Taken before any wait: receipts queued meanwhile start a new batch.
    const Pending pending = std::move(found->second);
    m_pending.erase(found);
    // The batch has already left the queue, so without a channel or for a blocked peer it is
    // dropped, not kept for later.
    if (pending.empty() || !m_ports.hasChannel() || m_ports.blocked(peer))
        co_return;
    if (!m_ports.sealedPeer(peer)) {
        for (const auto& [kind, wires] : pending) {
            for (const QString& wire : wires)
                m_ports.plainReceipt(peer, wire, kind);
        }
    }
    // A group member need not be a contact: the receipt then goes to the
    // account alone, named as an inbound stranger's chat would be.
    const Conversation to
        = m_ports.connected(peer).value_or(Conversation(Contact(u"c"_s + peer, QString(), QString(), false, peer), {}));
    // Nothing of this object is touched after the first wait: the state may
    // go while a receipt is being sealed.
    const auto send = m_ports.sendControl;
    for (const auto& [kind, wires] : pending) {
        if (wires.isEmpty())
            continue;
        // Each kind makes one control message: two read ids and one delivered id give two
        // messages, sent one after the other.
        auto sending = sendLogged(send(to, Json { { "op", "rcpt" }, { "kind", kind }, { "ids", idsOf(wires) } }));
        co_await std::move(sending);
    }
}

std::vector<ReceiptOut::ReadMark> ReceiptOut::takeReadMarks(Conversation& conversation, bool needSender)
{
    std::vector<ReadMark> taken;
    for (Message& m : conversation.messages()) {
        if (m.mine() || !m.wireId() || m.wireId()->isEmpty() || m.readReceiptSent())
            continue;
        const QString sender = m.senderId().value_or(QString());
        // Skipped before it is marked, so a message without a sender is not recorded as answered.
        if (needSender && sender.isEmpty())
            continue;
        // Marked on taking, both here and through the port, so opening the chat again does not
        // send the receipt twice. Callers must therefore check first that receipts can go out at
        // all.
        m.setReadReceiptSent(true);
        m_ports.markReadReceiptSent(conversation.contact().id(), m.id());
        taken.push_back({ sender, *m.wireId() });
    }
    return taken;
}

void ReceiptOut::markRead(Conversation& conversation)
{
    if (conversation.group()) {
        groupRead(conversation);
        return;
    }
    const std::optional<QString>& peer = conversation.contact().accountId();
    // batch() refuses requests as well, but by then the messages would already be marked and their
    // receipts lost. That is why the test comes before takeReadMarks().
    if (!peer || peer->isEmpty() || !m_ports.hasChannel() || m_ports.isRequest(*peer))
        return;
    QStringList wires;
    for (const ReadMark& mark : takeReadMarks(conversation, false))
        wires.append(mark.wire);
    if (wires.isEmpty())
        return;
    batch(*peer, wires, u"read"_s);
    logState(u"msg", u"receipt_out", Json { { "to", shortId(*peer) }, { "kind", "read" }, { "n", wires.size() } });
}

void ReceiptOut::groupRead(Conversation& conversation)
{
    const Group& group = *conversation.group();
    // As in markRead(), these tests must precede the taking of the marks.
    if (group.echo() || group.ended() || !m_ports.hasChannel())
        return;
    // Sender → wire ids, senders in the order first met.
    std::vector<std::pair<QString, QStringList>> bySender;
    for (const ReadMark& mark : takeReadMarks(conversation, true)) {
        // A linear search keeps the senders in order: messages 1, 2 and 3 from A, B and A become A
        // with 1 and 3, then B with 2.
        auto at = std::find_if(
            bySender.begin(), bySender.end(), [&](const auto& entry) { return entry.first == mark.sender; });
        if (at == bySender.end())
            at = bySender.insert(bySender.end(), { mark.sender, {} });
        at->second.append(mark.wire);
    }
    for (const auto& [sender, wires] : bySender) {
        // Someone who has left the group or is blocked gets no receipt, though the messages stay
        // marked as read.
        if (!group.isMember(sender) || m_ports.blocked(sender))
            continue;
        MessagePayload receipt;
        receipt.setGroup(group.id(), group.epoch())
            .set("ctl", Json { { "op", "grp_read" }, { "targets", idsOf(wires) } });
        // The sends are not awaited, so a slow one does not hold up the receipts to the other
        // senders.
        auto sending = sendLogged(m_ports.sealFanOut(sender, receipt.encode()));
        Q_UNUSED(sending);
    }
    if (!bySender.empty())
        logState(u"group", u"read_out", Json { { "senders", bySender.size() } });
}

void ReceiptOut::reemit(const QList<Conversation>& conversations)
{
    if (m_reemitted || !m_ports.hasChannel() || conversations.isEmpty())
        return;
    // Set only after the tests above, so a call that comes before the channel or the conversations
    // are there does not use up the one run.
    m_reemitted = true;
    const qint64 since = Clock::instance().nowMs() - kReemitWindowMs;
    int handled = 0;
    int skipped = 0;
    for (const Conversation& c : conversations) {
        const std::optional<QString>& peer = c.contact().accountId();
        if (c.group() || !peer || peer->isEmpty() || c.contact().demo() || m_ports.blocked(*peer))
            continue;
        QStringList read;
        QStringList delivered;
        for (const Message& m : c.messages()) {
            // Only messages newer than 24 hours count; one exactly at the limit is left out.
            if (m.mine() || m.deleted() || !m.wireId() || m.wireId()->isEmpty() || m.t() <= since)
                continue;
            (m.readReceiptSent() ? read : delivered).append(*m.wireId());
        }
        if (read.isEmpty() && delivered.isEmpty())
            continue;
        // Peers beyond the limit are only counted, for the closing log entry.
        if (handled >= kReemitPeers) {
            ++skipped;
            continue;
        }
        ++handled;
        // Keeps the tail of the list: 20 ids over the limit give mid(20), which drops the first
        // 20; a list within the limit starts at 0 and stays whole.
        read = read.mid(std::max<qsizetype>(0, read.size() - kReemitPerKind));
        delivered = delivered.mid(std::max<qsizetype>(0, delivered.size() - kReemitPerKind));
        // Delivered goes first, so when it opens the batch its longer delay covers both kinds. An
        // empty list is ignored by batch().
        batch(*peer, delivered, u"delivered"_s);
        batch(*peer, read, u"read"_s);
        logState(u"msg", u"rcpt_reemit",
            Json { { "to", shortId(*peer) }, { "read", read.size() }, { "dlv", delivered.size() } });
    }
    if (handled + skipped > 0)
        logState(u"msg", u"rcpt_reemit_done", Json { { "peers", handled }, { "skipped", skipped } });
}

} // namespace velkani
