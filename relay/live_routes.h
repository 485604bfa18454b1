#pragma once

// The relay's two sockets. The live channel "/socket/websocket?token=…"
// joins the token's own topic "queue:<account>", answers heartbeats, takes
// "message:send", "message:send_batch", "message:ack" and "ring:done" {"cid"}, forwards "receipt"
// and "typing" frames to the recipient's live sockets, and delivers every
// queued item of the account (for the joined device or for every device) as
// "message:new" until one of its sockets acknowledges it. It answers
// "presence:get" {"account_id"} with "presence:state" {"account_id",
// "online"} and "presence:get_many" {"account_ids"} (at most
// kMaxPresenceQuery) with "presence:states" {"states"}: online while the
// account holds a joined live socket, null while it keeps its presence
// private (its join's "pres": "private" or its last "presence:mode"
// {"private"}). The sealed lane
// "/sealed/websocket" needs no token, takes its frames at the pace of its
// address's anonymous budget (lane_pacer.h), joins "sealed:lobby" (with a proof of
// work while the relay asks for one) and queues "sealed:send" and
// "sealed:send_batch" items for their recipients without a sender. Sent
// items for an account that does not exist are refused, the whole frame, with
// "account_not_found" (code 404); a batch over its cap (kMaxLiveBatchItems,
// the anonymous lane's kMaxLaneBatchItems) with "too_many_items"; a frame
// nested too deep closes its socket (1008). The public fields let tests shape the
// relay's answers.

#include "app/util/json.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

class QWebSocket;

namespace velkani::relay {

class AccountLookup;
class ItemQueue;
class RelayPow;
class RelayServer;
struct RelayRequest;

class LiveRoutes : public QObject {
    Q_OBJECT
public:
    LiveRoutes(RelayServer& server, ItemQueue& queue, AccountLookup& accounts, RelayPow& pow);
    ~LiveRoutes() override;

    // The "response" of an ok live join.
    Json joinResponse = Json { { "caps", Json::array({ "send_batch" }) }, { "sealed_only", false },
        { "proto", Json { { "v", 1 }, { "caps", Json::array({ "presence_many" }) } } } };
    // The ids one "presence:get_many" is answered for; the rest are left out.
    static constexpr size_t kMaxPresenceQuery = 64;
    // When set, live joins get an error reply with this response map instead.
    std::optional<Json> joinRefusal;
    bool answerJoins = true;
    bool answerHeartbeats = true;
    // The "cap" of an ok lane join; none: no cap announced.
    std::optional<int> laneCap;
    // When set, lane sends are refused with this reason; when false, not answered at all.
    std::optional<QString> refuseLaneSends;
    bool answerLaneSends = true;

    // The ring flags of a sent item as the relay saw it: to, from (none on the
    // lane), wake, ring, ring_end and cid, each only when the item had it.
    // The newest kEnvelopesKept, oldest first.
    static constexpr size_t kEnvelopesKept = 500;
    const std::deque<Json>& envelopes() const { return m_envelopes; }
    // The newest kEnvelopesKept "ring:done" notices {account, cid} in arrival
    // order: the ring of that key is over on every device of the account.
    const std::deque<Json>& ringsDone() const { return m_ringsDone; }
    // The heartbeats the account's live sockets sent since the relay started.
    int heartbeatsFrom(const QString& account) const;

    // Sends one frame to every live socket of the account (joined or not),
    // or, with `devices`, to the joined sockets of those devices only.
    void push(const QString& account, const QString& event, const Json& payload,
        const std::optional<QStringList>& devices = std::nullopt);
    // Announces a drain to every live socket, then closes them all.
    void drain(int reconnectInMs);
    // Closes every live and lane socket.
    void closeSockets();
    // Closes the live sockets of one device of the account (it was blocked).
    void closeDevice(const QString& account, const QString& device);
    int liveSockets() const;

protected:
    // One socket of the live channel.
    struct Live {
        QWebSocket* ws = nullptr;
        QString account;
        std::optional<QString> device;
        bool joined = false;
    };
    // The handling of one text frame, as the socket's signal runs it.
    void onLiveFrame(Live& live, const QString& text);
    void onLaneFrame(QWebSocket* ws, bool& joined, const QString& text);

private:
    void openLive(QWebSocket* ws, const RelayRequest& request);
    // Closes the socket of a frame nested past kMaxJsonDepth; false when it is within.
    static bool closedForDepth(QWebSocket* ws, const QByteArray& utf8);
    void openLane(QWebSocket* ws);
    // Runs a frame's handling; a failure (the database, say) is logged and the frame dropped.
    void guarded(const QString& path, const std::function<void()>& handle);
    // Why sent items are refused as a whole: one is malformed or for no account; none: they are good.
    std::optional<Json> refusalOf(const Json& items, size_t maxItems) const;
    void deliver(Live& live, const QString& id, const Json& payload);
    void reply(QWebSocket* ws, const Json& joinRef, const Json& ref, const QString& topic, bool ok, Json response);
    // Queues the good items of one frame for their recipients as one step.
    void enqueue(const Json& items, const std::optional<QString>& from);
    // A "receipt" or "typing" frame goes to the recipient's live sockets as
    // it is, never queued: {"from", "id", "kind"} or {"from", "state"}.
    void forwardLive(const QString& from, const std::string& event, const Json& payload);
    // The presence queries and the account's private mode.
    void onPresence(Live& live, const std::string& event, const Json& payload);
    Json presenceOf(const QString& account) const;

    RelayServer& m_server;
    ItemQueue& m_queue;
    AccountLookup& m_accounts;
    RelayPow& m_pow;
    std::vector<std::unique_ptr<Live>> m_live;
    std::vector<QPointer<QWebSocket>> m_lanes;
    // Accounts whose online state is kept from queries, as last told.
    std::set<QString> m_presPrivate;
    std::deque<Json> m_envelopes;
    std::deque<Json> m_ringsDone;
    std::map<QString, int> m_heartbeats;
};

// Adds both sockets to the server (the lane checks proofs with `pow`); the
// routes live as long as the server.
LiveRoutes& registerLiveRoutes(RelayServer& server, ItemQueue& queue, AccountLookup& accounts, RelayPow& pow);

} // namespace velkani::relay
