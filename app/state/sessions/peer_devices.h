#pragma once

// Each peer's devices as its key bundle lists them: the device list, every
// device's signed prekey (judged against the peer's pinned signing key) and
// the devices that ever signed, all stored; the bundle fetch paced to one
// per 15 s per peer; the peers the relay says are gone; starting an account
// session from the bundle; and the choice of which side upgrades a classic
// session to a post-quantum one. Main thread only.

#include "app/crypto/session/ratchet_session.h"
#include "app/state/common/life_token.h"
#include "app/state/sessions/peer_context.h"

#include <QSet>

#include <map>
#include <memory>
#include <vector>

namespace velkani {

class PeerKeys;

struct PeerDevice {
    QString id;
    std::optional<QString> pub; // the account's identity key, when the bundle had one
    QString spk;
};

class PeerDevices {
public:
    static constexpr qint64 kBundleSpacingMs = 15000;

    PeerDevices(const PeerContext& context, PeerKeys& keys);

    // Forgets the outbox redrive's tries for the account's undelivered
    // messages; the number forgotten. Unset forgets nothing.
    std::function<int(const QString& account)> resetRedriveTries;
    // Takes the account out of the redrive's set of peers refreshed as stale.
    std::function<void(const QString& account)> forgetStaleRefresh;

    QCoro::Task<> load();

    std::vector<PeerDevice> devicesOf(const QString& account) const;
    // The device id to signed prekey map, none when the account has none.
    std::optional<std::map<QString, QString>> spksOf(const QString& account) const;
    bool isGone(const QString& account) const { return m_gone.contains(account); }
    // At each relay join.
    void forgetGone() { m_gone.clear(); }

    // Refreshes the device list from the bundle; true when it changed.
    QCoro::Task<bool> ensureBundles(QString account);
    // Whether the device's signed prekey may be used.
    QCoro::Task<bool> adoptDeviceSpk(QString account, QString device, QString spk, std::optional<QString> signature);
    // Whether the device, or every known device of the account, is in the
    // account's set of the capability map.
    bool capDevsOk(
        const std::map<QString, QSet<QString>>& map, const QString& account, const std::optional<QString>& device);
    // A new account session from the bundle, or none.
    QCoro::Task<std::optional<RatchetSession>> initiateAccountSession(QString account, bool upgrade = false);
    // Whether this side should now replace the classic session `name`.
    QCoro::Task<bool> pqUpgradeDue(
        QString name, QString account, bool sessionIsPostQuantum, std::optional<QString> theirDevice = std::nullopt);
    int resetRedriveBudget(const QString& account);

    // What a peer's "devlist" control changed.
    struct DevlistApplied {
        bool idsChanged = false;
        size_t listed = 0;
        size_t spks = 0;
    };
    // Takes the device list a peer sent as its own: every signed prekey is
    // judged as in a bundle and a refused device leaves the list.
    QCoro::Task<DevlistApplied> applyDevlist(QString account, Json ctl);

private:
    QCoro::Task<> storeLists();
    QCoro::Task<> storeSpks();
    QCoro::Task<> storeSigned();

    const PeerContext& m_context;
    PeerKeys& m_keys;
    std::map<QString, std::vector<PeerDevice>> m_lists;
    std::map<QString, std::map<QString, QString>> m_spks;
    std::map<QString, QSet<QString>> m_signed;
    std::map<QString, qint64> m_lastFetch;
    QSet<QString> m_gone;
    QSet<QString> m_upgradeTried;
    // The layer may go (a wipe) while the relay answers: nothing of it is touched then.
    LifeToken m_life;
};

} // namespace velkani
