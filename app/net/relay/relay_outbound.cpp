// The live channel's outbound operations: message items (offered to the
// sealed lane first), acknowledgements, receipts, typing, presence and the
// end of ringing.

#include "app/diag/event_log.h"
#include "app/net/relay/relay_channel.h"
#include "app/net/relay/relay_protocol.h"
#include "app/net/relay/sealed_lane.h"

namespace velkani {
namespace {

// Upper bound of ids in one presence:get_many frame.
constexpr size_t kPresenceChunk = 64;

// A missing key and a value of another type both read as an empty string, so callers cannot tell
// them apart from a real empty text.
QString textAt(const Json& item, const char* key)
{
    return item.contains(key) && item[key].is_string() ? qstr(item[key].get<std::string>()) : QString();
}

// Unlike textAt(), this keeps absent apart from empty: a missing or non-string value gives
// nullopt, while an empty string comes back as a set value.
std::optional<QString> optionalTextAt(const Json& item, const char* key)
{
    if (item.contains(key) && item[key].is_string())
        return qstr(item[key].get<std::string>());
    return std::nullopt;
}

} // namespace

// Optional flags are written only when set, so the relay sees a missing key instead of false. An
// empty cid is left out as well, but a dev that is set is written even when empty.
Json RelayChannel::messageItem(
    const QString& to, const QString& ciphertext, const QString& wake, const MessageOptions& options)
{
    Json item = Json::object();
    item["to"] = to.toStdString();
    item["ciphertext"] = ciphertext.toStdString();
    item["type"] = "seal";
    if (options.dev)
        item["dev"] = options.dev->toStdString();
    item["wake"] = wake.toStdString();
    if (options.ephemeral)
        item["ephemeral"] = true;
    if (options.ring)
        item["ring"] = true;
    if (options.ringEnd)
        item["ring_end"] = true;
    if (options.cid && !options.cid->isEmpty())
        item["cid"] = options.cid->toStdString();
    return item;
}

// The ticket list is copied into the dispatch, so the caller and the send path hold the same
// ticket and the caller sees it settle.
SendTicketPtr RelayChannel::sendMessage(QString to, QString ciphertext, QString wake, MessageOptions options)
{
    SendTickets tickets = newTickets(1);
    dispatch({ { messageItem(to, ciphertext, wake, options) }, tickets });
    return tickets.front();
}

// tickets[i] belongs to items[i]. The sealing loop and classicAllowed() rely on this pairing when
// they split a batch. An empty batch sends nothing and returns no tickets.
SendTickets RelayChannel::sendBatch(std::vector<Json> items)
{
    if (items.empty())
        return {};
    SendTickets tickets = newTickets(items.size());
    dispatch({ std::move(items), tickets });
    return tickets;
}

// The whole batch is checked before any of it is queued or written, so one item without a string
// "to" throws and none of its neighbours go out.
void RelayChannel::dispatch(Outgoing outgoing)
{
    for (const Json& item : outgoing.items) {
        if (!item.is_object() || !item.contains("to") || !item["to"].is_string())
            throw std::invalid_argument("message item without a recipient");
    }
    // Sealing needs both the seal function and the lane. Without either one, the batch skips the
    // queue and goes straight to the classic road.
    if (!m_sealFor || !m_lane) {
        classic(classicAllowed(std::move(outgoing)));
        return;
    }
    m_dispatchQueue.push_back(std::move(outgoing));
    // A running loop picks up the new entry by itself; starting a second one would break the call
    // order.
    if (!m_dispatching)
        runDispatches();
}

QCoro::Task<> RelayChannel::runDispatches()
{
    // One dispatch at a time, in call order: a quick seal never overtakes a
    // slow earlier one.
    m_dispatching = true;
    QPointer<RelayChannel> self(this);
    while (!m_dispatchQueue.empty()) {
        Outgoing outgoing = std::move(m_dispatchQueue.front());
        m_dispatchQueue.pop_front();
        Outgoing sealed, plain;
        for (size_t i = 0; i < outgoing.items.size(); ++i) {
            // Items are sealed one after another, and the result decides the road. If items 1 and
            // 3 of three get an envelope and item 2 does not, the lane receives 1 and 3 as one
            // batch and item 2 goes out the classic way.
            Json& item = outgoing.items[i];
            std::optional<QString> envelope;
            try {
                // Called through a local copy, so the function object stays alive while the seal
                // is awaited even if the member is replaced meanwhile.
                SealFor sealFor = m_sealFor;
                auto sealing = sealFor(textAt(item, "to"), textAt(item, "ciphertext"), optionalTextAt(item, "dev"));
                envelope = co_await std::move(sealing);
            } catch (const std::exception&) {
                envelope.reset(); // a failed seal sends the item the classic way
            }
            // The channel can be destroyed during the await, so no member may be touched before
            // this check. outgoing.tickets still holds the tickets of items already sorted,
            // because the roads received copies, so the whole batch is settled here.
            if (!self) {
                settleAll(outgoing.tickets, SendOutcome::lost);
                co_return;
            }
            Outgoing& road = envelope ? sealed : plain;
            if (envelope)
                item["ciphertext"] = envelope->toStdString();
            road.items.push_back(std::move(item));
            road.tickets.push_back(outgoing.tickets[i]);
        }
        // m_lane is tested again because it may have gone while the seals were awaited. An
        // envelope is not sent the classic way instead; its ticket is settled as lost.
        if (!sealed.items.empty()) {
            if (m_lane)
                m_lane->sendBatch(std::move(sealed.items), std::move(sealed.tickets));
            else
                settleAll(sealed.tickets, SendOutcome::lost);
        }
        if (!plain.items.empty())
            classic(classicAllowed(std::move(plain)));
    }
    m_dispatching = false;
}

// In sealed-only mode only items for m_officialId pass, and with no such id set every item is
// refused. Of three items with one for that id, one is returned, two tickets settle as refused and
// the callback receives 2 in a single call.
RelayChannel::Outgoing RelayChannel::classicAllowed(Outgoing outgoing)
{
    if (!m_sealedOnly)
        return outgoing;
    Outgoing allowed;
    int held = 0;
    for (size_t i = 0; i < outgoing.items.size(); ++i) {
        if (m_officialId && textAt(outgoing.items[i], "to") == *m_officialId) {
            allowed.items.push_back(std::move(outgoing.items[i]));
            allowed.tickets.push_back(outgoing.tickets[i]);
        } else {
            outgoing.tickets[i]->settle(SendOutcome::refused);
            ++held;
        }
    }
    if (held > 0 && m_onSealedOnlyDrop)
        m_onSealedOnlyDrop(held);
    return allowed;
}

// Takes what classicAllowed() let through, which may be nothing. In a batch frame all items share
// one answer, so all the tickets travel with that frame.
void RelayChannel::classic(Outgoing outgoing)
{
    if (outgoing.items.empty())
        return;
    if (outgoing.items.size() > 1 && supportsBatch()) {
        Json list = Json::array();
        for (Json& item : outgoing.items)
            list.push_back(std::move(item));
        raw(frame(QStringLiteral("message:send_batch"), Json { { "items", std::move(list) } }),
            std::move(outgoing.tickets));
        return;
    }
    // A single item, or a relay without batch support, gets one frame per item, each with its own
    // ticket.
    for (size_t i = 0; i < outgoing.items.size(); ++i)
        raw(frame(QStringLiteral("message:send"), std::move(outgoing.items[i])), { outgoing.tickets[i] });
}

void RelayChannel::ack(const QString& id)
{
    raw(frame(QStringLiteral("message:ack"), Json { { "id", id } }));
}

// Silently dropped in sealed-only mode, as is typing(), since both would name the recipient in a
// classic frame. ack() and ringDone() carry no recipient and go out in either mode.
void RelayChannel::receipt(const QString& to, const QString& id, const QString& kind)
{
    if (!m_sealedOnly)
        raw(frame(QStringLiteral("receipt"), Json { { "to", to }, { "id", id }, { "kind", kind } }));
}

void RelayChannel::typing(const QString& to, bool started)
{
    if (!m_sealedOnly)
        raw(frame(QStringLiteral("typing"), Json { { "to", to }, { "state", started ? "start" : "stop" } }));
}

void RelayChannel::ringDone(const QString& ringKey)
{
    raw(frame(QStringLiteral("ring:done"), Json { { "cid", ringKey } }));
}

// The new mode is stored even when nothing can be sent. The frame is written only on a joined,
// open socket, and an unchanged value sends nothing.
void RelayChannel::setPresPrivate(bool isPrivate)
{
    if (isPrivate == m_presPrivate)
        return;
    m_presPrivate = isPrivate;
    if (joined() && hasSocket())
        rawImmediate(frame(QStringLiteral("presence:mode"), Json { { "private", isPrivate } }));
}

void RelayChannel::queryPresence(const QString& accountId)
{
    raw(frame(QStringLiteral("presence:get"), Json { { "account_id", accountId } }));
}

void RelayChannel::queryPresenceMany(const QStringList& accountIds)
{
    if (accountIds.isEmpty())
        return;
    // A relay that has not announced presence_many is asked once per id.
    if (!RelayProtocol::has(QStringLiteral("presence_many"))) {
        for (const QString& id : accountIds)
            queryPresence(id);
        return;
    }
    // mid() shortens the last slice by itself: 150 ids go out as frames of 64, 64 and 22.
    for (qsizetype start = 0; start < accountIds.size(); start += qsizetype(kPresenceChunk)) {
        Json chunk = Json::array();
        for (const QString& id : accountIds.mid(start, qsizetype(kPresenceChunk)))
            chunk.push_back(id.toStdString());
        raw(frame(QStringLiteral("presence:get_many"), Json { { "account_ids", std::move(chunk) } }));
    }
}

} // namespace velkani
