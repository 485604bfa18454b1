/*
 * Decides whether a received metadata change comes from the member it names, keeps the newest
 * signed version of each group and evens out epochs between members. verify compares the carried
 * id and epoch first and leaves the key lookup and the Ed25519 check to checkSignature. remember
 * checks no signature itself, so a version belongs there only after verify has accepted it.
 * epochCheck later forwards what remember kept, signature included, so the receiver can check it
 * against its author.
 */
#include "app/state/groups/group_metadata.h"

#include "app/crypto/primitives/bytes.h"
#include "app/crypto/primitives/curve25519.h"
#include "app/crypto/primitives/encoding.h"
#include "app/data/secure_store.h"
#include "app/models/json_read.h"
#include "app/state/common/state_saves.h"
#include "app/state/groups/group_log.h"
#include "app/state/sessions/peer_context.h"
#include "app/util/canonical_json.h"

using namespace Qt::StringLiterals;

namespace velkani {
namespace {

QString opOf(const Json& meta)
{
    return jsonread::text(jsonread::member(meta, "op")).value_or(QString());
}

// The group id and epoch a version names inside its signed form: both must
// match the carried ones; a signed version must name them.
bool carriedMatches(const Json& meta, const QString& gid, qint64 epoch, bool signedMeta)
{
    const Json* innerGid = jsonread::member(meta, "gid");
    const Json* innerEpoch = jsonread::member(meta, "e");
    // With neither field there is nothing to compare, which passes only for an unsigned version.
    // With just one of them, the absent one reads as no value and fails the comparison below.
    if (!innerGid && !innerEpoch)
        return !signedMeta;
    return jsonread::text(innerGid) == gid && jsonread::integer(innerEpoch) == epoch;
}

} // namespace

GroupMetadata::GroupMetadata(GroupMetaSources sources) : m_sources(std::move(sources))
{
}

QCoro::Task<bool> GroupMetadata::verify(QString from, QString gid, qint64 epoch, Json meta, std::optional<QString> sig)
{
    const std::optional<QString> by = jsonread::text(jsonread::member(meta, "by"));
    if (!by || by->isEmpty())
        co_return false;
    if (!carriedMatches(meta, gid, epoch, sig.has_value())) {
        logGroup(u"sig_bad", Json { { "op", opOf(meta) }, { "why", "carried_mismatch" } });
        co_return false;
    }
    const bool ok = co_await checkSignature(*by, from, std::move(meta), std::move(sig));
    co_return ok;
}

// Without a key or a signature the sender decides: an unsigned change by A passes when A sent it
// and fails when B did. With both present only the signature counts and "from" plays no part.
QCoro::Task<bool> GroupMetadata::checkSignature(QString signer, QString from, Json meta, std::optional<QString> sig)
{
    const QString op = opOf(meta);
    const std::optional<QString> key = co_await keyOf(signer, sig.has_value());
    if (!key || !sig) {
        const bool ok = signer == from;
        logGroup(u"sig_fallback", Json { { "ok", ok }, { "why", key ? "no_sig" : "no_key" } });
        co_return ok;
    }
    try {
        const std::optional<PublicKey32> publicKey = key32(fromBase64(*key));
        const std::optional<QByteArray> signature = fromBase64(*sig);
        // Takes the same way out as a failing canonical form, so malformed input in this block
        // ends as a logged refusal instead of an exception in the caller.
        if (!publicKey || !signature)
            throw CanonicalJsonError();
        const QByteArray text = canonicalJson(meta);
        const bool ok = ed25519Verify(*publicKey, bytesOf(text), bytesOf(*signature));
        logGroup(ok ? u"sig_ok" : u"sig_bad", Json { { "op", op } });
        co_return ok;
    } catch (const std::exception&) {
        logGroup(u"sig_bad", Json { { "op", op }, { "why", "malformed" } });
        co_return false;
    }
}

QCoro::Task<std::optional<QString>> GroupMetadata::keyOf(QString signer, bool signedMeta)
{
    std::optional<QString> key = m_sources.signingKey(signer);
    // An unsigned version never waits for a fetch, because checkSignature could not use the key
    // anyway.
    if (key || !signedMeta || !m_sources.relayConnected())
        co_return key;
    try {
        // The fetch returns no key itself; it teaches the source, so the lookup has to be
        // repeated.
        co_await m_sources.fetchSigningKey(signer);
        key = m_sources.signingKey(signer);
    } catch (const std::exception&) {
        // The unsigned rule decides.
    }
    co_return key;
}

QCoro::Task<> GroupMetadata::remember(QString gid, qint64 epoch, Json meta, std::optional<QString> sig)
{
    if (!sig)
        co_return;
    if (const auto it = m_remembered.find(gid); it != m_remembered.end()) {
        // Equal epochs keep the first version: with 5 remembered, another 5 is dropped and a 6
        // replaces it. An entry without a readable epoch counts as -1.
        if (jsonread::integer(jsonread::member(it->second, "e")).value_or(-1) >= epoch)
            co_return;
    }
    m_remembered[gid] = Json { { "e", epoch }, { "meta", std::move(meta) }, { "sig", *sig } };
    // The store takes all groups as one text, so a change to one group rewrites every entry.
    Json all = Json::object();
    for (const auto& [id, entry] : m_remembered)
        all[id.toStdString()] = entry;
    co_await saveQuietly(m_sources.settings->saveGroupMetas(qstr(all.dump())));
}

QCoro::Task<> GroupMetadata::epochCheck(QString from, Group group, qint64 theirEpoch)
{
    const std::optional<QString> me = m_sources.ownAccountId();
    const qint64 local = group.epoch();
    if (!me || from == *me || local <= 0)
        co_return;
    const QString gid = group.id();
    if (theirEpoch < local) {
        const auto it = m_remembered.find(gid);
        // Only a version of exactly the local epoch is worth forwarding; an older one would still
        // leave the sender behind.
        if (it == m_remembered.end() || jsonread::integer(jsonread::member(it->second, "e")) != local)
            co_return;
        Json payload { { "grp", { { "id", gid }, { "e", local } } }, { "grp_meta", it->second["meta"] },
            { "sig", it->second["sig"] } };
        if (const auto handle = m_sources.ownHandle(); handle && !handle->isEmpty())
            payload["h"] = *handle;
        // With local 7 and theirs 5 the mark ends in "|7|out", so the same sender at 6 gets no
        // second copy of version 7.
        const QString mark = gid + u'|' + from + u'|' + QString::number(local) + u"|out"_s;
        if (m_marks.contains(mark))
            co_return;
        logGroup(u"meta_forward", Json { { "their", theirEpoch }, { "e", local } });
        co_await sendOnce(mark, from, std::move(payload));
    } else if (local < theirEpoch) {
        // With local 5 and theirs 7 the mark ends in "|7|ask", while the request carries 5, the
        // epoch held here. A later message at 8 may ask again.
        const QString mark = gid + u'|' + from + u'|' + QString::number(theirEpoch) + u"|ask"_s;
        if (!group.isMember(*me) || !group.isMember(from) || m_marks.contains(mark))
            co_return;
        logGroup(u"meta_ask", Json { { "their", theirEpoch }, { "e", local } });
        Json ask { { "grp", { { "id", gid }, { "e", local } } }, { "ctl", { { "op", "grp_sync" } } } };
        co_await sendOnce(mark, from, std::move(ask));
    }
}

QCoro::Task<> GroupMetadata::sendOnce(QString mark, QString to, Json payload)
{
    // Marked before the wait, so another message handled while this one is being sent finds the
    // mark. Callers test the mark themselves; nothing here does.
    m_marks.insert(mark);
    QStringList recipients { to };
    auto sending = m_sources.fanOutMany(std::move(recipients), std::move(payload), u"none"_s);
    co_await std::move(sending);
}

Contact GroupMetadata::groupContact(const Group& group)
{
    return Contact(group.convId(), group.name(), u"group:"_s + group.id());
}

Conversation* GroupMetadata::groupConvo(QList<Conversation>& conversations, const QString& gid)
{
    const QString id = Group::convIdFor(gid);
    for (Conversation& conversation : conversations) {
        // The result points into the caller's list and holds only until that list is changed.
        if (conversation.contact().id() == id)
            return &conversation;
    }
    return nullptr;
}

} // namespace velkani
