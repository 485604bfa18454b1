/*
 * Serves two WebSocket endpoints that speak Phoenix-style frames, arrays of join reference,
 * reference, topic, event and payload. A live socket is tied to an account by its token and must
 * join that account's queue topic before it can send, acknowledge or ask for presence. A lane
 * socket has no account, joins with a proof of work, and its frames pass through a pacer first.
 * Sends from both are checked as a whole batch and put in the shared queue, whose listener hands
 * new items to joined live sockets; items that found none wait for the next join.
 */
#include "relay/live_routes.h"

#include "app/util/json_depth.h"
#include "app/util/json_parse.h"
#include "relay/account_lookup.h"
#include "relay/item_queue.h"
#include "relay/lane_pacer.h"
#include "relay/relay_pow.h"
#include "relay/relay_server.h"

#include <QWebSocket>

#include <algorithm>
#include <set>

namespace velkani::relay {
namespace {

const QString kLivePath = QStringLiteral("/socket/websocket");
const QString kLanePath = QStringLiteral("/sealed/websocket");
const std::string kLobby = "sealed:lobby";

// Unlike a plain text result, this keeps a missing or non-text field apart from an empty text.
std::optional<QString> textAt(const Json& map, const char* key)
{
    if (map.is_object() && map.contains(key) && map[key].is_string())
        return qstr(map[key].get<std::string>());
    return std::nullopt;
}

// A sent item is good when it names its recipient and carries a text ciphertext.
bool wellFormed(const Json& item)
{
    return textAt(item, "to").has_value() && textAt(item, "ciphertext").has_value();
}

} // namespace

// The server becomes the QObject parent and so deletes the routes. Queue, accounts and
// proof-of-work checker are held by reference and must stay alive while sockets are served.
LiveRoutes::LiveRoutes(RelayServer& server, ItemQueue& queue, AccountLookup& accounts, RelayPow& pow)
    : QObject(&server), m_server(server), m_queue(queue), m_accounts(accounts), m_pow(pow)
{
    // The first callback decides on the handshake: 0 admits the socket, any other number is the
    // HTTP status of the refusal.
    server.webSocket(kLivePath,
        WebSocketRoute { [this](const RelayRequest& request) {
                            const auto account = m_accounts.accountForToken(
                                request.query.queryItemValue(QStringLiteral("token"), QUrl::FullyDecoded));
                            return account ? 0 : 403;
                        },
            [this](QWebSocket* ws, const RelayRequest& request) { openLive(ws, request); } });
    server.webSocket(kLanePath,
        WebSocketRoute { // The lane is anonymous: a token in its address is refused.
            [](const RelayRequest& request) { return request.query.hasQueryItem(QStringLiteral("token")) ? 400 : 0; },
            [this](QWebSocket* ws, const RelayRequest&) { openLane(ws); } });
    // The queue and the routes may end in either order: the listener checks.
    queue.setListener([self = QPointer<LiveRoutes>(this)](const QueuedItem& item) {
        if (!self)
            return;
        // Sockets that have not joined are passed over, since joining sends them what is pending.
        // An item for device "a" reaches the sockets of "a" and those that joined without naming a
        // device; an item without a device reaches every joined socket of the account.
        for (const auto& live : self->m_live) {
            if (live->joined && live->account == item.account
                && (!item.device || !live->device || item.device == live->device))
                self->deliver(*live, item.id, item.payload);
        }
    });
}

LiveRoutes::~LiveRoutes() = default;

// Counts open sockets, whether or not they have joined.
int LiveRoutes::liveSockets() const
{
    return int(m_live.size());
}

// The count sums over the account's sockets, and asking about an unheard account adds no entry.
int LiveRoutes::heartbeatsFrom(const QString& account) const
{
    const auto found = m_heartbeats.find(account);
    return found == m_heartbeats.end() ? 0 : found->second;
}

void LiveRoutes::openLive(QWebSocket* ws, const RelayRequest& request)
{
    auto live = std::make_unique<Live>();
    live->ws = ws;
    // The handshake check returned just a status, so the token is looked up a second time to learn
    // the account.
    live->account
        = m_accounts.accountForToken(request.query.queryItemValue(QStringLiteral("token"), QUrl::FullyDecoded))
              .value_or(QString());
    // The handlers keep this pointer. It stays valid while the vector grows or shrinks, because
    // the record sits on the heap and only its owner moves, until the disconnect handler erases
    // it.
    Live* raw = live.get();
    m_live.push_back(std::move(live));
    connect(ws, &QWebSocket::textMessageReceived, this,
        [this, raw](const QString& text) { guarded(kLivePath, [&] { onLiveFrame(*raw, text); }); });
    connect(ws, &QWebSocket::disconnected, this,
        [this, raw] { std::erase_if(m_live, [raw](const std::unique_ptr<Live>& live) { return live.get() == raw; }); });
}

// Handlers run from Qt signals, where an escaping exception must not reach the event loop. A
// failing frame is logged; this leaves the socket open and sends no answer of its own.
void LiveRoutes::guarded(const QString& path, const std::function<void()>& handle)
{
    try {
        handle();
    } catch (const std::exception& failure) {
        m_server.logFailure("ws_frame", path, failure);
    }
}

// Both references are echoed from the client's frame, which is how the client matches an answer to
// its request.
void LiveRoutes::reply(
    QWebSocket* ws, const Json& joinRef, const Json& ref, const QString& topic, bool ok, Json response)
{
    const Json payload { { "status", ok ? "ok" : "error" }, { "response", std::move(response) } };
    m_server.sendText(ws, qstr(Json::array({ joinRef, ref, topic.toStdString(), "phx_reply", payload }).dump()));
}

// The null references mark a push that answers no request. Sending does not remove the item: it
// stays queued until the client acknowledges it, and is sent again on a later join.
void LiveRoutes::deliver(Live& live, const QString& id, const Json& payload)
{
    Json item { { "id", id } };
    for (const auto& [key, value] : payload.items())
        item[key] = value;
    m_server.sendText(live.ws,
        qstr(Json::array({ nullptr, nullptr, "queue:" + live.account.toStdString(), "message:new", item }).dump()));
}

// Call this after refusalOf() has passed the items: "to" is read here without a check.
void LiveRoutes::enqueue(const Json& items, const std::optional<QString>& from)
{
    std::vector<ItemQueue::NewItem> queued;
    queued.reserve(items.size());
    for (const Json& item : items) {
        // What the recipient sees: the sender only on the live channel, never the "to".
        Json payload = Json::object();
        // The sender comes from the socket's account, and a "from" inside the item is dropped
        // below, so a client cannot name somebody else. Lane items get no sender at all.
        if (from)
            payload["from"] = from->toStdString();
        for (const auto& [key, value] : item.items()) {
            if (key != "to" && key != "from")
                payload[key] = value;
        }
        // The envelope records the addressing and a few hint fields, but leaves out the
        // ciphertext.
        Json envelope { { "to", item["to"] } };
        if (from)
            envelope["from"] = from->toStdString();
        for (const char* key : { "wake", "ring", "ring_end", "cid" }) {
            if (item.contains(key))
                envelope[key] = item[key];
        }
        m_envelopes.push_back(std::move(envelope));
        // Once the cap is passed the oldest entry goes, so the log holds the newest kEnvelopesKept
        // envelopes.
        if (m_envelopes.size() > kEnvelopesKept)
            m_envelopes.pop_front();
        queued.push_back({ *textAt(item, "to"), textAt(item, "dev"), std::move(payload) });
    }
    // The whole batch is handed over in one call, which lets a queue store it as one step. Its
    // listener may push items to recipients before the sender gets the reply.
    m_queue.enqueueAll(std::move(queued));
}

// Gives the reason to refuse the batch, or none. One bad item refuses all of them, and since
// nothing is stored before this check, a refused batch leaves no part behind.
std::optional<Json> LiveRoutes::refusalOf(const Json& items, size_t maxItems) const
{
    // The shape check has to come first, because the recipient loop reads "to" unchecked. A null
    // value, as callers pass for missing items, is refused here; an empty array passes.
    if (!items.is_array() || !std::all_of(items.begin(), items.end(), wellFormed))
        return Json { { "reason", "bad_item" } };
    // A batch of exactly maxItems is still accepted.
    if (items.size() > maxItems)
        return Json { { "reason", "too_many_items" }, { "max_items", maxItems } };
    // Nothing is kept for an account that does not exist: it would wait
    // forever. Each recipient is looked up once, however many items it has.
    std::set<QString> recipients;
    for (const Json& item : items)
        recipients.insert(*textAt(item, "to"));
    for (const QString& recipient : recipients) {
        if (!m_accounts.accountExists(recipient))
            return Json { { "reason", "account_not_found" }, { "code", 404 } };
    }
    return std::nullopt;
}

// A frame nested deeper than any the app sends closes its socket: there is
// no reference in it to answer.
bool LiveRoutes::closedForDepth(QWebSocket* ws, const QByteArray& utf8)
{
    // The depth is measured on the raw bytes, before parsing, so the deep value is not built.
    if (jsonNestingWithin(std::string_view(utf8.constData(), size_t(utf8.size())), kMaxJsonDepth))
        return false;
    ws->close(QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("nested too deep"));
    return true;
}

// Handles one frame through a series of gates: shape, heartbeat, topic, join, then the events that
// need a join. Those end in the common "ok" reply at the bottom unless a branch has already
// refused and returned.
void LiveRoutes::onLiveFrame(Live& live, const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    // Return without touching the live record again: closing the socket may already have erased
    // it.
    if (closedForDepth(live.ws, utf8))
        return;
    const Json frame = parseJson(utf8);
    // Frames of the wrong shape are dropped without an answer, as their references cannot be
    // relied on.
    if (!frame.is_array() || frame.size() < 5 || !frame[2].is_string() || !frame[3].is_string())
        return;
    const QString topic = qstr(frame[2].get<std::string>());
    const std::string event = frame[3].get<std::string>();
    const Json& payload = frame[4];
    const QString own = QStringLiteral("queue:") + live.account;
    if (event == "heartbeat") {
        // Heartbeats come before the topic and join checks, so they count from any open socket,
        // even when answers are switched off.
        ++m_heartbeats[live.account];
        if (answerHeartbeats)
            reply(live.ws, nullptr, frame[1], QStringLiteral("phoenix"), true, Json::object());
        return;
    }
    // The topic must be the queue of the account the token stood for, which keeps a client from
    // joining or writing to another account's queue.
    if (topic != own) {
        reply(live.ws, frame[0], frame[1], topic, false, Json { { "reason", "unauthorized" } });
        return;
    }
    if (event == "phx_join") {
        // With join answers off the client hears nothing and the socket stays unjoined.
        if (!answerJoins)
            return;
        if (joinRefusal) {
            reply(live.ws, frame[0], frame[1], topic, false, *joinRefusal);
            return;
        }
        // A device the account blocked is held, as the join refusal says.
        const std::optional<QString> device = textAt(payload, "device_id");
        // The block applies to the device the client names; a join without a device id is not
        // checked against it.
        if (device && m_accounts.deviceBlocked(live.account, *device)) {
            reply(live.ws, frame[0], frame[1], topic, false, Json { { "reason", "device_blocked" } });
            return;
        }
        // Device and joined flag are set before the pending items go out, because the device
        // filters that list and the listener relies on both for later ones.
        live.device = device;
        live.joined = true;
        // Privacy belongs to the account, not the socket, and each successful join sets it afresh:
        // joining without "private" makes the account visible again, even after an earlier
        // presence:mode asked for privacy.
        if (textAt(payload, "pres") == QStringLiteral("private"))
            m_presPrivate.insert(live.account);
        else
            m_presPrivate.erase(live.account);
        // The join reply goes out ahead of the waiting items, so the client knows it has joined
        // before the first one arrives.
        reply(live.ws, frame[0], frame[1], topic, true, joinResponse);
        // The queue returns a copy, so the loop does not depend on the queue staying unchanged.
        for (const QueuedItem& item : m_queue.pending(live.account, live.device))
            deliver(live, item.id, item.payload);
        return;
    }
    if (!live.joined) {
        reply(live.ws, frame[0], frame[1], topic, false, Json { { "reason", "not_joined" } });
        return;
    }
    if (event == "message:ack") {
        // The result is ignored: acknowledging an item twice, or one that is gone, still gets
        // "ok".
        if (const auto id = textAt(payload, "id"))
            m_queue.acknowledge(live.account, *id);
    } else if (event == "message:send" || event == "message:send_batch") {
        // A single send is wrapped as a batch of one and takes the same path. A batch without
        // "items" becomes null and is refused as "bad_item".
        const Json items = event == "message:send"             ? Json::array({ payload })
            : payload.is_object() && payload.contains("items") ? payload["items"]
                                                               : Json();
        if (const auto refusal = refusalOf(items, kMaxLiveBatchItems)) {
            reply(live.ws, frame[0], frame[1], topic, false, *refusal);
            return;
        }
        enqueue(items, live.account);
    } else if (event == "ring:done") {
        if (const auto cid = textAt(payload, "cid")) {
            // Bounded like the envelope log: past kEnvelopesKept the oldest entry is dropped.
            m_ringsDone.push_back(Json { { "account", live.account.toStdString() }, { "cid", cid->toStdString() } });
            if (m_ringsDone.size() > kEnvelopesKept)
                m_ringsDone.pop_front();
        }
    } else if (event == "receipt" || event == "typing") {
        forwardLive(live.account, event, payload);
    } else if (event.starts_with("presence:")) {
        onPresence(live, event, payload);
    }
    // Events that matched no branch are answered "ok" as well.
    reply(live.ws, frame[0], frame[1], topic, true, Json::object());
}

void LiveRoutes::openLane(QWebSocket* ws)
{
    // Anyone may open the lane: its messages are held to a smaller size.
    ws->setMaxAllowedIncomingMessageSize(quint64(m_server.limits().maxAnonymousMessageBytes));
    // Closed lanes are not removed when they go, so null pointers left by deleted sockets are
    // swept out here, before the list grows.
    std::erase_if(m_lanes, [](const QPointer<QWebSocket>& lane) { return lane.isNull(); });
    m_lanes.emplace_back(ws);
    // A lane has no record of its own; its joined flag is shared into the frame handler and lives
    // as long as that does.
    auto joined = std::make_shared<bool>(false);
    // Every frame goes through the pacer, which is a child of the socket and ends with it.
    // Connecting the handler straight to the socket would bypass the anonymous budget.
    auto* pacer = new LanePacer(ws, m_server,
        [this, ws, joined](const QString& text) { guarded(kLanePath, [&] { onLaneFrame(ws, *joined, text); }); });
    connect(ws, &QWebSocket::textMessageReceived, pacer, &LanePacer::add);
}

void LiveRoutes::onLaneFrame(QWebSocket* ws, bool& joined, const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    if (closedForDepth(ws, utf8))
        return;
    const Json frame = parseJson(utf8);
    if (!frame.is_array() || frame.size() < 5 || !frame[2].is_string() || !frame[3].is_string())
        return;
    const std::string event = frame[3].get<std::string>();
    const Json& payload = frame[4];
    if (event == "heartbeat") {
        if (answerHeartbeats)
            reply(ws, nullptr, frame[1], QStringLiteral("phoenix"), true, Json::object());
        return;
    }
    // A wrong topic is ignored in silence here, whereas a live socket is told "unauthorized".
    if (frame[2] != kLobby)
        return;
    const QString lobby = qstr(kLobby);
    if (event == "phx_join") {
        // A join without "pow" passes null on, leaving the checker to decide whether a proof is
        // needed at the moment.
        const Json pow = payload.is_object() && payload.contains("pow") ? payload["pow"] : Json();
        // The proof is asked for at the join alone; later sends are held back by the pacer's
        // budget.
        if (!m_pow.verifyProof(pow)) {
            reply(ws, frame[0], frame[1], lobby, false, Json { { "reason", "pow_required" } });
            return;
        }
        joined = true;
        Json response = Json::object();
        if (laneCap)
            response["cap"] = *laneCap;
        reply(ws, frame[0], frame[1], lobby, true, std::move(response));
        return;
    }
    if (!joined) {
        reply(ws, frame[0], frame[1], lobby, false, Json { { "reason", "not_joined" } });
        return;
    }
    // With lane answers off, a send is neither stored nor answered.
    if (!answerLaneSends)
        return;
    if (refuseLaneSends) {
        reply(ws, frame[0], frame[1], lobby, false, Json { { "reason", refuseLaneSends->toStdString() } });
        return;
    }
    // An unknown event or a batch without "items" leaves null, which counts as empty and is
    // refused as "bad_item" below.
    const Json items = event == "sealed:send"                                              ? Json::array({ payload })
        : event == "sealed:send_batch" && payload.is_object() && payload.contains("items") ? payload["items"]
                                                                                           : Json();
    // A lane send carries at least one item.
    const auto refusal
        = items.empty() ? std::optional<Json>(Json { { "reason", "bad_item" } }) : refusalOf(items, kMaxLaneBatchItems);
    if (refusal) {
        reply(ws, frame[0], frame[1], lobby, false, *refusal);
        return;
    }
    // No sender is passed, so neither the stored item nor its envelope says who sent it.
    enqueue(items, std::nullopt);
    reply(ws, frame[0], frame[1], lobby, true, Json::object());
}

// Receipts and typing signs skip the queue: if the recipient has no open socket they are lost, and
// the sender still gets "ok".
void LiveRoutes::forwardLive(const QString& from, const std::string& event, const Json& payload)
{
    const std::optional<QString> to = textAt(payload, "to");
    if (!to || to->isEmpty())
        return;
    Json forwarded { { "from", from.toStdString() } };
    if (event == "receipt") {
        // A missing field is forwarded as null, so the recipient finds the key in any case.
        forwarded["id"] = payload.value("id", Json());
        forwarded["kind"] = payload.value("kind", Json());
    } else {
        forwarded["state"] = payload.value("state", Json());
    }
    push(*to, qstr(event), forwarded);
}

// Answers a query with its own push; the caller then sends the usual reply, so the client sees the
// state before the "ok".
void LiveRoutes::onPresence(Live& live, const std::string& event, const Json& payload)
{
    const auto answer = [&](const char* name, const Json& data) {
        m_server.sendText(
            live.ws, qstr(Json::array({ nullptr, nullptr, "queue:" + live.account.toStdString(), name, data }).dump()));
    };
    if (event == "presence:mode") {
        // Only a real true or false changes the mode. A missing field or another value, such as
        // the text "true", leaves it as it was.
        const Json* mode = payload.is_object() && payload.contains("private") ? &payload["private"] : nullptr;
        if (mode && *mode == true)
            m_presPrivate.insert(live.account);
        else if (mode && *mode == false)
            m_presPrivate.erase(live.account);
    } else if (event == "presence:get") {
        if (const auto account = textAt(payload, "account_id"))
            answer("presence:state", presenceOf(*account));
    } else if (event == "presence:get_many") {
        const Json ids = payload.is_object() ? payload.value("account_ids", Json()) : Json();
        if (!ids.is_array())
            return;
        Json states = Json::array();
        for (const Json& id : ids) {
            // The cap counts the states gathered, so entries that are not texts are skipped
            // without using it up. Ids past the cap get no state.
            if (states.size() == kMaxPresenceQuery)
                break;
            if (id.is_string())
                states.push_back(presenceOf(qstr(id.get<std::string>())));
        }
        answer("presence:states", Json { { "states", std::move(states) } });
    }
}

Json LiveRoutes::presenceOf(const QString& account) const
{
    // Three answers are possible: null for an account that hides its presence, true when one of
    // its sockets has joined, otherwise false. An unknown account therefore reads as offline.
    Json state { { "account_id", account.toStdString() }, { "online", nullptr } };
    if (!m_presPrivate.contains(account)) {
        state["online"] = std::any_of(m_live.begin(), m_live.end(),
            [&account](const std::unique_ptr<Live>& live) { return live->joined && live->account == account; });
    }
    return state;
}

void LiveRoutes::push(
    const QString& account, const QString& event, const Json& payload, const std::optional<QStringList>& devices)
{
    for (const auto& live : m_live) {
        // Without a device list every socket of the account is addressed. With one, a socket that
        // named no device is left out, unlike queued items, which do reach it; an empty list
        // addresses nobody.
        const bool addressed = !devices || (live->device && devices->contains(*live->device));
        if (live->account == account && addressed)
            m_server.sendText(live->ws,
                qstr(Json::array({ nullptr, nullptr, "queue:" + account.toStdString(), event.toStdString(), payload })
                         .dump()));
    }
}

void LiveRoutes::drain(int reconnectInMs)
{
    for (const auto& live : m_live) {
        m_server.sendText(live->ws,
            qstr(Json::array({ nullptr, nullptr, "phoenix", "drain", Json { { "reconnect_in_ms", reconnectInMs } } })
                     .dump()));
        live->ws->close();
    }
}

void LiveRoutes::closeDevice(const QString& account, const QString& device)
{
    // Closing may erase entries from m_live, so the matching sockets are collected first. A socket
    // that has not joined, or joined without a device id, has no device to match and stays open.
    std::vector<QPointer<QWebSocket>> sockets;
    for (const auto& live : m_live)
        if (live->account == account && live->device == device)
            sockets.emplace_back(live->ws);
    // A guarded pointer turns null if its socket is deleted in the meantime.
    for (const QPointer<QWebSocket>& ws : sockets)
        if (ws)
            ws->close();
}

void LiveRoutes::closeSockets()
{
    // A socket that closes leaves m_live at once: close from a copy.
    std::vector<QPointer<QWebSocket>> sockets;
    for (const auto& live : m_live)
        sockets.emplace_back(live->ws);
    for (const QPointer<QWebSocket>& ws : sockets) {
        if (ws)
            ws->close();
    }
    // Closing a lane does not change m_lanes, which is pruned when a new lane opens, so no copy is
    // needed.
    for (const QPointer<QWebSocket>& lane : m_lanes) {
        if (lane)
            lane->close();
    }
}

LiveRoutes& registerLiveRoutes(RelayServer& server, ItemQueue& queue, AccountLookup& accounts, RelayPow& pow)
{
    // The constructor hands the object to the server as its parent, so nobody else deletes it and
    // the reference lasts no longer than the server.
    return *new LiveRoutes(server, queue, accounts, pow);
}

} // namespace velkani::relay
