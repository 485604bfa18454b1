#include "app/state/sessions/peer_keys.h"

#include "app/crypto/pq/pq_kat.h"
#include "app/data/secure_store.h"
#include "app/l10n/lang.h"
#include "app/state/common/state_log.h"
#include "app/state/common/stored_maps.h"
#include "app/util/json_parse.h"

using namespace Qt::StringLiterals;

namespace velkani {
namespace {

constexpr qsizetype kMlKem1024EkBytes = 1568;

Json textMapJson(const std::map<QString, QString>& map)
{
    Json out = Json::object();
    for (const auto& [account, key] : map)
        out[account.toStdString()] = key;
    return out;
}

// A stored JSON list of ids; anything else reads as empty.
QSet<QString> idSet(const std::optional<QString>& text)
{
    QSet<QString> ids;
    if (!text)
        return ids;
    const Json list = parseJson(*text);
    if (!list.is_array())
        return ids;
    for (const Json& id : list) {
        if (id.is_string())
            ids.insert(qstr(id.get<std::string>()));
    }
    return ids;
}

Json peerData(const QString& account)
{
    return Json { { "peer", account } };
}

} // namespace

Json sealInfosJson(const std::map<QString, PeerSealInfo>& infos)
{
    Json out = Json::object();
    for (const auto& [account, info] : infos)
        out[account.toStdString()] = info.toJson();
    return out;
}

PeerKeys::PeerKeys(const PeerContext& context) : m_context(context)
{
}

void PeerKeys::restore(const PeerKeyMaps& maps)
{
    m_idKeys = maps.idKeys;
    m_signKeys = maps.signKeys;
    m_pqSignKeys = maps.pqSignKeys;
    m_seal = maps.seal;
}

QCoro::Task<> PeerKeys::loadLists()
{
    const LifeToken::Watch life = m_life.watch();
    auto verified = m_context.settings->readVerified();
    const std::optional<QString> verifiedText = co_await std::move(verified);
    life.check();
    m_verified = idSet(verifiedText);
    auto pinned = m_context.settings->readPeerPqPinned();
    const std::optional<QString> pinnedText = co_await std::move(pinned);
    life.check();
    m_pqPinned = idSet(pinnedText);
}

template <typename Map> static std::optional<typename Map::mapped_type> lookup(const Map& map, const QString& key)
{
    const auto it = map.find(key);
    if (it == map.end())
        return std::nullopt;
    return it->second;
}

std::optional<QString> PeerKeys::idKey(const QString& account) const
{
    return lookup(m_idKeys, account);
}

std::optional<QString> PeerKeys::signingKey(const QString& account) const
{
    return lookup(m_signKeys, account);
}

std::optional<QString> PeerKeys::pqSigningKey(const QString& account) const
{
    return lookup(m_pqSignKeys, account);
}

std::optional<PeerPq> PeerKeys::pqPrekey(const QString& account) const
{
    return lookup(m_pqPrekeys, account);
}

std::optional<PeerSealInfo> PeerKeys::sealInfo(const QString& account) const
{
    return lookup(m_seal, account);
}

QCoro::Task<> PeerKeys::markVerified(QString account)
{
    m_verified.insert(account);
    co_await saveVerified();
}

QCoro::Task<> PeerKeys::saveVerified()
{
    co_await saveQuietly(m_context.settings->saveVerified(sortedListText(m_verified)));
}

QCoro::Task<> PeerKeys::learnIdKey(QString account, QString key)
{
    if (key.isEmpty())
        co_return;
    if (m_context.isOfficial(account) && key != m_context.officialIdentityKey) {
        logState(u"security", u"official_pin_mismatch", Json { { "where", "learn" } });
        co_return;
    }
    const auto known = idKey(account);
    if (known == key)
        co_return;
    if (known) {
        const LifeToken::Watch life = m_life.watch();
        m_verified.remove(account);
        auto saving = saveVerified();
        co_await std::move(saving);
        life.check();
        noteSafetyNumberChange(account);
    }
    m_idKeys[account] = key;
    co_await saveQuietly(m_context.settings->savePeerIdKeys(qstr(textMapJson(m_idKeys).dump())));
}

void PeerKeys::noteSafetyNumberChange(const QString& account)
{
    const auto nickname = m_context.connectedNickname(account);
    if (!nickname)
        return;
    m_context.notice(account,
        *nickname
            + tx(u"’s safety number changed. That usually means they reinstalled Velkani or moved to a new phone — "
                 u"but it is also what interception looks like. Compare safety numbers before you send anything "
                 u"sensitive."_s));
    logState(u"security", u"safety_number_changed", peerData(account));
}

QCoro::Task<> PeerKeys::learnSigningKey(QString account, QString key)
{
    const auto pinned = signingKey(account);
    if (key.isEmpty() || pinned == key)
        co_return;
    if (!pinned) {
        m_signKeys[account] = key;
        co_await saveQuietly(m_context.settings->savePeerSigningKeys(qstr(textMapJson(m_signKeys).dump())));
        co_return;
    }
    logState(u"security", u"signkey_change", Json { { "from", account } });
    noteSigningKeyRefused(account);
}

void PeerKeys::noteSigningKeyRefused(const QString& account)
{
    if (m_signRefusalTold.contains(account))
        return;
    const auto nickname = m_context.connectedNickname(account);
    if (!nickname)
        return;
    m_signRefusalTold.insert(account);
    m_context.notice(account,
        tx(u"Velkani refused a changed signing key for "_s) + *nickname
            + tx(u". Nothing was accepted, and nothing is broken on your side — but if they really did reinstall, "
                 u"remove and re-add them so the new key is learned cleanly."_s));
}

QCoro::Task<> PeerKeys::learnPqSigningKey(QString account, QString key)
{
    const auto pinned = pqSigningKey(account);
    if (key.isEmpty() || pinned == key)
        co_return;
    if (pinned) {
        logState(u"security", u"pqsignkey_change", Json { { "from", account } });
        co_return;
    }
    if (key.size() < kPqSigningKeyMinChars || key.size() > kPqSigningKeyMaxChars)
        co_return;
    m_pqSignKeys[account] = key;
    const LifeToken::Watch life = m_life.watch();
    co_await saveQuietly(m_context.settings->savePeerPqSigningKeys(qstr(textMapJson(m_pqSignKeys).dump())));
    life.check();
    logState(u"crypto", u"pq_peer_auth", peerData(account));
    if (isVerified(account) && !m_context.isOfficial(account))
        clearVerifiedForPq(account);
}

QCoro::Task<> PeerKeys::clearVerifiedForPq(QString account)
{
    const LifeToken::Watch life = m_life.watch();
    auto kat = PqKat::run();
    const PqKatResult result = co_await std::move(kat);
    life.check();
    if (!result.passed || !isVerified(account))
        co_return;
    m_verified.remove(account);
    auto saving = saveVerified();
    co_await std::move(saving);
    life.check();
    if (const auto nickname = m_context.connectedNickname(account)) {
        m_context.notice(account,
            tx(u"The safety number with "_s) + *nickname
                + tx(u" now covers their post-quantum key as well. Compare it again to keep them verified."_s));
    }
    logState(u"security", u"verified_cleared_pq", peerData(account));
}

QCoro::Task<std::optional<PeerPq>> PeerKeys::learnPq(QString account, Json bundle)
{
    const LifeToken::Watch life = m_life.watch();
    auto learningKey = learnPqSigningKey(account, relay_call::textOf(bundle, "pq_signing_key").value_or(QString()));
    co_await std::move(learningKey);
    life.check();
    const auto pinnedPq = base64Bytes(pqSigningKey(account));
    const auto signing
        = base64Bytes(signingKey(account) ? signingKey(account) : relay_call::textOf(bundle, "signing_key"));
    std::optional<Json> prekey;
    if (bundle.is_object() && bundle.contains("pq_signed_prekey"))
        prekey = bundle["pq_signed_prekey"];
    const PqPrekey::LogFn report = [account](const QString& action, const Json& data) {
        Json logged = data.is_object() ? data : Json::object();
        logged["peer"] = account;
        logState(u"crypto", action, std::move(logged));
    };
    auto checking = PqPrekey::peerEk(report, pinnedPq, signing, prekey);
    const std::optional<PeerPq> verified = co_await std::move(checking);
    life.check();
    const auto known = pqPrekey(account);
    if (!verified) {
        if (known)
            logState(u"security", u"pq_downgrade", peerData(account));
    } else {
        if (!known)
            logState(u"crypto", u"pq_peer_ok", peerData(account));
        m_pqPrekeys[account] = *verified;
        if (pqSigningKey(account) && !m_pqPinned.contains(account)) {
            m_pqPinned.insert(account);
            co_await saveQuietly(m_context.settings->savePeerPqPinned(sortedListText(m_pqPinned)));
            life.check();
            logState(u"crypto", u"pq_pinned", peerData(account));
        }
    }
    auto sealing = learnSeal(account, bundle, verified);
    co_await std::move(sealing);
    life.check();
    co_return verified;
}

QCoro::Task<bool> PeerKeys::pqPinHolds(QString account)
{
    if (!m_pqPinned.contains(account))
        co_return false;
    auto kat = PqKat::run();
    const PqKatResult result = co_await std::move(kat);
    co_return result.passed;
}

void PeerKeys::refusePqDowngrade(const QString& account)
{
    logState(u"security", u"pq_downgrade_refused", peerData(account));
    if (m_downgradeTold.contains(account))
        return;
    const auto nickname = m_context.connectedNickname(account);
    if (!nickname)
        return;
    m_downgradeTold.insert(account);
    m_context.notice(account,
        tx(u"Velkani did not send to "_s) + *nickname
            + tx(u": the post-quantum key their app has always published was missing from what the server sent, and "
                 u"a chat with them is never weakened without it. Their app may be failing its post-quantum "
                 u"self-test, or someone between you is trying to weaken the encryption. Ask them to open the latest "
                 u"Velkani; every send checks again."_s));
}

bool PeerKeys::spkMustBeSigned(const QString& account, const Json& bundle) const
{
    const auto pinned = signingKey(account);
    return (pinned && !pinned->isEmpty()) || !relay_call::textOf(bundle, "signing_key").value_or(QString()).isEmpty();
}

QCoro::Task<> PeerKeys::learnSeal(QString account, Json bundle, std::optional<PeerPq> key)
{
    const auto known = sealInfo(account);
    QStringList caps;
    if (bundle.is_object() && bundle.contains("caps") && bundle["caps"].is_array() && !bundle["caps"].empty()) {
        for (const Json& cap : bundle["caps"])
            caps.append(cap.is_string() ? qstr(cap.get<std::string>()) : qstr(cap.dump()));
    } else if (known) {
        caps = known->caps;
    }
    const QString ik = idKey(account).value_or(relay_call::textOf(bundle, "identity_key").value_or(QString()));
    if (ik.isEmpty())
        co_return;
    std::optional<QString> ek = known ? known->ek : std::nullopt;
    if (key && key->ek.size() == kMlKem1024EkBytes)
        ek = QString::fromLatin1(key->ek.toBase64());
    PeerSealInfo info { ik, ek, caps };
    auto setting = setSeal(account, std::move(info));
    co_await std::move(setting);
}

QCoro::Task<> PeerKeys::setSeal(QString account, PeerSealInfo info)
{
    const auto known = sealInfo(account);
    if (known && known->ik == info.ik && known->ek == info.ek && known->caps.join(u',') == info.caps.join(u','))
        co_return;
    m_seal[account] = info;
    const LifeToken::Watch life = m_life.watch();
    co_await saveQuietly(m_context.settings->savePeerSeal(qstr(sealInfosJson(m_seal).dump())));
    life.check();
    const bool couldSeal = known && known->ek && known->caps.contains(u"sealed"_s);
    if (!couldSeal && info.canSeal())
        logState(u"crypto", u"sealed_peer_ok", peerData(account));
}

} // namespace velkani
