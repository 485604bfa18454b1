// The live channel's outbound operations: message items (offered to the
// sealed lane first), acknowledgements, receipts, typing, presence and the
// end of ringing.

#include "app/diag/event_log.h"
#include "app/net/relay/relay_channel.h"
#include "app/net/relay/relay_protocol.h"
#include "app/net/relay/sealed_lane.h"

namespace velkani {
namespace {

constexpr size_t kPresenceChunk = 64;

QString textAt(const Json& item, const char* key)
{
    return item.contains(key) && item[key].is_string() ? qstr(item[key].get<std::string>()) : QString();
}

std::optional<QString> optionalTextAt(const Json& item, const char* key)
{
    if (item.contains(key) && item[key].is_string())
        return qstr(item[key].get<std::string>());
    return std::nullopt;
}

} // namespace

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

void RelayChannel::sendMessage(QString to, QString ciphertext, QString wake, MessageOptions options)
{
    dispatch({ messageItem(to, ciphertext, wake, options) });
}

void RelayChannel::sendBatch(std::vector<Json> items)
{
    if (!items.empty())
        dispatch(std::move(items));
}

void RelayChannel::dispatch(std::vector<Json> items)
{
    for (const Json& item : items) {
        if (!item.is_object() || !item.contains("to") || !item["to"].is_string())
            throw std::invalid_argument("message item without a recipient");
    }
    if (!m_sealFor || !m_lane) {
        classic(classicAllowed(std::move(items)));
        return;
    }
    m_dispatchQueue.push_back(std::move(items));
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
        std::vector<Json> items = std::move(m_dispatchQueue.front());
        m_dispatchQueue.pop_front();
        std::vector<Json> sealed, plain;
        for (Json& item : items) {
            std::optional<QString> envelope;
            try {
                SealFor sealFor = m_sealFor;
                auto sealing = sealFor(textAt(item, "to"), textAt(item, "ciphertext"), optionalTextAt(item, "dev"));
                envelope = co_await std::move(sealing);
            } catch (const std::exception&) {
                envelope.reset(); // a failed seal sends the item the classic way
            }
            if (!self)
                co_return;
            if (envelope) {
                Json copy = item;
                copy["ciphertext"] = envelope->toStdString();
                sealed.push_back(std::move(copy));
            } else {
                plain.push_back(std::move(item));
            }
        }
        if (!sealed.empty() && m_lane)
            m_lane->sendBatch(std::move(sealed));
        if (!plain.empty())
            classic(classicAllowed(std::move(plain)));
    }
    m_dispatching = false;
}

std::vector<Json> RelayChannel::classicAllowed(std::vector<Json> items)
{
    if (!m_sealedOnly)
        return items;
    std::vector<Json> allowed;
    for (Json& item : items) {
        if (m_officialId && textAt(item, "to") == *m_officialId)
            allowed.push_back(std::move(item));
    }
    const int held = int(items.size() - allowed.size());
    if (held > 0 && m_onSealedOnlyDrop)
        m_onSealedOnlyDrop(held);
    return allowed;
}

void RelayChannel::classic(std::vector<Json> items)
{
    if (items.empty())
        return;
    if (items.size() > 1 && supportsBatch()) {
        Json list = Json::array();
        for (Json& item : items)
            list.push_back(std::move(item));
        raw(frame(QStringLiteral("message:send_batch"), Json { { "items", std::move(list) } }));
        return;
    }
    for (Json& item : items)
        raw(frame(QStringLiteral("message:send"), std::move(item)));
}

void RelayChannel::ack(const QString& id)
{
    raw(frame(QStringLiteral("message:ack"), Json { { "id", id } }));
}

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
    if (!RelayProtocol::has(QStringLiteral("presence_many"))) {
        for (const QString& id : accountIds)
            queryPresence(id);
        return;
    }
    for (qsizetype start = 0; start < accountIds.size(); start += qsizetype(kPresenceChunk)) {
        Json chunk = Json::array();
        for (const QString& id : accountIds.mid(start, qsizetype(kPresenceChunk)))
            chunk.push_back(id.toStdString());
        raw(frame(QStringLiteral("presence:get_many"), Json { { "account_ids", std::move(chunk) } }));
    }
}

} // namespace velkani
