#pragma once

// What this device believes about each peer's keys. The identity key may
// change (with a safety-number notice, and the verified mark goes); the
// Ed25519 and ML-DSA-65 signing keys are pinned at first sight and a
// different one is refused; a post-quantum prekey is taken only when its
// signatures verify, and once verified under a pinned post-quantum signing
// key the peer is "post-quantum pinned": a later bundle without one is a
// downgrade and nothing is sent. Also keeps the peers' sealed-sender
// information. Pins and identity keys are stored; the verified prekeys and
// the once-per-run notice marks live for one run. Main thread only.

#include "app/crypto/session/pq_prekeys.h"
#include "app/crypto/session/sealed_sender.h"
#include "app/state/common/life_token.h"
#include "app/state/sessions/peer_context.h"

#include <QSet>

#include <map>
#include <memory>

namespace velkani {

struct PeerKeyMaps;

class PeerKeys {
public:
    // A post-quantum signing key is taken only with a length in this range.
    static constexpr qsizetype kPqSigningKeyMinChars = 2000;
    static constexpr qsizetype kPqSigningKeyMaxChars = 3000;

    explicit PeerKeys(const PeerContext& context);

    // The maps the settings load restored, then the stored lists it does not read.
    void restore(const PeerKeyMaps& maps);
    QCoro::Task<> loadLists();

    std::optional<QString> idKey(const QString& account) const;
    std::optional<QString> signingKey(const QString& account) const;
    std::optional<QString> pqSigningKey(const QString& account) const;
    // The verified post-quantum prekey of this run.
    std::optional<PeerPq> pqPrekey(const QString& account) const;
    std::optional<PeerSealInfo> sealInfo(const QString& account) const;
    const std::map<QString, PeerSealInfo>& sealInfos() const { return m_seal; }
    bool isVerified(const QString& account) const { return m_verified.contains(account); }
    bool isPqPinned(const QString& account) const { return m_pqPinned.contains(account); }
    // The user marked the account verified (safety numbers compared).
    QCoro::Task<> markVerified(QString account);

    QCoro::Task<> learnIdKey(QString account, QString key);
    void noteSafetyNumberChange(const QString& account);
    QCoro::Task<> learnSigningKey(QString account, QString key);
    void noteSigningKeyRefused(const QString& account);
    QCoro::Task<> learnPqSigningKey(QString account, QString key);
    // Learns the bundle's post-quantum signing key and checks its
    // post-quantum prekey; the verified key, or none.
    QCoro::Task<std::optional<PeerPq>> learnPq(QString account, Json bundle);
    QCoro::Task<bool> pqPinHolds(QString account);
    void refusePqDowngrade(const QString& account);
    bool spkMustBeSigned(const QString& account, const Json& bundle) const;
    QCoro::Task<> learnSeal(QString account, Json bundle, std::optional<PeerPq> key);
    QCoro::Task<> setSeal(QString account, PeerSealInfo info);

private:
    QCoro::Task<> saveVerified();
    QCoro::Task<> clearVerifiedForPq(QString account);

    const PeerContext& m_context;
    std::map<QString, QString> m_idKeys;
    std::map<QString, QString> m_signKeys;
    std::map<QString, QString> m_pqSignKeys;
    std::map<QString, PeerPq> m_pqPrekeys;
    std::map<QString, PeerSealInfo> m_seal;
    QSet<QString> m_verified;
    QSet<QString> m_pqPinned;
    QSet<QString> m_downgradeTold;
    QSet<QString> m_signRefusalTold;
    // The layer may go (a wipe) while a task waits: nothing of it is touched then.
    LifeToken m_life;
};

// The JSON object of all sealed-sender infos, as stored.
Json sealInfosJson(const std::map<QString, PeerSealInfo>& infos);

} // namespace velkani
