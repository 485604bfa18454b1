/*
 * Registers this installation at the relay and keeps the account's device list in step with the
 * contacts. Registration runs from the stored seed to a key pair, an id, two signatures and one
 * relay call; success leads to a list fetch, and a changed list is sent out as a control message.
 * Everything here is a coroutine on one thread, so members can change at each co_await. The
 * long-running steps therefore hold a weak_ptr to m_alive and end once it has expired, which
 * forget() and stop() bring about.
 */
#include "app/state/account/own_devices.h"

#include "app/crypto/identity/velkani_identity.h"
#include "app/crypto/primitives/bytes.h"
#include "app/crypto/primitives/digest.h"
#include "app/crypto/primitives/encoding.h"
#include "app/crypto/primitives/random.h"
#include "app/crypto/session/pq_prekeys.h"
#include "app/data/secure_store.h"
#include "app/diag/event_log.h"
#include "app/net/relay/relay_api.h"
#include "app/net/relay/relay_exception.h"
#include "app/state/account/security_texts.h"
#include "app/state/common/state_log.h"
#include "app/util/clock.h"
#include "app/util/platform_constants.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

// Nine bytes are 72 bits, which is twelve base64 characters of 6 bits with nothing left over.
// Contacts and the relay know devices by this id, so another length would give every installation
// a new one.
constexpr int kDeviceIdHashBytes = 9;

// A missing key and a value that is not a string both give an empty string, so callers test
// isEmpty() and need no type check of their own.
QString textOf(const Json& object, const char* key)
{
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? qstr(it->get<std::string>()) : QString();
}

} // namespace

OwnDevices::OwnDevices(std::shared_ptr<SecureStore> store, AccountHooks account, DeviceHooks devices)
    : m_store(std::move(store)), m_account(std::move(account)), m_hooks(std::move(devices))
{
}

OwnDevices::~OwnDevices() = default;

QString OwnDevices::deviceIdOf(const PublicKey32& devicePub)
{
    const auto hash = sha256(devicePub);
    return base64Url(ByteView(hash.data(), kDeviceIdHashBytes), Padding::Omit);
}

// The label is part of the text the identity signs in registerRecord() and is also sent beside
// that signature, so both must come from the same call with the same flag.
QString OwnDevices::labelFor(bool linked)
{
    const QString label = platform::kDeviceLabel.toString();
    return linked ? label + u" (linked)"_s : label;
}

// A contact with no account id compares unequal to every string, the empty one included, so
// unlinked conversations are passed over.
std::optional<Conversation> OwnDevices::findConnected(
    const QList<Conversation>& conversations, const QString& accountId)
{
    for (const Conversation& conversation : conversations) {
        if (conversation.contact().accountId() == accountId)
            return conversation;
    }
    return std::nullopt;
}

// Returns the stored seed, or makes and saves a new one when there is none or when the stored text
// does not decode to 32 bytes. A stored value of 16 bytes, for example, is replaced, and with it
// the device key and the id change.
QCoro::Task<Secret<32>> OwnDevices::readOrMakeSeed()
{
    const std::weak_ptr<bool> alive = m_alive;
    // The local copy keeps the store alive across the waits below, even if this object goes away
    // meanwhile.
    const std::shared_ptr<SecureStore> store = m_store;
    const std::optional<QString> stored = co_await store->readDeviceSeed();
    QByteArray bytes = stored ? QByteArray::fromBase64(stored->toLatin1()) : QByteArray();
    if (bytes.size() != kSeedBytes) {
        bytes = randomBytes(kSeedBytes);
        // Saved before it is used: a failing save throws from here, so no id is derived from a
        // seed that would be gone at the next start.
        co_await store->saveDeviceSeed(QString::fromLatin1(bytes.toBase64()));
    }
    Secret<32> seed(std::span<const std::uint8_t, 32>(reinterpret_cast<const std::uint8_t*>(bytes.constData()), 32));
    // Wipes the plain buffer once the Secret has been built from it; the order matters, since the
    // constructor reads these bytes.
    secureZero(bytes.data(), size_t(bytes.size()));
    // A wipe during the waits has cleared m_seed, and the old seed must not come back through this
    // late step.
    if (!alive.expired())
        m_seed = seed.clone();
    co_return seed;
}

