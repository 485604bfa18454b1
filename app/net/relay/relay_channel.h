#pragma once

// The account's live socket to the relay: joins "queue:<account>", keeps the
// socket alive with heartbeats, reconnects with a jittered backoff (or after
// the wait a draining relay asked for), queues up to 200 outbound frames
// while not joined, learns the relay's announcements from the join reply and
// publishes everything as RelayEvents. It owns the account's sealed lane and
// sends message items sealed on it whenever the seal hook can seal them.
// A refusal in a join reply (upgrade required, app expired, held) and
// `dispose` stop the channel for good. Every message item comes with a
// ticket that settles with the relay's answer to it (relay_channel_outcome.h).

#include "app/net/relay/relay_channel_outcome.h"
#include "app/net/relay/relay_channel_socket.h"
#include "app/net/relay/relay_event.h"

#include <QSet>

#include <deque>
#include <functional>
#include <map>
#include <optional>

namespace velkani {

class SealedLane;

// Optional fields of one outgoing message item.
struct MessageOptions {
    std::optional<QString> cid;
    std::optional<QString> dev;
    bool ephemeral = false;
    bool ring = false;
    bool ringEnd = false;
};

class RelayChannel : public RelayChannelSocket {
    Q_OBJECT
public:
    // The sealing step: the sealed-sender envelope for (recipient, ciphertext,
    // device), or none when this item cannot be sealed.
    using SealFor = std::function<QCoro::Task<std::optional<QString>>(QString, QString, std::optional<QString>)>;

    static constexpr int kPendingCap = 200;

    RelayChannel(QUrl baseUrl, QString accountId, QString token);
    ~RelayChannel() override;

    // Set by the owner after construction.
    std::optional<QString> deviceId;
    void setLane(std::unique_ptr<SealedLane> lane);
    SealedLane* lane() const { return m_lane.get(); }
    void setSealFor(SealFor sealFor) { m_sealFor = std::move(sealFor); }
    void setOfficialId(std::optional<QString> id) { m_officialId = std::move(id); }
    void setOnSealedOnlyDrop(std::function<void(int)> fn) { m_onSealedOnlyDrop = std::move(fn); }

    Broadcast<RelayEvent>& events() { return m_events; }

    QCoro::Task<> connect();
    void ensureConnected();
    void probe();
    void dispose();
    bool stopped() const { return m_stopped; }

    // Outbound operations.
    SendTicketPtr sendMessage(QString to, QString ciphertext, QString wake, MessageOptions options = {});
    // One ticket per item, in item order.
    SendTickets sendBatch(std::vector<Json> items);
    void ack(const QString& id);
    void receipt(const QString& to, const QString& id, const QString& kind);
    void typing(const QString& to, bool started);
    void ringDone(const QString& ringKey);
    void setPresPrivate(bool isPrivate);
    bool presPrivate() const { return m_presPrivate; }
    void queryPresence(const QString& accountId);
    void queryPresenceMany(const QStringList& accountIds);
    bool supportsBatch() const { return m_caps.contains(QStringLiteral("send_batch")); }

    // The item in its wire key order.
    static Json messageItem(
        const QString& to, const QString& ciphertext, const QString& wake, const MessageOptions& options);

    // Learned from the last successful join.
    const QSet<QString>& caps() const { return m_caps; }
    bool sealedOnly() const { return m_sealedOnly; }
    std::optional<qint64> mediaBytes() const { return m_mediaBytes; }
    std::optional<QString> echoPublic() const { return m_echoPublic; }
    bool echoOpen() const { return m_echoOpen; }
    std::optional<QString> echoOrigin() const { return m_echoOrigin; }
    std::optional<bool> mediaE2ee() const { return m_mediaE2ee; }

    // Frames waiting for the join.
    size_t pendingCount() const { return m_pending.size(); }

protected:
    bool isStopped() const override { return m_stopped; }
    void sendJoin() override;
    void handleFrame(const InboundFrame& frame) override;
    void report(Happening happening, const QString& text) override;
    void scheduleReconnect() override;
    void beforeOpen() override { loseWritten(); }

private:
    QString topic() const { return QStringLiteral("queue:") + m_accountId; }
    Json joinPayload() const;
    Json frame(const QString& event, Json payload);
    // Sends when joined, else queues (oldest dropped beyond 200). A frame the
    // socket refuses is queued too, for the next join. The tickets settle
    // with the relay's reply to this frame.
    void raw(Json frame, SendTickets tickets = {});
    // Writes one frame now. False when the socket refused it (the socket has
    // failed then); a frame that cannot be encoded is logged and dropped.
    bool rawImmediate(const Json& frame);
    void queue(Json frame);
    void flushPending();
    void handleReply(const InboundFrame& frame);
    void learn(const Json& response);
    void stop();
    void handleMessage(const Json& payload);
    void emitEvent(RelayEvent event);

    struct Outgoing {
        std::vector<Json> items;
        SendTickets tickets; // one per item
    };
    void dispatch(Outgoing outgoing);
    QCoro::Task<> runDispatches();
    Outgoing classicAllowed(Outgoing outgoing);
    void classic(Outgoing outgoing);
    // The tickets of message frames by frame ref; `written` once on a socket.
    struct Awaited {
        SendTickets tickets;
        bool written = false;
    };
    static QString refOf(const Json& frame);
    void markWritten(const Json& frame);
    // Frames written on a socket that is gone will never be answered.
    void loseWritten();
    void loseAll();

    QString m_accountId;
    bool m_presPrivate = false;
    bool m_stopped = false;
    std::optional<int> m_drainDelay;
    std::deque<Json> m_pending;
    Broadcast<RelayEvent> m_events;
    std::unique_ptr<SealedLane> m_lane;

    SealFor m_sealFor;
    std::optional<QString> m_officialId;
    std::function<void(int)> m_onSealedOnlyDrop;
    // Sealed dispatches run one after another in call order.
    std::deque<Outgoing> m_dispatchQueue;
    std::map<QString, Awaited> m_awaited;
    bool m_dispatching = false;

    QSet<QString> m_caps;
    bool m_sealedOnly = false;
    std::optional<qint64> m_mediaBytes;
    std::optional<QString> m_echoPublic;
    bool m_echoOpen = false;
    std::optional<QString> m_echoOrigin;
    std::optional<bool> m_mediaE2ee;
};

} // namespace velkani
