/*
 * Decides whether an envelope for an account can be sealed, learns the peer's keys when they are
 * not known, and tells peers the sealing keys of this side. sealBlocker is the gate: no value
 * means sealing can go ahead, otherwise it names the reason. When keys are lacking it calls
 * learnSealKeys, which hands a fetched bundle to PeerKeys. m_announced holds the accounts already
 * told and is stored with the build number. Own keys are cached per identity, and the device sets
 * for sb2 and pv3 are saved whenever they change.
 */
#include "app/state/sessions/sealed_routing.h"

#include "app/crypto/identity/velkani_identity.h"
#include "app/crypto/pq/pq_kat.h"
#include "app/crypto/session/pq_prekeys.h"
#include "app/data/secure_store.h"
#include "app/diag/build_identity.h"
#include "app/net/transport/pending.h"
#include "app/state/common/state_log.h"
#include "app/state/common/stored_maps.h"
#include "app/state/sessions/peer_keys.h"
#include "app/util/clock.h"
#include "app/util/json_parse.h"

using namespace Qt::StringLiterals;

namespace velkani {
namespace {

using BundleResult = Pending<std::optional<Json>>;

// Started without being awaited, so the frame must own the function, the account and the result;
// it can outlive fetchWithinLimit. An exception becomes an empty result, since no caller would see
// it.
QCoro::Task<> fetchInto(
    std::function<QCoro::Task<Json>(QString)> fetch, QString account, std::shared_ptr<BundleResult> result)
{
    try {
        auto fetching = fetch(account);
        result->resolve(co_await std::move(fetching));
    } catch (const std::exception&) {
        result->resolve(std::nullopt);
    }
}

QString b64(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toBase64());
}

QByteArray announcement(
    const OwnSealKeys& keys, const std::optional<QString>& device, const std::optional<QString>& handle)
{
    Json ctl { { "op", "sealed" }, { "ik", b64(keys.ik) }, { "ek", b64(keys.ek) },
        { "caps", Json::array({ "sealed", "pv3", "sb2" }) } };
    if (device)
        ctl["dev"] = *device;
    Json payload { { "ctl", std::move(ctl) } };
    if (handle)
        payload["h"] = *handle;
    return QByteArray::fromStdString(payload.dump());
}

Json announcedJson(const QSet<QString>& accounts)
{
    // For accounts x and y the shape is {"b":build,"to":["x","y"]}. The list arrives as JSON text
    // and is parsed so that it nests as an array, not as a string.
    return Json { { "b", kVelkaniBuildNumber }, { "to", parseJsonOrThrow(sortedListText(accounts)) } };
}

// Adds or removes the device in the account's set; whether the set changed.
bool noteCapDevice(std::map<QString, QSet<QString>>& sets, const QString& account, const QString& device, bool on)
{
    QSet<QString>& set = sets[account];
    // Equal means the device is already in the wanted state. Turning off a device of an unknown
    // account reports no change, though the lookup above has added an empty set for it.
    if (on == set.contains(device))
        return false;
    if (on)
        set.insert(device);
    else
        set.remove(device);
    return true;
}

QString deviceSetsText(const std::map<QString, QSet<QString>>& sets)
{
    // Starts as an object so that no accounts give {} and not null.
    Json all = Json::object();
    for (const auto& [peer, devices] : sets)
        all[peer.toStdString()] = parseJsonOrThrow(sortedListText(devices));
    return qstr(all.dump());
}

} // namespace

SealedRouting::SealedRouting(const PeerContext& context, PeerKeys& keys) : m_context(context), m_keys(keys)
{
}

void SealedRouting::restore(const PeerKeyMaps& maps)
{
    // Replaces both maps whole, so it belongs before noteSb2 and notePv3: a later call would drop
    // from memory what they added.
    m_sb2 = maps.sb2Devices;
    m_pv3 = maps.pv3Devices;
}

