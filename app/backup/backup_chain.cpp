/*
 * Turns full backup documents into a base and deltas, and back. baseState() records fingerprints
 * of a full document; delta() compares a later full document with that record and returns what
 * changed together with the next state; merge() replays the documents in order. States are
 * returned as new values, so the caller decides when one replaces the last. Message ids,
 * fingerprints and file keys are compared with those in stored states, so a change in how they are
 * formed makes unchanged content look new.
 */
#include "app/backup/backup_chain.h"

#include "app/backup/backup_names.h"
#include "app/backup/lenient_json.h"
#include "app/crypto/primitives/random.h"

#include <QCryptographicHash>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <map>

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

const QRegularExpression& idPattern()
{
    static const QRegularExpression pattern(u"^[0-9a-f]{8}$"_s);
    return pattern;
}

const QRegularExpression& fileNamePattern()
{
    // The timestamp may have 12 or 14 digits. Group 1 has to stay the chain id here and in
    // cloudNamePattern(), because chainOf() reads that group from whichever pattern matches.
    static const QRegularExpression pattern(uR"(^velkani-backup-(?:\d{12}|\d{14})-([0-9a-f]{8})\.velkani$)"_s);
    return pattern;
}

const QRegularExpression& cloudNamePattern()
{
    static const QRegularExpression pattern(uR"(^\d{14}-([0-9a-f]{8})\.vlkb$)"_s);
    return pattern;
}

std::string compactText(const Json& value)
{
    // Invalid UTF-8 is replaced rather than thrown on, so one damaged message text cannot stop the
    // fingerprinting.
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

QString shortHash(const std::string& text)
{
    const QByteArray digest
        = QCryptographicHash::hash(QByteArrayView(text.data(), qsizetype(text.size())), QCryptographicHash::Sha256);
    // 24 hex digits are the first 12 of the digest's 32 bytes. Stored states hold hashes of this
    // length, so another length would make each of them differ.
    return QString::fromLatin1(digest.toHex().left(24));
}

// The chats of a document's "messages" whose value is a list.
template <typename Visit> void eachChat(const Json& document, Visit visit)
{
    const auto messages = document.find("messages");
    if (messages == document.end() || !messages->is_object())
        return;
    for (const auto& [chat, list] : messages->items()) {
        if (list.is_array())
            visit(chat, list);
    }
}

bool isMessage(const Json& item)
{
    // Only the presence of "id" is checked, not its type; idOf() turns the value into text.
    return item.is_object() && item.contains("id");
}

QString idOf(const Json& message)
{
    // Call only after isMessage(): reading a missing key from a const Json is undefined.
    return LenientJson::textOf(message["id"]);
}

// Lenient on purpose of the stored state: a missing member or one of another type reads as 0, and
// a fraction is cut off, so 12.9 gives 12.
qint64 integerOf(const Json& object, const char* key)
{
    const auto it = object.find(key);
    if (it == object.end())
        return 0;
    if (it->is_number_integer())
        return it->get<qint64>();
    if (it->is_number_float())
        return static_cast<qint64>(it->get<double>());
    return 0;
}

// Everything but the members a delta or a merge rebuilds.
Json withoutMembers(const Json& document, std::initializer_list<const char*> skipped)
{
    Json out = Json::object();
    for (const auto& [key, value] : document.items()) {
        if (std::none_of(skipped.begin(), skipped.end(), [&](const char* s) { return key == s; }))
            out[key] = value;
    }
    return out;
}

// One chat's messages while a chain is merged: a replaced message keeps its
// place, a gone one leaves a hole.
struct MergedChat {
    // `index` holds the positions of the messages still present. Slots are emptied but not erased,
    // since erasing one would shift the positions after it.
    std::vector<std::optional<Json>> slots;
    std::map<QString, size_t> index;

    void put(const QString& id, const Json& message)
    {
        const auto it = index.find(id);
        if (it != index.end()) {
            slots[it->second] = message;
            return;
        }
        index.emplace(id, slots.size());
        slots.emplace_back(message);
    }
    void drop(const QString& id)
    {
        const auto it = index.find(id);
        if (it == index.end())
            return;
        slots[it->second].reset();
        // With the id forgotten, a message that comes back in a later delta is added at the end
        // instead of in its old place.
        index.erase(it);
    }
};

} // namespace

Json ChainState::toJson() const
{
    Json list = Json::array();
    for (const QString& file : files)
        list.push_back(file);
    return Json { { "v", 1 }, { "chain", chain }, { "seq", seq }, { "base_at", baseAt }, { "base_bytes", baseBytes },
        { "delta_bytes", deltaBytes }, { "meta", meta }, { "msgs", msgs }, { "files", std::move(list) } };
}

