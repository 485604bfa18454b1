#pragma once

// This installation as one of the account's devices: its seed, id and signed
// record at the relay, the device token the relay hands back, the account's
// device list and the device-list message that tells linked contacts which
// devices to encrypt for.
//
// The device id is base64url (no padding) of the first 9 bytes of SHA-256
// over the Ed25519 device public key made from the 32-byte stored seed: 12
// characters. The record is the identity's signature over
// "velkani.device.v1|" id "|" public key (base64) "|" label; the proof is the
// device key's signature over "velkani.device-auth.v1|" account id (lower
// case) "|" id "|" Unix seconds. Main thread only.

#include "app/crypto/primitives/curve25519.h"
#include "app/models/conversation.h"
#include "app/net/transport/pending.h"
#include "app/state/account/account_hooks.h"
#include "app/util/json.h"

#include <QStringList>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>
#include <vector>

namespace velkani {

class SecureStore;
class VelkaniIdentity;

// What the device family needs of the connection and the send road.
struct DeviceHooks {
    // A live channel object exists (joined or not).
    std::function<bool()> hasChannel;
    std::function<void(const QString&)> setChannelDeviceId;
    // The conversations in list order; empty while they are not loaded.
    std::function<QList<Conversation>()> conversations;
    std::function<bool(const QString& accountId)> isBlocked;
    // Sends one control message into a conversation.
    std::function<QCoro::Task<>(Conversation, Json)> sendControl;
};

class OwnDevices {
public:
    static constexpr int kSeedBytes = 32;

    OwnDevices(std::shared_ptr<SecureStore> store, AccountHooks account, DeviceHooks devices);
    ~OwnDevices();
    // The state shut down: work waiting for the relay ends at its next step.
    void stop() { m_alive.reset(); }

    // The device id, making and saving the seed on first use; gives the seed
    // to the state's identities. The current id (maybe none) on a failure.
    QCoro::Task<std::optional<QString>> ensureDeviceId();
    // Forgets this device's id, seed, record and the account's device list
    // (identity wipe); the stored values are the wipe's.
    // A registration of the forgotten identity still running stores nothing
    // more, and its waiters go on.
    void forget();
    // Forgets what belonged to the account: the registered mark, the
    // device list and its signature (an account restore onto this device).
    void forgetAccountDevices();
    // Registers the signed record once per run, then fetches the list; a
    // call while a registration runs waits for that one's answer instead of
    // posting again. Never fails.
    QCoro::Task<> ensureDeviceRecord();
    // Completes once no registration waits for the relay's answer: what
    // replaces or removes this device's record (the wipe, "Not me") waits
    // for it, or the late answer of the registration would undo its work.
    QCoro::Task<> registrationSettled();
    // Fetches the device list; tells every linked contact when its set of ids
    // changed. Failures are logged only.
    QCoro::Task<> refreshDevices();
    // None on success, else the sentence to show; the list is fetched again
    // after a revoke (and told to the contacts when it changed).
    QCoro::Task<std::optional<QString>> revokeDevice(QString deviceId);
    // The identity wipe's revoke of this device: only the relay's answer is
    // waited for, failures are logged. The list is neither fetched again nor
    // told to the contacts: the wipe forgets it a moment later, and each send
    // may wait on a contact's key fetch, so the wipe would hang on the
    // network. The account's other devices tell the new list at their next
    // refresh.
    QCoro::Task<> revokeThisDevice();
    // The stored device token, registering first when there is none.
    QCoro::Task<std::optional<QString>> deviceToken();
    // Sends the device list to the contact linked to `toPeer`, or to every
    // linked contact; never to a blocked account.
    QCoro::Task<> broadcastDeviceList(std::optional<QString> toPeer = std::nullopt);

    const std::optional<QString>& deviceId() const { return m_deviceId; }
    bool registered() const { return m_registered; }
    const std::vector<Json>& devices() const { return m_devices; }
    // The sorted ids joined with ",", as last sent; empty at start.
    const QString& deviceListSig() const { return m_deviceListSig; }
    // Devices the relay signed out when this one registered.
    const QStringList& replacedDevices() const { return m_replacedDevices; }

    static QString deviceIdOf(const PublicKey32& devicePub);
    static QString labelFor(bool linked);
    // The first conversation whose contact is linked to `accountId`.
    static std::optional<Conversation> findConnected(
        const QList<Conversation>& conversations, const QString& accountId);

private:
    // The relay's revoke; none on success, else the sentence to show.
    QCoro::Task<std::optional<QString>> revokeAtRelay(QString deviceId);
    QCoro::Task<Secret<32>> readOrMakeSeed();
    QCoro::Task<> registerRecord();
    // This device's signed prekey and the identity's signature over it; the
    // signature is none when only it failed, both none without a key.
    std::pair<std::optional<QString>, std::optional<QString>> signedPrekey(
        const VelkaniIdentity& identity, const QString& deviceId) const;
    Json deviceListMessage(const Json& entries) const;

    std::shared_ptr<SecureStore> m_store;
    AccountHooks m_account;
    DeviceHooks m_hooks;
    std::optional<QString> m_deviceId;
    // The stored seed once read, for identities made without it.
    std::optional<Secret<32>> m_seed;
    bool m_registered = false;
    bool m_registering = false;
    std::vector<std::shared_ptr<Pending<Done>>> m_waiting;
    std::vector<Json> m_devices;
    QString m_deviceListSig;
    QStringList m_replacedDevices;
    // Expires with this object or at stop(): a registration or refresh still
    // waiting for the relay ends at its next step.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace velkani