QCoro::Task<> SealedRouting::loadAnnounced()
{
    const LifeToken::Watch life = m_life.watch();
    auto reading = m_context.settings->readSealAnnounced();
    const std::optional<QString> text = co_await std::move(reading);
    life.check();
    if (!text)
        co_return;
    const Json stored = parseJson(*text);
    // A list saved by another build is ignored, so peers are told again after an update. contains
    // is asked before the const operator[], which must not be used with a missing key.
    if (!stored.is_object() || stored.value("b", Json()) != kVelkaniBuildNumber || !stored.contains("to")
        || !stored["to"].is_array())
        co_return;
    for (const Json& id : stored["to"]) {
        if (id.is_string())
            m_announced.insert(qstr(id.get<std::string>()));
    }
}

QCoro::Task<std::optional<QString>> SealedRouting::sealBlocker(QString account)
{
    if (!m_context.identity() || !m_context.ownAccountId())
        co_return u"no_identity"_s;
    const LifeToken::Watch life = m_life.watch();
    auto kat = PqKat::run();
    const bool passed = (co_await std::move(kat)).passed;
    life.check();
    if (!passed)
        co_return u"pq_selftest"_s;
    // Asked again because the account may have gone during the self-test.
    const std::optional<QString> own = m_context.ownAccountId();
    if (!own)
        co_return u"no_identity"_s;
    // For the own account the keys come from the identity, so no bundle is fetched.
    if (account == *own) {
        auto deriving = ownSealKeys();
        if (!co_await std::move(deriving))
            co_return u"own_keys"_s;
        co_return std::nullopt;
    }
    // learnSealKeys reports nothing itself, so the peer is looked up again afterwards. A fetch
    // that failed or was held back by the spacing also ends as peer_cannot_open.
    if (!sealedPeer(account)) {
        auto learning = learnSealKeys(account);
        co_await std::move(learning);
        life.check();
    }
    if (sealedPeer(account))
        co_return std::nullopt;
    co_return u"peer_cannot_open"_s;
}

QCoro::Task<std::optional<Json>> SealedRouting::fetchWithinLimit(QString account)
{
    // The wait ends with the bundle or at kSealKeyFetchLimit, whichever comes first. The fetch is
    // not cancelled at the limit; its own pointer keeps the result alive until it finishes.
    auto result = std::make_shared<BundleResult>();
    fetchInto(m_context.fetchBundle, account, result);
    const auto limit = Clock::instance().schedule(kSealKeyFetchLimit, [result] { result->resolve(std::nullopt); });
    co_return co_await result->wait();
}

QCoro::Task<> SealedRouting::learnSealKeys(QString account)
{
    const qint64 now = Clock::instance().nowMs();
    if (const auto last = m_sealKeyFetch.find(account);
        last != m_sealKeyFetch.end() && now - last->second < kSealKeySpacingMs)
        co_return;
    // Noted before the fetch, so running and failed fetches count towards the spacing too. With
    // the last fetch at t, a call at t + kSealKeySpacingMs - 1 returns early and one at t +
    // kSealKeySpacingMs fetches again.
    m_sealKeyFetch[account] = now;
    const LifeToken::Watch life = m_life.watch();
    auto fetching = fetchWithinLimit(account);
    const std::optional<Json> bundle = co_await std::move(fetching);
    life.check();
    if (!bundle)
        co_return;
    const auto ik = relay_call::textOf(*bundle, "identity_key");
    // Compared before anything is learned, so a bundle that fails the pin leaves no key of this
    // account in PeerKeys.
    if (m_context.isOfficial(account) && ik != m_context.officialIdentityKey) {
        logState(u"security", u"official_pin_mismatch", Json { { "where", "seal" } });
        co_return;
    }
    if (ik && !m_keys.idKey(account)) {
        auto learningId = m_keys.learnIdKey(account, *ik);
        co_await std::move(learningId);
        life.check();
    }
    auto learningSigning
        = m_keys.learnSigningKey(account, relay_call::textOf(*bundle, "signing_key").value_or(QString()));
    co_await std::move(learningSigning);
    life.check();
    auto learning = m_keys.learnPq(account, *bundle);
    co_await std::move(learning);
}

