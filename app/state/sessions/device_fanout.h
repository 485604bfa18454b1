#pragma once

// Every sealed item to a peer leaves here. For one payload and one peer the
// fan-out picks the devices that get their own copy, encrypts each under
// that device's session (or, when per-device delivery is not possible, once
// under the account session), and hands one relay item per copy to the
// relay channel; for many recipients it collects every item into one batch.
// The sealing hook it installs on the relay channel wraps each item in a
// sealed-sender envelope for the recipient, or answers that it goes classic.
// What the relay answered to each item is in the result's tickets. Main
// thread only.

#include "app/net/relay/relay_channel.h"
#include "app/state/common/life_token.h"
#include "app/state/sessions/peer_context.h"

#include <QByteArray>
#include <QSet>
#include <QStringList>

#include <memory>
#include <utility>
#include <vector>

namespace velkani {

class PeerDevices;
class PeerKeys;
class PeerSessions;
class SealedRouting;

struct FanOutOptions {
    std::optional<QString> cid;
    // Receives the relay items instead of the channel; kept alive by the caller.
    std::vector<Json>* collect = nullptr;
    bool ephemeral = false;
    // The notification preview box to wrap each envelope with.
    std::optional<QString> pv;
    bool ring = false;
    bool ringEnd = false;
};

struct FanOutResult {
    // At least one item was sent or collected.
    bool handedOver = false;
    // One per item handed to the channel (none for collected items).
    SendTickets tickets;
    // Completes once the relay answered every item.
    QCoro::Task<SendOutcome> relayAnswer() const { return jointOutcome(tickets); }
};

class DeviceFanout {
public:
    static constexpr int kBatchLogRecipients = 8;

    DeviceFanout(const PeerContext& context, PeerKeys& keys, PeerDevices& devices, PeerSessions& sessions,
        SealedRouting& routing);

    // The relay channel of the current connection, or none.
    std::function<RelayChannel*()> channel;
    // This account's notification-preview key (base64), or none.
    std::function<std::optional<QString>()> previewKey;

    QCoro::Task<FanOutResult> sealFanOut(QString peer, QByteArray payload, QString wake, FanOutOptions options = {});
    // Only cid, ephemeral, ring and ringEnd of the options apply.
    QCoro::Task<FanOutResult> fanOutMany(
        QStringList peers, QByteArray payload, QString wake, FanOutOptions options = {});
    QCoro::Task<std::optional<QString>> sealFor(QString recipient, QString ciphertext, std::optional<QString> device);
    // Makes `sealFor` the channel's sealing hook.
    void installOn(RelayChannel& channel);

    // {"v":2,"r":envelope,"pv":box} in that key order, without spaces.
    static QString wrapPv(const QString& envelope, const QString& pv);
    // (box, envelope) of a preview wrap, none for any other text.
    static std::optional<std::pair<QString, QString>> pvOf(const QString& text);

    bool pv3Ok(const QString& peer, const std::optional<QString>& device);
    bool sb2Ok(const QString& peer, const std::optional<QString>& device);

private:
    std::nullopt_t classicOut(const QString& peer, const QString& reason);
    void emitItem(RelayChannel& relay, FanOutResult& result, const QString& peer, const QString& ciphertext,
        const QString& wake, const std::optional<QString>& device, const FanOutOptions& options);

    const PeerContext& m_context;
    PeerKeys& m_keys;
    PeerDevices& m_devices;
    PeerSessions& m_sessions;
    SealedRouting& m_routing;
    QSet<QString> m_classicNoted;
    // Ends with the fan-out: a seal still running when the account shuts
    // down or is wiped stops without touching it.
    LifeToken m_life;
};

} // namespace velkani
