#pragma once

// What sealing an item needs beyond the recipient's keys: whether a peer can
// be sealed to at all and if not why, a refresh of its keys paced to one per
// ten minutes, this account's own sealing keys, the one announcement that
// tells a peer how to seal to this device (the announced peers are stored
// with the build number, so another build announces again), and the peers'
// devices that take the second sealed-envelope form or bound previews.
// Main thread only.

#include "app/state/common/life_token.h"
#include "app/state/sessions/peer_context.h"

#include <QSet>

#include <map>
#include <memory>

namespace velkani {

class PeerKeys;
struct PeerKeyMaps;

struct OwnSealKeys {
    QByteArray ek; // ML-KEM-1024 public key, 1568 bytes
    QByteArray ik; // X25519 identity public key, 32 bytes
};

class SealedRouting {
public:
    static constexpr qint64 kSealKeySpacingMs = 600000;
    static constexpr std::chrono::milliseconds kSealKeyFetchLimit { 5000 };

    SealedRouting(const PeerContext& context, PeerKeys& keys);

    std::function<bool(const QString& account)> isBlocked;
    std::function<std::optional<QString>()> ownHandle;
    // Sends the announcement through the fan-out; true when an item left.
    std::function<QCoro::Task<bool>(QString account, QByteArray payload)> sendAnnouncement;

    // The restored device sets, then the announced peers when they were
    // stored by this build.
    void restore(const PeerKeyMaps& maps);
    QCoro::Task<> loadAnnounced();

    QCoro::Task<std::optional<QString>> sealBlocker(QString account);
    QCoro::Task<> learnSealKeys(QString account);
    QCoro::Task<std::optional<OwnSealKeys>> ownSealKeys();
    QCoro::Task<> announceSealedTo(QString account);
    QCoro::Task<> noteSb2(QString account, QString device, bool on);
    QCoro::Task<> notePv3(QString account, QString device, bool on);
    bool sealedPeer(const QString& account) const;
    bool announced(const QString& account) const { return m_announced.contains(account); }
    // The duress alert's recipient counts as announced to.
    void markAnnounced(const QString& account) { m_announced.insert(account); }
    void resetSealCaches();

    const std::map<QString, QSet<QString>>& sb2Devices() const { return m_sb2; }
    const std::map<QString, QSet<QString>>& pv3Devices() const { return m_pv3; }
    // Peers already logged as sealed to, and as sent bound previews, this run.
    QSet<QString>& sealedOut() { return m_sealedOut; }
    QSet<QString>& pv3Out() { return m_pv3Out; }
    // Accounts a sealed item was opened from (the receiving road's).
    QSet<QString>& sealedFrom() { return m_sealedFrom; }

private:
    QCoro::Task<std::optional<Json>> fetchWithinLimit(QString account);

    const PeerContext& m_context;
    PeerKeys& m_keys;
    QSet<QString> m_announced;
    std::map<QString, qint64> m_sealKeyFetch;
    std::optional<PublicKey32> m_ownKeysOf;
    std::optional<OwnSealKeys> m_ownKeys;
    std::map<QString, QSet<QString>> m_sb2;
    std::map<QString, QSet<QString>> m_pv3;
    QSet<QString> m_sealedOut;
    QSet<QString> m_pv3Out;
    QSet<QString> m_sealedFrom;
    // The layer may go (a wipe) while a fetch or a derivation runs: nothing
    // of it is touched then.
    LifeToken m_life;
};

} // namespace velkani