QCoro::Task<std::optional<OwnSealKeys>> SealedRouting::ownSealKeys()
{
    const VelkaniIdentity* identity = m_context.identity();
    if (!identity)
        co_return std::nullopt;
    if (m_ownKeysOf != identity->identityKey()) {
        m_ownKeys.reset();
        m_ownKeysOf = identity->identityKey();
    }
    if (!m_ownKeys) {
        const LifeToken::Watch life = m_life.watch();
        // Taken before the wait; the identity pointer is not used after it.
        const PublicKey32 ik = identity->identityKey();
        auto deriving = PqPrekey::keyPair(*identity, 2);
        const std::optional<PqKeyPair> pair = co_await std::move(deriving);
        life.check();
        // During the wait, resetSealCaches or a call under a new identity changes m_ownKeysOf. The
        // derived pair then belongs to the earlier identity and is neither cached nor returned.
        if (!pair || m_ownKeysOf != ik)
            co_return std::nullopt;
        m_ownKeys = OwnSealKeys { pair->publicKey(), QByteArray(reinterpret_cast<const char*>(ik.data()), 32) };
    }
    // A named copy: GCC 12 moves the member out for `co_return m_ownKeys;`.
    const std::optional<OwnSealKeys> keys = m_ownKeys;
    co_return keys;
}

QCoro::Task<> SealedRouting::announceSealedTo(QString account)
{
    if (m_announced.contains(account))
        co_return;
    // Entered before the first wait, so a second call for the account returns at once and does not
    // send twice. It is taken out again below when nothing was sent.
    m_announced.insert(account);
    const LifeToken::Watch life = m_life.watch();
    bool sent = false;
    try {
        // A refused account is also taken out of m_announced, so a later call asks again, for
        // instance once the account is no longer blocked.
        const bool refused = !m_context.identity() || account == m_context.ownAccountId()
            || (isBlocked && isBlocked(account)) || !sendAnnouncement;
        if (!refused) {
            auto kat = PqKat::run();
            const bool passed = (co_await std::move(kat)).passed;
            std::optional<OwnSealKeys> keys;
            if (passed) {
                auto own = ownSealKeys();
                keys = co_await std::move(own);
            }
            // gone() is asked inside the try, and check() only after it, so that the end of the
            // layer is raised there and not taken for a failed send by the handler.
            if (keys && !life.gone()) {
                const QByteArray payload
                    = announcement(*keys, m_context.ownDeviceId(), ownHandle ? ownHandle() : std::nullopt);
                auto sending = sendAnnouncement(account, payload);
                sent = co_await std::move(sending);
            }
        }
    } catch (const std::exception&) {
        sent = false;
    }
    life.check();
    if (!sent) {
        m_announced.remove(account);
        co_return;
    }
    co_await saveQuietly(m_context.settings->saveSealAnnounced(qstr(announcedJson(m_announced).dump())));
}

QCoro::Task<> SealedRouting::noteSb2(QString account, QString device, bool on)
{
    // A repeated notice changes nothing and is neither saved nor logged. A real change is in
    // memory before the save begins.
    if (!noteCapDevice(m_sb2, account, device, on))
        co_return;
    co_await saveQuietly(m_context.settings->saveSb2Devs(deviceSetsText(m_sb2)));
    logState(u"crypto", on ? u"sb2_peer" : u"sb2_peer_off", Json { { "peer", account } });
}

QCoro::Task<> SealedRouting::notePv3(QString account, QString device, bool on)
{
    // Kept apart from sb2 in its own map and setting, so a device can have either capability
    // without the other.
    if (!noteCapDevice(m_pv3, account, device, on))
        co_return;
    co_await saveQuietly(m_context.settings->savePv3Devs(deviceSetsText(m_pv3)));
    logState(u"push", on ? u"pv3_peer" : u"pv3_peer_off", Json { { "peer", account } });
}

bool SealedRouting::sealedPeer(const QString& account) const
{
    const auto info = m_keys.sealInfo(account);
    return info && info->canSeal();
}

void SealedRouting::resetSealCaches()
{
    // Clearing m_ownKeysOf as well makes a derivation still running in ownSealKeys drop its
    // result. The device sets, the fetch times and the stored announcement list are not touched
    // here.
    m_ownKeys.reset();
    m_ownKeysOf.reset();
    m_announced.clear();
    m_sealedOut.clear();
    m_sealedFrom.clear();
}

} // namespace velkani