QCoro::Task<std::optional<QString>> OwnDevices::ensureDeviceId()
{
    const std::weak_ptr<bool> alive = m_alive;
    try {
        const Secret<32> seed = co_await readOrMakeSeed();
        if (alive.expired())
            co_return std::nullopt;
        // The live identity gets the seed even when the id is already known. registerRecord()
        // relies on this when it calls here just before signedPrekey().
        if (VelkaniIdentity* identity = m_account.identity())
            identity->setDeviceSeed(seed.clone());
        if (!m_deviceId)
            m_deviceId = deviceIdOf(Ed25519KeyPair::fromSeed(seed.clone()).publicKey());
    } catch (const std::exception& error) {
        EventLog::instance().logError(u"device_id_fail", error);
    }
    if (alive.expired())
        co_return std::nullopt;
    // A copy: GCC 12 would move the member out of a plain `co_return m_deviceId;`.
    const std::optional<QString> id = m_deviceId;
    co_return id;
}

// Yields the prekey in base64 and the identity's signature over a message made of device id and
// prekey. The two steps fail separately: no key gives an empty pair, while a failed signature
// still hands back the key.
std::pair<std::optional<QString>, std::optional<QString>> OwnDevices::signedPrekey(
    const VelkaniIdentity& identity, const QString& deviceId) const
{
    std::optional<QString> key;
    try {
        // The device's prekey comes from the device seed, which an identity
        // made elsewhere may not carry yet.
        std::optional<VelkaniIdentity> seeded;
        // The passed identity is const, so the seed goes into a second one built from the same
        // mnemonic. It serves for the key alone; the signature below is made with the identity
        // passed in.
        if (!identity.deviceSeed() && m_seed) {
            seeded.emplace(VelkaniIdentity::fromMnemonic(identity.mnemonic()));
            seeded->setDeviceSeed(m_seed->clone());
        }
        key = base64((seeded ? *seeded : identity).deviceSignedPreKeyPub());
    } catch (const std::exception&) {
        return {};
    }
    try {
        return { key, base64(bytesOf(identity.sign(bytesOf(DeviceSpk::message(deviceId, *key))))) };
    } catch (const std::exception&) {
        return { key, std::nullopt };
    }
}

// Lets one registration run at a time: the first caller does the work, later ones queue in
// registrationSettled(). Waiting callers return without learning the outcome, so they have to look
// at registered() or the stored token.
QCoro::Task<> OwnDevices::ensureDeviceRecord()
{
    if (m_registered)
        co_return;
    if (m_registering) {
        co_await registrationSettled();
        co_return;
    }
    const std::weak_ptr<bool> alive = m_alive;
    // Set before the first wait, so a second call made while this one is suspended sees it.
    // registerRecord() catches std::exception itself, which lets the lines after it clear the flag
    // after a failed call too.
    m_registering = true;
    co_await registerRecord();
    // After forget() the flag and the waiters have been dealt with there, and a newer registration
    // may own them by now, so this run must not touch either.
    if (alive.expired())
        co_return;
    m_registering = false;
    // The list is emptied before anyone is resolved, so a waiter that queues again while being
    // resumed lands in the new list and does not disturb this loop.
    for (const auto& waiting : std::exchange(m_waiting, {}))
        waiting->resolve(Done {});
    // Only the record's answer could undo what a waiter does: the list that
    // follows is read and told to the contacts without holding them up (each
    // send may wait on a contact's key fetch).
    if (m_registered)
        co_await refreshDevices();
}

QCoro::Task<> OwnDevices::registrationSettled()
{
    if (!m_registering)
        co_return;
    // Shared between the queue and this coroutine, so the object outlives the emptying of
    // m_waiting while the wait is finishing.
    auto waiting = std::make_shared<Pending<Done>>();
    m_waiting.push_back(waiting);
    co_await waiting->wait();
}

