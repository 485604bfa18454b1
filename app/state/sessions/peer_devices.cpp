/*
 * Keeps, per account, the device list, each device's prekey and the ids of devices whose prekey
 * signature was verified, in memory and in the settings store. Two sources feed them, the relay's
 * bundle through ensureBundles and a peer's own list through applyDevlist, and both put a prekey
 * through adoptDeviceSpk before it enters the prekey map. load fills the maps from the store, and
 * the store functions write a whole map back. Sessions start from a freshly fetched bundle, not
 * from these maps. After a suspension the life watch is checked before members are touched again.
 */
#include "app/state/sessions/peer_devices.h"

#include "app/crypto/identity/velkani_identity.h"
#include "app/crypto/pq/pq_auth.h"
#include "app/crypto/pq/pq_kat.h"
#include "app/crypto/session/pq_prekeys.h"
#include "app/data/secure_store.h"
#include "app/diag/event_log.h"
#include "app/net/relay/relay_exception.h"
#include "app/state/common/state_log.h"
#include "app/state/sessions/peer_keys.h"
#include "app/util/clock.h"
#include "app/util/json_parse.h"

using namespace Qt::StringLiterals;

namespace velkani {
namespace {

// Leaves "pub" out when there is none, so that load reads it back as none and not as an empty key.
Json deviceJson(const PeerDevice& device)
{
    Json entry { { "id", device.id } };
    if (device.pub)
        entry["pub"] = *device.pub;
    entry["spk"] = device.spk;
    return entry;
}

// Text whose top level is no object counts like no text, and load then leaves that map as it was.
std::optional<Json> parsedObject(const std::optional<QString>& text)
{
    if (!text)
        return std::nullopt;
    Json object = parseJson(*text);
    if (!object.is_object())
        return std::nullopt;
    return object;
}

// Gives a null Json for a missing member, so callers test the type of the result. The contains
// test has to come first, because operator[] on a const object must not be called with a missing
// key.
Json memberOf(const Json& object, const char* key)
{
    return object.is_object() && object.contains(key) ? object[key] : Json();
}

} // namespace

PeerDevices::PeerDevices(const PeerContext& context, PeerKeys& keys) : m_context(context), m_keys(keys)
{
}

// The three texts are read and applied one after the other, so an unusable one does not cost the
// other two. Lists replace what the account had in memory, while prekeys and signed ids are merged
// into it.
QCoro::Task<> PeerDevices::load()
{
    const LifeToken::Watch life = m_life.watch();
    auto readLists = m_context.settings->readPeerDevices();
    const std::optional<QString> listsText = co_await std::move(readLists);
    life.check();
    if (const auto lists = parsedObject(listsText)) {
        for (auto it = lists->begin(); it != lists->end(); ++it) {
            if (!it->is_array())
                continue;
            std::vector<PeerDevice> devices;
            for (const Json& entry : *it) {
                const auto id = relay_call::textOf(entry, "id");
                const auto spk = relay_call::textOf(entry, "spk");
                // An incomplete entry is skipped alone. An account whose entries all fail still
                // gets an empty list, which differs from having no list at all.
                if (id && spk)
                    devices.push_back({ *id, relay_call::textOf(entry, "pub"), *spk });
            }
            m_lists[qstr(it.key())] = std::move(devices);
        }
    }
    auto readSpks = m_context.settings->readPeerDeviceSpk();
    const std::optional<QString> spksText = co_await std::move(readSpks);
    life.check();
    if (const auto spks = parsedObject(spksText)) {
        for (auto it = spks->begin(); it != spks->end(); ++it) {
            if (!it->is_object())
                continue;
            std::map<QString, QString>& map = m_spks[qstr(it.key())];
            for (auto dev = it->begin(); dev != it->end(); ++dev) {
                if (dev->is_string())
                    map[qstr(dev.key())] = qstr(dev->get<std::string>());
            }
        }
    }
    auto readSigned = m_context.settings->readPeerSignedDevices();
    const std::optional<QString> signedText = co_await std::move(readSigned);
    life.check();
    if (const auto signedDevices = parsedObject(signedText)) {
        for (auto it = signedDevices->begin(); it != signedDevices->end(); ++it) {
            if (!it->is_array())
                continue;
            QSet<QString>& set = m_signed[qstr(it.key())];
            for (const Json& id : *it) {
                if (id.is_string())
                    set.insert(qstr(id.get<std::string>()));
            }
        }
    }
}

// Returns a copy, so a caller can keep it across a suspension while m_lists changes.
std::vector<PeerDevice> PeerDevices::devicesOf(const QString& account) const
{
    const auto it = m_lists.find(account);
    return it == m_lists.end() ? std::vector<PeerDevice>() : it->second;
}

std::optional<std::map<QString, QString>> PeerDevices::spksOf(const QString& account) const
{
    const auto it = m_spks.find(account);
    if (it == m_spks.end())
        return std::nullopt;
    return it->second;
}

QCoro::Task<> PeerDevices::storeLists()
{
    Json all = Json::object();
    for (const auto& [account, devices] : m_lists) {
        Json list = Json::array();
        for (const PeerDevice& device : devices)
            list.push_back(deviceJson(device));
        all[account.toStdString()] = std::move(list);
    }
    co_await saveQuietly(m_context.settings->savePeerDevices(qstr(all.dump())));
}

QCoro::Task<> PeerDevices::storeSpks()
{
    Json all = Json::object();
    for (const auto& [account, spks] : m_spks) {
        Json map = Json::object();
        for (const auto& [device, spk] : spks)
            map[device.toStdString()] = spk;
        all[account.toStdString()] = std::move(map);
    }
    co_await saveQuietly(m_context.settings->savePeerDeviceSpk(qstr(all.dump())));
}

QCoro::Task<> PeerDevices::storeSigned()
{
    Json all = Json::object();
    // The sorted text is parsed back so that it nests as an array and not as a quoted string.
    for (const auto& [account, devices] : m_signed)
        all[account.toStdString()] = parseJsonOrThrow(sortedListText(devices));
    co_await saveQuietly(m_context.settings->savePeerSignedDevices(qstr(all.dump())));
}

QCoro::Task<bool> PeerDevices::ensureBundles(QString account)
{
    // An account marked gone is not fetched again until forgetGone empties the set.
    if (m_gone.contains(account))
        co_return false;
    const qint64 now = Clock::instance().nowMs();
    if (const auto last = m_lastFetch.find(account); last != m_lastFetch.end() && now - last->second < kBundleSpacingMs)
        co_return false;
    // The time is noted before the fetch, so calls made while the relay is still answering return
    // at once, and a failed fetch uses up the spacing too. After a fetch at 100000 ms, a call at
    // 114999 is turned away and one at 115000 goes through.
    m_lastFetch[account] = now;
    const LifeToken::Watch life = m_life.watch();
    try {
        auto fetching = m_context.fetchBundle(account);
        const Json bundle = co_await std::move(fetching);
        life.check();
        if (const auto ik = relay_call::textOf(bundle, "identity_key"); ik && !m_keys.idKey(account)) {
            auto learningId = m_keys.learnIdKey(account, *ik);
            co_await std::move(learningId);
            life.check();
        }
        // The signing key has to be learned before the devices are judged, because adoptDeviceSpk
        // reads it from m_keys and not from the bundle.
        auto learningSigning
            = m_keys.learnSigningKey(account, relay_call::textOf(bundle, "signing_key").value_or(QString()));
        co_await std::move(learningSigning);
        life.check();
        auto learning = m_keys.learnPq(account, bundle);
        co_await std::move(learning);
        life.check();

        std::vector<Json> entries;
        if (const Json devices = memberOf(bundle, "devices"); devices.is_array()) {
            for (const Json& entry : devices) {
                if (entry.is_object())
                    entries.push_back(entry);
            }
        }
        // A bundle without device entries leaves the known list alone; it is not read as every
        // device having been dropped.
        if (entries.empty())
            co_return false;
        std::vector<PeerDevice> accepted;
        QSet<QString> refused;
        const std::optional<QString> pub = relay_call::textOf(bundle, "identity_key");
        for (const Json& entry : entries) {
            const auto id = relay_call::textOf(entry, "device_id");
            const auto spk = relay_call::textOf(entry, "spk");
            if (!id || !spk)
                continue;
            auto judging = adoptDeviceSpk(account, *id, *spk, relay_call::textOf(entry, "spk_sig"));
            const bool adopted = co_await std::move(judging);
            life.check();
            if (adopted) {
                m_spks[account][*id] = *spk;
                accepted.push_back({ *id, pub, *spk });
            } else {
                refused.insert(*id);
                // A refusal also removes the prekey stored earlier for the device. The map is
                // searched again here because it may have changed while the judging was suspended.
                if (const auto spks = m_spks.find(account); spks != m_spks.end())
                    spks->second.erase(*id);
            }
        }
        if (accepted.empty())
            co_return false;

        // An entry without a prekey was not judged but still counts as listed, so a known device
        // is not dropped for lacking one. Take A adopted, B without a prekey and C refused, with B
        // and C known: listed is {A, B}, added {A}, dropped {C}, and the new list becomes B, A.
        QSet<QString> listed;
        for (const Json& entry : entries) {
            if (const auto id = relay_call::textOf(entry, "device_id"); id && !refused.contains(*id))
                listed.insert(*id);
        }
        // Nothing suspends between this lookup and storeLists, so the iterator stays valid and the
        // two differences match the list they are applied to.
        const auto known = m_lists.find(account);
        QSet<QString> knownIds;
        if (known != m_lists.end()) {
            for (const PeerDevice& device : known->second)
                knownIds.insert(device.id);
        }
        const QSet<QString> added = listed - knownIds;
        const QSet<QString> dropped = knownIds - listed;
        bool changed = false;
        if (known == m_lists.end()) {
            m_lists[account] = accepted;
            changed = true;
        } else if (!added.isEmpty() || !dropped.isEmpty()) {
            std::vector<PeerDevice> next;
            // Devices that stay keep their old entry and their order, new ones follow. The current
            // prekey of a device is the one in m_spks, not the one in its list entry.
            for (const PeerDevice& device : known->second) {
                if (listed.contains(device.id))
                    next.push_back(device);
            }
            for (const PeerDevice& device : accepted) {
                if (added.contains(device.id))
                    next.push_back(device);
            }
            // An id sent twice, once adopted and once refused, is in accepted but not in listed,
            // so next can come out empty. The old list then stays.
            if (!next.empty()) {
                known->second = std::move(next);
                changed = true;
            }
        }
        if (changed) {
            // Prekeys follow the list. An account with none left loses its map entry, so spksOf
            // answers none and not an empty map.
            if (const auto spks = m_spks.find(account); spks != m_spks.end()) {
                std::erase_if(spks->second, [&listed](const auto& entry) { return !listed.contains(entry.first); });
                if (spks->second.empty())
                    m_spks.erase(spks);
            }
            co_await storeLists();
            life.check();
            logState(u"device", u"peer_devlist_reconciled",
                Json { { "to", account }, { "added", added.size() }, { "dropped", dropped.size() } });
            // Tries counted against the old set of devices say nothing about the new one, so the
            // count starts over.
            resetRedriveBudget(account);
            if (forgetStaleRefresh)
                forgetStaleRefresh(account);
        }
        // Written even when the ids stayed the same, since a device can change its prekey under
        // the same id.
        co_await storeSpks();
        life.check();
        logState(u"device", u"peer_bundles_fetched", Json { { "to", account }, { "n", accepted.size() } });
        co_return changed;
    } catch (const StateGone&) {
        // Passed on to the caller, so that the end of this layer is not taken for a failed fetch.
        throw;
    } catch (const AccountGoneException&) {
        life.check();
        m_gone.insert(account);
        logState(u"device", u"peer_gone", Json { { "to", account } });
    } catch (const std::exception& error) {
        logState(u"error", u"peer_bundles_fail", Json { { "err", EventLog::ownErrText(error) } });
    }
    co_return false;
}

// Judges only; writing the prekey to m_spks is left to the caller. Every verdict but Refused gives
// true, so a Legacy prekey is adopted but leaves no mark in m_signed.
QCoro::Task<bool> PeerDevices::adoptDeviceSpk(
    QString account, QString device, QString spk, std::optional<QString> signature)
{
    // The contains test keeps operator[] from adding an empty set for the account, which
    // storeSigned would then write out. As load reads m_signed back, a device that signed once is
    // held to it after a restart too.
    const bool signedBefore = m_signed.contains(account) && m_signed[account].contains(device);
    // Once any signing key was seen for the account, an unverifiable prekey
    // is never taken as a legacy one.
    const auto pinned = m_keys.signingKey(account);
    const bool mustBeSigned = signedBefore || (pinned && !pinned->isEmpty());
    const LifeToken::Watch life = m_life.watch();
    auto judging = DeviceSpkPolicy::judge(device, mustBeSigned, signature, pinned, spk);
    const DeviceSpkVerdict verdict = co_await std::move(judging);
    life.check();
    if (verdict == DeviceSpkVerdict::Legacy)
        logState(u"security", u"device_spk_legacy", Json { { "peer", account }, { "dev", device } });
    if (verdict == DeviceSpkVerdict::Refused) {
        const bool stripped = !signature || signature->isEmpty();
        logState(u"security", u"device_spk_refused",
            Json { { "peer", account }, { "dev", device }, { "why", stripped ? "stripped" : "bad_sig" } });
        co_return false;
    }
    // The store is written on a device's first verified signature, not on each later one.
    if (verdict == DeviceSpkVerdict::Signed && !signedBefore) {
        m_signed[account].insert(device);
        co_await storeSigned();
        life.check();
    }
    co_return true;
}

bool PeerDevices::capDevsOk(
    const std::map<QString, QSet<QString>>& map, const QString& account, const std::optional<QString>& device)
{
    const auto set = map.find(account);
    if (set == map.end() || set->second.isEmpty())
        return false;
    // A named device needs no device list. With A and B known and only A in the set, asking for A
    // gives true, while asking without a device gives false because of B.
    if (device)
        return set->second.contains(*device);
    const auto known = m_lists.find(account);
    // all_of is true for an empty range, so an unknown or empty list has to be answered before it.
    // The fetch is started without waiting: this call says no, and a later one may find the list
    // filled.
    if (known == m_lists.end() || known->second.empty()) {
        ensureBundles(account);
        return false;
    }
    return std::all_of(
        known->second.begin(), known->second.end(), [&set](const PeerDevice& d) { return set->second.contains(d.id); });
}

QCoro::Task<std::optional<RatchetSession>> PeerDevices::initiateAccountSession(QString account, bool upgrade)
{
    if (!m_context.identity())
        co_return std::nullopt;
    const LifeToken::Watch life = m_life.watch();
    try {
        auto fetching = m_context.fetchBundle(account);
        const Json bundle = co_await std::move(fetching);
        life.check();
        const auto identityKey = relay_call::textOf(bundle, "identity_key");
        // Compared before anything is learned from the bundle, so a mismatch leaves nothing behind
        // in m_keys. A missing identity key counts as a mismatch too.
        if (m_context.isOfficial(account) && identityKey != m_context.officialIdentityKey) {
            logState(u"security", u"official_pin_mismatch", Json { { "where", "initiate" } });
            co_return std::nullopt;
        }
        const Json signedPrekey = memberOf(bundle, "signed_prekey");
        if (!signedPrekey.is_object())
            co_return std::nullopt;
        auto learningSigning
            = m_keys.learnSigningKey(account, relay_call::textOf(bundle, "signing_key").value_or(QString()));
        co_await std::move(learningSigning);
        life.check();
        auto learning = m_keys.learnPq(account, bundle);
        const std::optional<PeerPq> pq = co_await std::move(learning);
        life.check();
        // Without post-quantum keys, a pin that holds rules out a session, and a start that is no
        // upgrade also reports the downgrade. An upgrade gives up with or without a pin, since it
        // could only yield another classic session. What remains goes on as a classic start with
        // pq empty.
        if (!pq) {
            auto holding = m_keys.pqPinHolds(account);
            const bool pinHolds = co_await std::move(holding);
            life.check();
            if (pinHolds) {
                if (!upgrade)
                    m_keys.refusePqDowngrade(account);
                co_return std::nullopt;
            }
            if (upgrade)
                co_return std::nullopt;
        }
        // The signing key already held in m_keys goes first; the bundle's own is used only when
        // there is none.
        const auto signingKey = base64Bytes(
            m_keys.signingKey(account) ? m_keys.signingKey(account) : relay_call::textOf(bundle, "signing_key"));
        const auto prekeyPub = base64Bytes(relay_call::textOf(signedPrekey, "public_key"));
        auto checking = PqAuth::checkSpk(signingKey, base64Bytes(relay_call::textOf(signedPrekey, "signature")),
            base64Bytes(m_keys.pqSigningKey(account)), base64Bytes(relay_call::textOf(signedPrekey, "pq_signature")),
            prekeyPub.value_or(QByteArray()));
        const std::optional<QString> problem = co_await std::move(checking);
        life.check();
        // Only "spk_unverifiable" can be let through, and only for an account whose prekeys need
        // not be signed. Any other problem ends the start.
        if (problem && (*problem != u"spk_unverifiable" || m_keys.spkMustBeSigned(account, bundle))) {
            logState(u"security", *problem, Json { { "peer", account } });
            co_return std::nullopt;
        }
        const auto theirIdentity = key32(base64Bytes(identityKey));
        const auto theirPrekey = key32(prekeyPub);
        if (!theirIdentity || !theirPrekey)
            co_return std::nullopt;
        RatchetSession::InitiateOptions options;
        // The one-time prekey is optional. Its key and id are set together or not at all, so a
        // malformed one means a start without it and not a failure.
        if (const Json oneTime = memberOf(bundle, "one_time_prekey"); oneTime.is_object()) {
            const auto pub = key32(base64Bytes(relay_call::textOf(oneTime, "public_key")));
            const Json id = memberOf(oneTime, "key_id");
            if (pub && id.is_number_integer()) {
                options.theirOneTimePreKeyPub = *pub;
                options.theirOneTimePreKeyId = id.get<long long>();
            }
        }
        // Asked for again because the identity may have been unloaded during the suspensions since
        // the first check.
        const VelkaniIdentity* identity = m_context.identity();
        if (!identity)
            co_return std::nullopt;
        auto starting = RatchetSession::initiate(*identity, *theirIdentity, pq, *theirPrekey, options);
        RatchetSession session = co_await std::move(starting);
        life.check();
        // Learned only after initiate succeeded, so a bundle that fails to start a session does
        // not set the account's identity key. identityKey has a value here, since theirIdentity
        // was made from it.
        auto learningId = m_keys.learnIdKey(account, *identityKey);
        co_await std::move(learningId);
        life.check();
        co_return std::optional<RatchetSession>(std::move(session));
    } catch (const StateGone&) {
        throw;
    } catch (const std::exception& error) {
        const QString text = EventLog::ownErrText(error);
        // The caller gets none for any failure; only one whose text contains "pq_" is logged.
        if (text.contains(u"pq_"))
            logState(u"security", u"pq_encaps_fail", Json { { "to", account }, { "e", text } });
    }
    co_return std::nullopt;
}

QCoro::Task<bool> PeerDevices::pqUpgradeDue(
    QString name, QString account, bool sessionIsPostQuantum, std::optional<QString> theirDevice)
{
    if (sessionIsPostQuantum || m_upgradeTried.contains(name) || !m_keys.isPqPinned(account))
        co_return false;
    const auto own = m_context.ownAccountId();
    if (!own)
        co_return false;
    QString mine = *own;
    QString theirs = account;
    // Two devices of one account share the account id, so their device ids are compared instead.
    if (account == *own) {
        mine = m_context.ownDeviceId().value_or(QString());
        theirs = theirDevice.value_or(QString());
    }
    // The side whose id sorts first upgrades, so the two sides do not both replace the session:
    // between "a1" and "b2", a1 goes on and b2 gets false. A missing or equal id gives false on
    // both sides.
    if (mine.isEmpty() || theirs.isEmpty() || !(mine < theirs))
        co_return false;
    const LifeToken::Watch life = m_life.watch();
    // Runs after the plain checks, so it is not started for a session that is not due. A run that
    // does not pass leaves the name unmarked, and a later call can try again.
    auto kat = PqKat::run();
    const PqKatResult result = co_await std::move(kat);
    life.check();
    if (!result.passed)
        co_return false;
    // Marked when the answer is yes, not when the upgrade succeeds, so a failed upgrade is not
    // offered again for this name while the object lives. The mark is not stored.
    m_upgradeTried.insert(name);
    co_return true;
}

QCoro::Task<PeerDevices::DevlistApplied> PeerDevices::applyDevlist(QString account, Json ctl)
{
    const auto idsOf = [](const std::vector<PeerDevice>& devices) {
        QSet<QString> ids;
        for (const PeerDevice& device : devices)
            ids.insert(device.id);
        return ids;
    };
    // Taken before the list is replaced and compared only after the refusals. With A known, a
    // control listing A and C where C is refused ends at {A} again and reports no change of ids.
    const QSet<QString> before = idsOf(devicesOf(account));
    std::vector<PeerDevice> list;
    std::vector<std::pair<QString, Json>> judged;
    if (const Json devices = memberOf(ctl, "devices"); devices.is_array()) {
        for (const Json& entry : devices) {
            const auto id = relay_call::textOf(entry, "id");
            if (!entry.is_object() || !id)
                continue;
            const auto spk = relay_call::textOf(entry, "spk");
            // A device without a prekey stays listed with an empty one and is not judged.
            list.push_back({ *id, std::nullopt, spk.value_or(QString()) });
            if (spk)
                judged.emplace_back(*id, entry);
        }
    }
    const LifeToken::Watch life = m_life.watch();
    // Replaces the whole list, so a control without usable devices leaves an empty one, whereas
    // ensureBundles ignores a bundle without devices.
    m_lists[account] = list;
    co_await storeLists();
    life.check();
    // The sending device may name itself beside the list.
    if (const auto sdev = relay_call::textOf(ctl, "sdev"); sdev && relay_call::textOf(ctl, "spk"))
        judged.emplace_back(*sdev, ctl);
    QSet<QString> refused;
    // The sending device is judged like the listed ones but is not added to the list. If the list
    // lacks it, the trimming below takes its prekey out again.
    for (const auto& [id, entry] : judged) {
        const QString spk = *relay_call::textOf(entry, "spk");
        auto judging = adoptDeviceSpk(account, id, spk, relay_call::textOf(entry, "spk_sig"));
        const bool adopted = co_await std::move(judging);
        life.check();
        if (adopted) {
            m_spks[account][id] = spk;
        } else {
            refused.insert(id);
            if (const auto spks = m_spks.find(account); spks != m_spks.end())
                spks->second.erase(id);
        }
    }
    if (!refused.isEmpty()) {
        // Starts from the local copy, so the stored result is the peer's list minus the refused
        // devices.
        std::erase_if(list, [&refused](const PeerDevice& device) { return refused.contains(device.id); });
        m_lists[account] = list;
        co_await storeLists();
        life.check();
    }
    const QSet<QString> after = idsOf(list);
    size_t kept = 0;
    // Also clears prekeys left over from devices of the previous list. kept stays 0 when the
    // account has no prekeys.
    if (const auto spks = m_spks.find(account); spks != m_spks.end()) {
        std::erase_if(spks->second, [&after](const auto& entry) { return !after.contains(entry.first); });
        kept = spks->second.size();
        if (spks->second.empty())
            m_spks.erase(spks);
    }
    co_await storeSpks();
    // The listed count is of entries, so an id sent twice counts twice, while the change is judged
    // on sets of ids.
    co_return DevlistApplied { before != after, list.size(), kept };
}

int PeerDevices::resetRedriveBudget(const QString& account)
{
    return resetRedriveTries ? resetRedriveTries(account) : 0;
}

} // namespace velkani
