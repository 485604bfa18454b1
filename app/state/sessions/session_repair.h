#pragma once

// The moves that bring two devices' sessions back into step after a failed
// decryption: a rekey request to the failing device, a fresh start of a
// whole-account session, the own device list sent to the peer, the answer
// to a peer's rekey request and to its device list, and the one withdrawal
// per run of the own post-quantum prekey. Each move paces itself on the
// injected clock with maps that live for one run; failures are swallowed
// (the recorded times still pace the next try). Main thread only.

#include "app/state/common/life_token.h"
#include "app/state/sessions/peer_context.h"

#include <map>

namespace velkani {

class PeerDevices;
class PeerKeys;
class PeerSessions;

// What the moves need of the rest of the state; an unset port does nothing.
struct RepairPorts {
    // Whether the relay channel exists.
    std::function<bool()> channelReady;
    // A control message to the account's conversation on the send road.
    std::function<QCoro::Task<>(QString account, Json ctl)> sendControl;
    // A ciphertext on the relay channel, wake class "none".
    std::function<void(QString account, QString ciphertext, std::optional<QString> device)> sendCiphertext;
    std::function<QCoro::Task<>(QString peer)> sendDeviceList;
    // Marks the own profile picture undelivered to the peer and sends the
    // profile again when there is one to send.
    std::function<QCoro::Task<>(QString peer)> resendProfile;
    // Sends the peer's undelivered messages again, with no minimum age.
    std::function<QCoro::Task<>(QString peer)> redriveUndelivered;
    std::function<QCoro::Task<std::optional<QString>>()> relayToken;
    std::function<QString()> relayUrl;
    // Tells the screens after a device list was taken.
    std::function<void()> changed;
};

class SessionRepair {
public:
    static constexpr qint64 kNewSessionQuietMs = 6000;
    static constexpr qint64 kRekeySpacingMs = 20000;
    static constexpr int kRekeyTries = 5;
    static constexpr qint64 kReinitSpacingMs = 15000;
    static constexpr qint64 kDevlistSpacingMs = 60000;

    SessionRepair(const PeerContext& context, PeerKeys& keys, PeerDevices& devices, PeerSessions& sessions);

    RepairPorts ports;

    // What the inbound road does after a failed decryption: a device's
    // envelope asks that device to rekey; a whole-account one nudges with
    // the own device list and starts the session afresh.
    QCoro::Task<> afterDecryptFailure(QString from, std::optional<QString> sdev);

    QCoro::Task<> maybeRekey(QString from, QString sdev);
    QCoro::Task<> maybeReinitLegacy(QString from);
    QCoro::Task<> maybeNudgeDevlist(QString from);
    // Op "rekey" from the peer for its device `device`.
    QCoro::Task<> reinitDevice(QString peer, QString device);
    // Op "rekey" {dev, sdev}: a request for another device is ignored; the
    // peer's undelivered messages are sent again once the session is new.
    QCoro::Task<> answerRekey(QString peer, Json ctl);
    // Op "rekey_ping".
    QCoro::Task<> answerRekeyPing(QString peer);
    // Op "devlist".
    QCoro::Task<> applyDevlist(QString peer, Json ctl);
    // At most once per run, whatever the outcome.
    QCoro::Task<> depublishPqPrekey();

    // A decryption from the device session `name` succeeded.
    void clearRekeyTries(const QString& name) { m_rekeyTries.erase(name); }
    std::optional<int> rekeyTries(const QString& name) const;
    // At each relay join: every peer device is asked and started afresh
    // again, so a rekey that gave up in this run is retried.
    void forgetRetries();

private:
    bool channelReady() const { return ports.channelReady && ports.channelReady(); }
    // Whether `last` is set and less than `spacing` before now; records now otherwise.
    static bool paced(std::map<QString, qint64>& last, const QString& key, qint64 spacing);
    // Moves the current session of `name` to its "#prev" place, so a fresh
    // one starts while late messages of the old one still open.
    QCoro::Task<> retire(QString name);

    const PeerContext& m_context;
    PeerKeys& m_keys;
    PeerDevices& m_devices;
    PeerSessions& m_sessions;
    std::map<QString, qint64> m_rekeySent;
    std::map<QString, int> m_rekeyTries;
    std::map<QString, qint64> m_legacyReinit;
    std::map<QString, qint64> m_deviceReinit;
    std::map<QString, qint64> m_devlistNudge;
    std::map<QString, qint64> m_devlistAnswer;
    bool m_pqWithdrawn = false;
    // Coroutines that resume after the layer went (a wipe, a restart) stop.
    LifeToken m_life;
};

} // namespace velkani