std::optional<ChainState> ChainState::fromJson(const Json& value)
{
    if (!value.is_object())
        return std::nullopt;
    const auto v = value.find("v");
    const auto chain = value.find("chain");
    // The version and the chain id are the only members that can reject a state; the others fall
    // back to their defaults when missing or of the wrong type.
    if (v == value.end() || !v->is_number() || *v != 1 || chain == value.end() || !chain->is_string()
        || !BackupChain::validId(qstr(chain->get<std::string>())))
        return std::nullopt;
    ChainState state;
    state.chain = qstr(chain->get<std::string>());
    state.seq = integerOf(value, "seq");
    // A lost "base_at" reads as 0, which closeChain() takes for a very old base, so a new one is
    // started.
    state.baseAt = integerOf(value, "base_at");
    state.baseBytes = integerOf(value, "base_bytes");
    state.deltaBytes = integerOf(value, "delta_bytes");
    if (const auto meta = value.find("meta"); meta != value.end() && !meta->is_null())
        state.meta = LenientJson::textOf(*meta);
    if (const auto msgs = value.find("msgs"); msgs != value.end() && msgs->is_object()) {
        for (const auto& [chat, prints] : msgs->items()) {
            if (!prints.is_object())
                continue;
            Json chatPrints = Json::object();
            for (const auto& [id, print] : prints.items())
                chatPrints[id] = LenientJson::textOf(print).toStdString();
            state.msgs[chat] = std::move(chatPrints);
        }
    }
    if (const auto files = value.find("files"); files != value.end() && files->is_array()) {
        // The set drops repeated keys while the list keeps the order in which they were first
        // sent.
        QSet<QString> seen;
        for (const Json& file : *files) {
            const QString key = LenientJson::textOf(file);
            if (!seen.contains(key)) {
                seen.insert(key);
                state.files.append(key);
            }
        }
    }
    return state;
}

ChainState ChainState::withDelta(qint64 bytes) const
{
    ChainState next = *this;
    // delta() cannot do this itself, because the size of the archive is not known when the delta
    // is worked out. The sum feeds the size rule in closeChain().
    next.deltaBytes += bytes;
    return next;
}

qint64 RemoteChain::size() const
{
    qint64 total = 0;
    for (const RemoteBackup& member : members)
        total += member.size;
    return total;
}

QString BackupChain::newId()
{
    return QString::fromLatin1(randomBytes(4).toHex());
}

bool BackupChain::validId(const QString& text)
{
    return idPattern().match(text).hasMatch();
}

std::optional<QString> BackupChain::chainOf(const QString& name)
{
    for (const QRegularExpression* pattern : { &fileNamePattern(), &cloudNamePattern() }) {
        const QRegularExpressionMatch match = pattern->match(name);
        if (match.hasMatch())
            return match.captured(1);
    }
    return std::nullopt;
}

QString BackupChain::fingerprintOf(const Json& message)
{
    return shortHash(compactText(message));
}

Json BackupChain::_hashes(const Json& document)
{
    Json out = Json::object();
    eachChat(document, [&](const std::string& chat, const Json& list) {
        Json prints = Json::object();
        for (const Json& message : list) {
            // If an id occurs twice in a chat, the later message's fingerprint stands. A chat
            // without messages still gets an empty map.
            if (isMessage(message))
                prints[idOf(message).toStdString()] = fingerprintOf(message).toStdString();
        }
        out[chat] = std::move(prints);
    });
    return out;
}