// Builds and posts the signed record, then keeps the relay's answer. Each early return leaves
// m_registered false, so a later ensureDeviceRecord() tries again. Two keys sign here: the
// identity vouches for the device's id, key and label, and the device key proves itself for one
// account and time.
QCoro::Task<> OwnDevices::registerRecord()
{
    if (!m_account.identity()) {
        logState(u"device", u"register_skip", Json { { "why", "no_identity" } });
        co_return;
    }
    const std::weak_ptr<bool> alive = m_alive;
    const std::shared_ptr<SecureStore> store = m_store;
    try {
        const Secret<32> seed = co_await readOrMakeSeed();
        if (alive.expired())
            co_return;
        const Ed25519KeyPair pair = Ed25519KeyPair::fromSeed(seed.clone());
        const QString devicePub = base64(pair.publicKey());
        const QString deviceId = deviceIdOf(pair.publicKey());
        // Set ahead of the relay call, so the channel and the device-list message can name this
        // device even if the registration fails.
        m_deviceId = deviceId;
        if (m_hooks.hasChannel())
            m_hooks.setChannelDeviceId(deviceId);

        const bool linked = co_await store->readLinkedDevice();
        if (alive.expired())
            co_return;
        const QString label = labelFor(linked);
        // Fetched after the wait, not before it, because the identity may have been replaced or
        // removed while the store was read. The same holds for the second fetch below.
        const VelkaniIdentity* identity = m_account.identity();
        if (!identity)
            co_return;
        const QString recordSig = base64(bytesOf(
            identity->sign(bytesOf(utf8(u"velkani.device.v1|"_s + deviceId + u'|' + devicePub + u'|' + label)))));

        const std::optional<QString> token = co_await store->readToken();
        if (alive.expired())
            co_return;
        if (!token || token->isEmpty()) {
            logState(u"device", u"register_skip", Json { { "why", "no_token" } });
            co_return;
        }
        // The id is known already; this call is for its other effect, giving the device seed to
        // the current identity so that signedPrekey() can derive the prekey from it.
        co_await ensureDeviceId();
        if (alive.expired())
            co_return;
        identity = m_account.identity();
        if (!identity)
            co_return;
        const auto prekey = signedPrekey(*identity, deviceId);

        // Whole seconds, rounded down: 1700000000999 ms becomes 1700000000. The same value goes
        // into the signed proof and into the request, so it is read once.
        const qint64 ts = Clock::instance().nowMs() / 1000;
        const std::optional<QString> storedAccount = co_await store->readAccountId();
        if (alive.expired())
            co_return;
        // The stored account id wins over the one in memory; with neither, the proof is made over
        // an empty account part.
        const QString accountId = storedAccount.value_or(m_account.accountId().value_or(QString()));
        const QString proof = base64(pair.sign(bytesOf(
            utf8(u"velkani.device-auth.v1|"_s + accountId.toLower() + u'|' + deviceId + u'|' + QString::number(ts)))));

        const RelayApi api(m_account.relayUrl());
        auto call = api.registerDevice(*token,
            DeviceRegistration {
                deviceId, proof, devicePub, ts, !linked, label, recordSig, prekey.first, prekey.second });
        const Json answer = co_await std::move(call);
        // A wipe meanwhile: the token of a forgotten identity is not kept.
        if (alive.expired())
            co_return;

        const QString deviceToken = textOf(answer, "device_token");
        // An answer without a token leaves the stored one as it is and still counts as registered.
        if (!deviceToken.isEmpty()) {
            co_await store->saveDeviceToken(deviceToken);
            logState(u"device", u"device_token");
        }
        if (alive.expired())
            co_return;
        // Comes after the save, so a token that could not be stored leaves the device unregistered
        // and the next call asks the relay again.
        m_registered = true;
        logState(u"device", u"registered", Json { { "id", deviceId } });

        const auto replaced = answer.find("replaced");
        // An absent or empty array keeps the list from an earlier registration; a filled one
        // replaces it.
        if (replaced != answer.end() && replaced->is_array() && !replaced->empty()) {
            m_replacedDevices.clear();
            Json ids = Json::array();
            for (const Json& entry : *replaced) {
                if (!entry.is_string())
                    continue;
                const QString id = qstr(entry.get<std::string>());
                m_replacedDevices.append(id);
                // The log gets the first 6 of an id's characters, while m_replacedDevices keeps
                // the full id.
                ids.push_back(id.isEmpty() ? u"—"_s : id.left(6));
            }
            logState(u"device", u"replaced", Json { { "n", m_replacedDevices.size() }, { "ids", ids } });
        }
    } catch (const std::exception& error) {
        EventLog::instance().logError(u"device_register_fail", error);
    }
}

