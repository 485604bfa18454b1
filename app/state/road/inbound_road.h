#pragma once

// The road of one delivered relay message to its end: a knock, the sealed
// opening, the relay-id and block checks, the decryption, the reading of
// the payload and the hand-over by kind, or a text message stored,
// receipted and notified. The answer says whether the relay may forget the
// item: only once it was handled to the end (stored, applied, a duplicate,
// blocked, dropped on purpose or poison). Inside the decryption's turn,
// before the advanced session is kept, the item is kept by its relay id: a
// text message in the same transaction as its row, any other payload with
// its plaintext until it is applied. An item that could not be kept comes
// again and still decrypts; one kept before a crash or a lost
// acknowledgement is recognised by its relay id before decryption, and is
// receipted again or has its kept payload applied. Failed decryptions are
// counted on disk, so poison is dropped across restarts. Never throws. Main
// thread only.

#include "app/state/inbound/inbound_end.h"
#include "app/state/inbound/recent_ids.h"
#include "app/state/wire/message_payload_reader.h"
#include "app/util/json.h"

#include <QObject>
#include <QSet>
#include <QString>

#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace velkani {

class AppState;
class Conversation;
struct Decrypted;
struct InboundTake;

class InboundRoad {
public:
    // Relay ids of handled items kept against redelivery within a run.
    static constexpr size_t kSeenRelayIds = 500;
    // Relay ids whose decryption failed, with their counts.
    static constexpr size_t kFailureCounts = 200;
    // The failed decryption that makes an item poison.
    static constexpr int kPoisonFailures = 3;
    // The least time between two refreshes of the own device record started here.
    static constexpr qint64 kDeviceRefreshSpacingMs = 30000;
    // How long before this run an item may have been taken and still have
    // its delivered receipt sent again: a receipt waits seconds in its batch
    // after the item was acknowledged, so an end of the run in that time
    // loses it.
    static constexpr qint64 kReceiptReemitWindowMs = 10 * 60 * 1000;

    explicit InboundRoad(AppState& state);
    ~InboundRoad();
    InboundRoad(const InboundRoad&) = delete;
    InboundRoad& operator=(const InboundRoad&) = delete;

    // One relay message map ("from", "ciphertext", "type", "id", "at").
    QCoro::Task<InboundEnd> handle(Json data);

    bool seen(const QString& relayId) const { return m_seen.contains(relayId); }
    int failures(const QString& relayId) const { return m_failures.count(relayId); }
    void forgetSealedPeers() { m_sealedPeers.clear(); }

    // The sent time of a received message: the claim ("sts", from 2020 on)
    // or else the relay time, never after now nor more than 120 s after the
    // relay time; none without either.
    static std::optional<qint64> inSentAt(const Json& claimed, std::optional<qint64> relayAtMs);
    // The relay's "at": ms since the epoch, as a number or an ISO 8601 text.
    static std::optional<qint64> relayAtMs(const Json& at);

    // The delivered receipt of one received message, logged; nothing without a wire id.
    void deliveredReceipt(const QString& to, const std::optional<QString>& wire);
    // Once a run, at its first join: the delivered receipts of the items
    // taken within kReceiptReemitWindowMs before it, again.
    QCoro::Task<> reemitTakenReceipts();

private:
    struct Arrival;
    enum class Route;

    QCoro::Task<InboundEnd> run(Json data);
    QCoro::Task<InboundEnd> poisonOrLeaveSealed();
    QCoro::Task<InboundEnd> afterDecryption(std::shared_ptr<Arrival> arrival, Decrypted decrypted);
    QCoro::Task<InboundEnd> decryptFailed(std::shared_ptr<Arrival> arrival, Decrypted decrypted);
    // An item kept before: answered again, or its kept payload applied.
    QCoro::Task<InboundEnd> resume(std::shared_ptr<Arrival> arrival, InboundTake taken);
    // What keeps the item taken; none without a relay id.
    static std::optional<InboundTake> takeOf(
        const Arrival& arrival, const std::optional<QString>& wire, std::optional<QByteArray> pending);
    QCoro::Task<bool> keepTaken(std::optional<InboundTake> take);
    // Inside the sender's session turn: reads the payload, chooses the
    // route and writes a text message's row. False when the row could not
    // be written.
    QCoro::Task<bool> take(std::shared_ptr<Arrival> arrival, QByteArray plaintext);
    Route routeOf(const Arrival& arrival, const ReceivedPayload& payload);
    QCoro::Task<bool> storeText(std::shared_ptr<Arrival> arrival);
    QCoro::Task<InboundEnd> handOver(std::shared_ptr<Arrival> arrival);
    void finishText(const Arrival& arrival);
    Conversation* conversationOf(const QString& contactId);

    AppState& m_state;
    RecentIds m_seen { kSeenRelayIds };
    RecentIds m_failures { kFailureCounts };
    // Relay ids being handled: a second delivery meanwhile is left for later.
    QSet<QString> m_inFlight;
    QSet<QString> m_sealedPeers;
    qint64 m_deviceRefreshAt = 0;
    qint64 m_runStartedAt = 0;
    bool m_receiptsReemitted = false;
    QMetaObject::Connection m_reemitOnReady;
};

} // namespace velkani