QString BackupChain::metaHashOf(const Json& document)
{
    std::vector<std::pair<std::string, const Json*>> members;
    for (const auto& [key, value] : document.items()) {
        // Messages and media are compared on their own in delta(). A difference in "pad", "chain",
        // "gone" or "created" alone must not count as a change, or `unchanged` could stay false
        // with nothing new to send.
        if (key != "messages" && key != "media" && key != "pad" && key != "chain" && key != "gone" && key != "created")
            members.emplace_back(key, &value);
    }
    // Sorting by name makes the hash independent of the order of the top-level members.
    std::sort(members.begin(), members.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    Json pairs = Json::array();
    for (const auto& [key, value] : members)
        pairs.push_back(Json::array({ key, *value }));
    return shortHash(compactText(pairs));
}

QString BackupChain::fileKey(const Json& entry)
{
    const auto part = [&](const char* key) {
        const auto it = entry.find(key);
        // A missing part is written as "null" so the others keep their position: an entry with
        // only "cat" set to "photo" gives "photo/null/null". Entries with equal keys are taken for
        // the same file.
        return it == entry.end() ? u"null"_s : LenientJson::textOf(*it);
    };
    QString key = part("cat") + u'/' + part("n") + u'/' + part("len");
    if (const auto k = entry.find("k"); k != entry.end() && !k->is_null())
        key += u'/' + LenientJson::textOf(*k);
    return key;
}

ChainState BackupChain::baseState(const QString& chain, const Json& document, qint64 baseBytes, qint64 timeMs)
{
    // `seq` and `deltaBytes` stay 0: the base is member 0 of its chain, the position merge()
    // expects for the first document.
    ChainState state;
    state.chain = chain;
    state.baseAt = timeMs;
    state.baseBytes = baseBytes;
    state.meta = metaHashOf(document);
    state.msgs = _hashes(document);
    if (const auto media = document.find("media"); media != document.end() && media->is_array()) {
        QSet<QString> seen;
        for (const Json& entry : *media) {
            if (!entry.is_object())
                continue;
            const QString key = fileKey(entry);
            if (!seen.contains(key)) {
                seen.insert(key);
                state.files.append(key);
            }
        }
    }
    return state;
}

ChainDelta BackupChain::delta(const ChainState& state, const Json& document)
{
    ChainDelta out;
    const Json prints = _hashes(document);

    Json changed = Json::object();
    eachChat(document, [&](const std::string& chat, const Json& list) {
        const auto known = state.msgs.find(chat);
        Json messages = Json::array();
        for (const Json& message : list) {
            if (!isMessage(message))
                continue;
            const std::string id = idOf(message).toStdString();
            // A message is left out only if its chat and id are known and the fingerprint is
            // equal. The order of the tests matters, as the lookup by id requires the key to
            // exist.
            const bool same = known != state.msgs.end() && known->contains(id)
                && (*known)[id] == fingerprintOf(message).toStdString();
            if (!same)
                messages.push_back(message);
        }
        if (!messages.empty())
            changed[chat] = std::move(messages);
    });

    Json gone = Json::object();
    for (const auto& [chat, old] : state.msgs.items()) {
        const auto now = prints.find(chat);
        Json ids = Json::array();
        for (const auto& [id, print] : old.items()) {
            // An id counts as gone when the state has it and the document does not; if the whole
            // chat has disappeared, all its recorded ids are listed.
            if (now == prints.end() || !now->contains(id))
                ids.push_back(id);
        }
        if (!ids.empty())
            gone[chat] = std::move(ids);
    }

    const QSet<QString> sent(state.files.begin(), state.files.end());
    Json media = Json::array();
    QStringList newKeys;
    if (const auto entries = document.find("media"); entries != document.end() && entries->is_array()) {
        for (qsizetype i = 0; i < qsizetype(entries->size()); ++i) {
            const Json& entry = (*entries)[size_t(i)];
            if (!entry.is_object())
                continue;
            const QString key = fileKey(entry);
            if (sent.contains(key))
                continue;
            // Index and entry are added together, so the caller can pick the media files in the
            // same order as the delta's "media" list.
            out.mediaIndexes.push_back(i);
            media.push_back(entry);
            // Two new entries with the same key are both carried, but the key is recorded once, as
            // ChainState::files requires.
            if (!newKeys.contains(key))
                newKeys.append(key);
        }
    }

    const QString meta = metaHashOf(document);
    // Media that merely left the document do not count as a change here, since only entries with
    // an unsent key reach `media`.
    out.unchanged = changed.empty() && gone.empty() && media.empty() && meta == state.meta;

    // The remaining members travel in full with each delta, which lets merge() take them from the
    // last document. "chain" is only copied if present, yet merge() needs one in each member, with
    // the chain's id and a "seq" equal to `next.seq`.
    out.document = withoutMembers(document, { "messages", "media", "pad" });
    out.document["messages"] = std::move(changed);
    out.document["gone"] = std::move(gone);
    out.document["media"] = std::move(media);

    // Chain id, base figures and deltaBytes carry over. If this state were stored although the
    // delta never arrived, the next delta would leave these changes out.
    out.next = state;
    out.next.seq = state.seq + 1;
    out.next.meta = meta;
    // Replaced as a whole, so ids reported as gone are not reported again. The file keys only
    // grow, because earlier members still hold those files.
    out.next.msgs = prints;
    out.next.files.append(newKeys);
    return out;
}

bool BackupChain::closeChain(const ChainState& state, qint64 nowMs)
{
    // With a base of 1000 bytes the chain closes once its deltas reach 500. The test for `seq`
    // keeps a fresh base whose size is 0 from closing at once by this rule.
    return state.seq >= kMaxSeq || nowMs - state.baseAt >= kMaxAgeMs
        || (state.seq > 0 && 2 * state.deltaBytes >= state.baseBytes);
}

Json BackupChain::merge(const std::vector<Json>& documents)
{
    if (documents.empty())
        throw ChainFormatError("chain_empty");
    const auto chainMap = [](const Json& document) -> const Json* {
        const auto it = document.find("chain");
        return it != document.end() && it->is_object() ? &*it : nullptr;
    };
    // A lone document without a "chain" map is a complete backup and is returned unchanged; with
    // one, it still has to be member 0.
    if (documents.size() == 1 && !chainMap(documents.front()))
        return documents.front();

    const Json* first = chainMap(documents.front());
    const Json firstId = first && first->contains("id") ? (*first)["id"] : Json();
    for (size_t i = 0; i < documents.size(); ++i) {
        const Json* chain = chainMap(documents[i]);
        // Each document must carry the first one's id and its own index as "seq". Members 0, 1 and
        // 3 throw "chain_gap_2"; a first document without an id throws "chain_gap_0".
        const bool inPlace = chain && !firstId.is_null() && chain->contains("seq") && (*chain)["seq"].is_number()
            && (*chain)["seq"] == i && chain->contains("id") && (*chain)["id"] == firstId;
        if (!inPlace)
            throw ChainFormatError("chain_gap_" + std::to_string(i));
    }

    // The map sorts chats by id, so this list keeps the order in which they first appeared.
    std::vector<std::string> chatOrder;
    std::map<std::string, MergedChat> chats;
    Json media = Json::array();
    for (const Json& document : documents) {
        eachChat(document, [&](const std::string& chat, const Json& list) {
            auto [it, added] = chats.try_emplace(chat);
            if (added)
                chatOrder.push_back(chat);
            for (const Json& message : list) {
                // Messages go in before this document's "gone" ids are taken out. A base with 1,
                // 2, 3 and a delta with a changed 2, a new 4 and 1 gone give 2, 3, 4, with the
                // changed 2 in its old place.
                if (isMessage(message))
                    it->second.put(idOf(message), message);
            }
        });
        if (const auto gone = document.find("gone"); gone != document.end() && gone->is_object()) {
            for (const auto& [chat, ids] : gone->items()) {
                const auto it = chats.find(chat);
                if (it == chats.end() || !ids.is_array())
                    continue;
                for (const Json& id : ids)
                    it->second.drop(LenientJson::textOf(id));
            }
        }
        // Lists are joined in member order, matching the order of the files across the archives.
        // Entries absent from the latest document stay, since dropping one would shift those after
        // it.
        if (const auto list = document.find("media"); list != document.end() && list->is_array())
            media.insert(media.end(), list->begin(), list->end());
    }

    // Members the last document no longer has are therefore gone from the result too, while its
    // "chain" member remains.
    Json out = withoutMembers(documents.back(), { "messages", "gone", "media", "pad" });
    Json messages = Json::object();
    for (const std::string& chat : chatOrder) {
        Json list = Json::array();
        for (const std::optional<Json>& slot : chats[chat].slots) {
            if (slot)
                list.push_back(*slot);
        }
        // A chat whose messages are all gone is left out rather than kept as an empty list.
        if (!list.empty())
            messages[chat] = std::move(list);
    }
    out["messages"] = std::move(messages);
    out["media"] = std::move(media);
    return out;
}

std::vector<RemoteChain> BackupChain::group(const std::vector<RemoteBackup>& backups)
{
    std::vector<RemoteChain> chains;
    std::map<QString, size_t> byId;
    for (const RemoteBackup& backup : backups) {
        const std::optional<QString> id = chainOf(backup.name);
        if (!id) {
            // A name without a chain id stands alone, so two such files are never joined.
            chains.push_back(RemoteChain { std::nullopt, { backup } });
            continue;
        }
        // Positions are stored instead of pointers, because adding to `chains` may move its
        // elements. The size taken here is the index the new chain gets just below.
        const auto [it, added] = byId.try_emplace(*id, chains.size());
        if (added)
            chains.push_back(RemoteChain { id, {} });
        chains[it->second].members.push_back(backup);
    }
    for (RemoteChain& chain : chains) {
        chain.members = BackupNames::newestFirst(std::move(chain.members));
        // Reversed to oldest first, which newest() and at() rely on when they read the last
        // member.
        std::reverse(chain.members.begin(), chain.members.end());
    }
    // A chain without a time counts as 0 and so sorts behind those with a later one; equal times
    // are ordered by name, highest first.
    const auto atMs = [](const RemoteChain& chain) { return chain.at() ? chain.at()->toMSecsSinceEpoch() : qint64(0); };
    std::stable_sort(chains.begin(), chains.end(), [&](const RemoteChain& a, const RemoteChain& b) {
        const qint64 ta = atMs(a);
        const qint64 tb = atMs(b);
        return ta != tb ? ta > tb : a.newest().name > b.newest().name;
    });
    return chains;
}

} // namespace velkani