// Fetches the list, replaces m_devices as a whole and starts a broadcast if the set of ids is new.
// A failed call leaves the previous list and signature untouched.
QCoro::Task<> OwnDevices::refreshDevices()
{
    const std::weak_ptr<bool> alive = m_alive;
    const std::shared_ptr<SecureStore> store = m_store;
    try {
        const std::optional<QString> token = co_await store->readToken();
        if (alive.expired() || !token || token->isEmpty())
            co_return;
        const RelayApi api(m_account.relayUrl());
        auto call = api.listDevices(*token);
        const Json answer = co_await std::move(call);
        if (alive.expired())
            co_return;
        // Collected in a local first, so m_devices changes in one step. An answer without a
        // "devices" array ends as an empty list, not as an error.
        std::vector<Json> devices;
        qint64 withSpk = 0;
        if (const auto it = answer.find("devices"); it != answer.end() && it->is_array()) {
            for (const Json& entry : *it) {
                if (!entry.is_object())
                    continue;
                withSpk += entry.contains("spk") ? 1 : 0;
                devices.push_back(entry);
            }
        }
        m_devices = std::move(devices);
        logState(u"device", u"devices_reg", Json { { "n", m_devices.size() }, { "spks", withSpk } });
        m_account.notify();

        QStringList ids;
        for (const Json& entry : m_devices)
            ids.append(textOf(entry, "device_id"));
        // Sorting makes the signature independent of the relay's order: "b", "a" and "a", "b" both
        // give "a,b". It covers ids alone, so a changed prekey on a known device starts no
        // broadcast.
        ids.sort();
        const QString sig = ids.join(u',');
        if (sig != m_deviceListSig) {
            // Stored before the sends, which may take long, so another refresh during them finds
            // the same signature and does not send the list a second time.
            m_deviceListSig = sig;
            co_await broadcastDeviceList();
        }
    } catch (const std::exception& error) {
        EventLog::instance().logError(u"devices_refresh_fail", error);
    }
}

// The order matters. Replacing m_alive first expires the token of whatever is running; the flag is
// cleared before the waiters resume, so one of them may start a fresh registration. The
// interrupted run returns without resolving its waiters, so it has to happen here.
void OwnDevices::forget()
{
    m_alive = std::make_shared<bool>(true);
    m_registering = false;
    for (const auto& waiting : std::exchange(m_waiting, {}))
        waiting->resolve(Done {});
    m_deviceId.reset();
    m_seed.reset();
    m_registered = false;
    m_devices.clear();
    m_deviceListSig.clear();
    m_replacedDevices.clear();
}

// The seed, the device id and m_alive stay, so the next registration enters the same device under
// the new account. With the signature empty, the first list with an id in it counts as changed and
// is sent out.
void OwnDevices::forgetAccountDevices()
{
    m_registered = false;
    m_devices.clear();
    m_deviceListSig.clear();
}

QCoro::Task<std::optional<QString>> OwnDevices::revokeDevice(QString deviceId)
{
    auto revoking = revokeAtRelay(std::move(deviceId));
    const std::optional<QString> sentence = co_await std::move(revoking);
    if (!sentence)
        co_await refreshDevices();
    co_return sentence;
}

QCoro::Task<> OwnDevices::revokeThisDevice()
{
    if (!m_deviceId)
        co_return;
    // The id is passed by value, so a forget() that clears m_deviceId during the request does not
    // affect it.
    auto revoking = revokeAtRelay(*m_deviceId);
    co_await std::move(revoking);
}

QCoro::Task<std::optional<QString>> OwnDevices::revokeAtRelay(QString deviceId)
{
    const std::optional<QString> token = co_await m_store->readToken();
    if (!token || token->isEmpty())
        co_return u"This device holds no account session, so the relay cannot be asked."_s;
    try {
        std::optional<QString> deviceToken;
        // For this device the stored token is read directly: deviceToken() registers when there is
        // none, which would put back the very record being removed. Another device's revoke may
        // register first to obtain one.
        if (m_deviceId && deviceId == *m_deviceId)
            deviceToken = co_await m_store->readDeviceToken();
        else
            deviceToken = co_await this->deviceToken();
        const RelayApi api(m_account.relayUrl());
        auto call = api.revokeDevice(*token, deviceId, deviceToken.value_or(QString()));
        co_await std::move(call);
        logState(u"device", u"revoked", Json { { "id", deviceId } });
        // Compared again because m_deviceId may have changed during the waits. Clearing the mark
        // lets a later ensureDeviceRecord() register anew.
        if (m_deviceId && deviceId == *m_deviceId)
            m_registered = false;
        co_return std::nullopt;
    } catch (const RelayException& error) {
        EventLog::instance().logError(u"device_revoke_fail", error.message());
        co_return accountControlSentence(error).value_or(
            u"The relay did not remove the device ("_s + error.message() + u")."_s);
    } catch (const std::exception& error) {
        EventLog::instance().logError(u"device_revoke_fail", error);
        co_return u"The device was not revoked: the relay could not be reached. Try again when you are online."_s;
    }
}

QCoro::Task<std::optional<QString>> OwnDevices::deviceToken()
{
    std::optional<QString> token = co_await m_store->readDeviceToken();
    if (!token || token->isEmpty()) {
        // The token arrives with a registration's answer, so the mark is dropped to make
        // ensureDeviceRecord() post again instead of returning at once. If one is already running,
        // the call waits for that and the store is read afterwards.
        m_registered = false;
        co_await ensureDeviceRecord();
        token = co_await m_store->readDeviceToken();
    }
    if (!token || token->isEmpty())
        co_return std::nullopt;
    co_return token;
}

// Without a device id the message carries the list alone. The sender's prekey and its signature
// are added separately, so a failed signature still leaves "spk" in place.
Json OwnDevices::deviceListMessage(const Json& entries) const
{
    Json message { { "op", "devlist" }, { "devices", entries } };
    if (!m_deviceId)
        return message;
    message["sdev"] = *m_deviceId;
    if (const VelkaniIdentity* identity = m_account.relayIdentity()) {
        auto [spk, spkSig] = signedPrekey(*identity, *m_deviceId);
        if (spk)
            message["spk"] = *spk;
        if (spkSig)
            message["spk_sig"] = *spkSig;
    }
    return message;
}

QCoro::Task<> OwnDevices::broadcastDeviceList(std::optional<QString> toPeer)
{
    if (!m_hooks.hasChannel() || m_devices.empty())
        co_return;
    Json entries = Json::array();
    for (const Json& device : m_devices) {
        const QString id = textOf(device, "device_id");
        const QString pub = textOf(device, "device_pub");
        // An entry lacking its id or its key is left out. If that removes them all, nothing is
        // sent, so contacts do not receive an empty list.
        if (id.isEmpty() || pub.isEmpty())
            continue;
        Json entry { { "id", id }, { "pub", pub }, { "primary", device.value("is_primary", Json(false)) == true } };
        // Copied just as the relay gave them, and left out when absent.
        for (const char* key : { "spk", "spk_sig" }) {
            if (device.contains(key))
                entry[key] = device[key];
        }
        entries.push_back(std::move(entry));
    }
    if (entries.empty())
        co_return;

    const QList<Conversation> conversations = m_hooks.conversations();
    // A separate list, so the loop of sends does not depend on the live conversations, which may
    // change between two waits.
    QList<Conversation> targets;
    if (toPeer) {
        if (auto linked = findConnected(conversations, *toPeer))
            targets.append(*linked);
    } else {
        for (const Conversation& conversation : conversations) {
            if (conversation.contact().accountId())
                targets.append(conversation);
        }
    }
    // A blocked account learns nothing more about this account's devices.
    targets.removeIf([this](const Conversation& c) { return m_hooks.isBlocked(*c.contact().accountId()); });
    if (targets.isEmpty())
        co_return;

    // Built once, so every target gets the same list even if m_devices is refreshed between two
    // sends.
    const Json message = deviceListMessage(entries);
    const std::weak_ptr<bool> alive = m_alive;
    for (const Conversation& target : targets) {
        if (alive.expired())
            co_return;
        auto send = m_hooks.sendControl(target, message);
        co_await std::move(send);
    }
    logState(u"device", u"devlist_sent",
        Json { { "n", entries.size() }, { "peers", targets.size() }, { "spk", message.contains("spk") } });
}

} // namespace velkani
