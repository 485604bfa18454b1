/*
 * Filters what another device sends down to what this one lacks, rewriting chat and message ids on
 * the way. syncAdmit takes the document chat by chat: the contact yields a sync key, the key a
 * local chat id, and each message then passes syncWanted before it gets a new id and its media
 * path. Working copies of the held wire ids and local chat ids grow as it goes, so later entries
 * are judged against earlier ones. SyncPeer::parse skips malformed values, whereas syncAdmit
 * throws on wrong-typed fields it reads through textField and numberField.
 */
#include "app/sync/sync_admission.h"

#include "app/data/message_store.h"
#include "app/data/official_account.h"

namespace velkani {

namespace {

// A text as itself, any other value as its JSON text.
QString asText(const Json& value)
{
    return QString::fromStdString(value.is_string() ? value.get<std::string>() : value.dump());
}

// The field when present and not null; throws when it has another type.
std::optional<QString> textField(const Json& map, const char* key)
{
    const auto it = map.find(key);
    if (it == map.end() || it->is_null())
        return std::nullopt;
    if (!it->is_string())
        throw SyncAdmitError(std::string("sync field not text: ") + key);
    return QString::fromStdString(it->get<std::string>());
}

// Absent and null both read as no value. A fraction is cut toward zero, so 1500.9 becomes 1500.
std::optional<qint64> numberField(const Json& map, const char* key)
{
    const auto it = map.find(key);
    if (it == map.end() || it->is_null())
        return std::nullopt;
    if (!it->is_number())
        throw SyncAdmitError(std::string("sync field not a number: ") + key);
    return it->is_number_float() ? qint64(it->get<double>()) : it->get<qint64>();
}

// Items that are not text stay in as their JSON text, so 12 and "12" become one entry.
QSet<QString> textSet(const Json& list)
{
    QSet<QString> set;
    for (const Json& item : list)
        set.insert(asText(item));
    return set;
}

} // namespace

bool syncWanted(std::optional<qint64> cleared, qint64 expiresAt, const QSet<QString>& held, qint64 now,
    std::optional<qint64> sentAt, const QSet<QString>& tombs, bool viewOnce, const QString& wireId)
{
    if (wireId.isEmpty() || viewOnce || held.contains(wireId) || tombs.contains(wireId))
        return false;
    // An expiry of 0 or less means none. One equal to now has passed: 1000 at now 1000 is refused,
    // 1001 still travels.
    if (expiresAt >= 1 && expiresAt <= now)
        return false;
    // Refuses only when both times are known. Cleared at 500 stops a message sent at 500 but not
    // one sent at 501, and one without a sent time passes.
    return !(cleared && sentAt && *cleared >= *sentAt);
}

SyncPeer SyncPeer::parse(const Json& manifest)
{
    SyncPeer peer;
    if (!manifest.is_object())
        return peer;
    if (const auto chats = manifest.find("chats"); chats != manifest.end() && chats->is_object()) {
        for (const auto& [key, wires] : chats->items()) {
            if (wires.is_array())
                peer.chats[QString::fromStdString(key)] = textSet(wires);
        }
    }
    if (const auto cleared = manifest.find("cleared"); cleared != manifest.end() && cleared->is_object()) {
        for (const auto& [key, at] : cleared->items()) {
            if (at.is_number())
                peer.cleared[QString::fromStdString(key)]
                    = at.is_number_float() ? qint64(at.get<double>()) : at.get<qint64>();
        }
    }
    if (const auto tombs = manifest.find("tomb"); tombs != manifest.end() && tombs->is_array())
        peer.tombs = textSet(*tombs);
    if (const auto recordings = manifest.find("rec"); recordings != manifest.end() && recordings->is_array())
        peer.recordings = textSet(*recordings);
    return peer;
}

SyncAdmitted syncAdmit(const Json& document, const SyncLocalState& local, const SyncMediaPaths* mediaPaths,
    const std::function<QString()>& newChatId, const std::function<QString()>& newMessageId, qint64 now)
{
    std::map<QString, QSet<QString>> held = local.held;
    std::map<QString, QString> localIds = local.localIds;

    std::map<QString, Json> contactsById;
    if (const auto contacts = document.find("contacts"); contacts != document.end() && !contacts->is_null()) {
        if (!contacts->is_array())
            throw SyncAdmitError("sync field not a list: contacts");
        for (const Json& contact : *contacts) {
            if (!contact.is_object())
                continue;
            const auto id = contact.find("id");
            // emplace keeps the first contact of a repeated id. asText lets a numeric id 7 match
            // the chat key "7", as JSON object keys are text.
            contactsById.emplace(id == contact.end() ? QString() : asText(*id), contact);
        }
    }

    SyncAdmitted out;
    Json keptContacts = Json::array();
    QSet<QString> keptContactIds;
    Json keptMessages = Json::object();
    const auto messages = document.find("messages");
    if (messages != document.end() && messages->is_object()) {
        for (const auto& [chatKey, list] : messages->items()) {
            const QString chatId = QString::fromStdString(chatKey);
            const qsizetype count = list.is_array() ? qsizetype(list.size()) : 0;
            const auto contact = contactsById.find(chatId);
            const std::optional<QString> account
                = contact == contactsById.end() ? std::nullopt : textField(contact->second, "account");
            const std::optional<QString> key
                = contact == contactsById.end() ? std::nullopt : MessageStore::syncKeyFor(chatId, account);
            const bool groupKey = key && key->startsWith(u"g:");
            // A key starting with "g:" needs an entry in held, even an empty one; any other key
            // may be new here. A missing contact leaves key empty, so past this test contact
            // points at a real entry.
            if (!key || !list.is_array() || (groupKey && !held.contains(*key))
                || (account && OfficialAccount::isOfficial(*account))) {
                out.dropped += int(count);
                continue;
            }
            // Creates an empty set for a key not held yet. The reference stays good, as std::map
            // does not move its entries.
            QSet<QString>& wires = held[*key];
            QString localId;
            // Two chats in the document with the same sync key land in one local chat, because the
            // id picked for the first is stored and found by the second.
            if (const auto known = localIds.find(*key); known != localIds.end())
                localId = known->second;
            else
                localId = groupKey ? *key : newChatId();
            localIds[*key] = localId;

            const auto clearedAt = local.cleared.find(*key);
            const std::optional<qint64> cleared
                = clearedAt == local.cleared.end() ? std::nullopt : std::optional<qint64>(*clearedAt);
            const std::map<QString, QString>* chatMedia = nullptr;
            if (mediaPaths) {
                if (const auto it = mediaPaths->find(chatId); it != mediaPaths->end())
                    chatMedia = &it->second;
            }
            Json admitted = Json::array();
            for (const Json& message : list) {
                if (!message.is_object())
                    continue;
                const QString wire = textField(message, "w").value_or(QString());
                std::optional<qint64> sent = numberField(message, "sts");
                if (!sent)
                    sent = numberField(message, "t");
                const auto viewOnce = message.find("vo");
                const bool once = viewOnce != message.end() && viewOnce->is_boolean() && viewOnce->get<bool>();
                if (!syncWanted(
                        cleared, numberField(message, "exp").value_or(0), wires, now, sent, local.tombs, once, wire)) {
                    ++out.dropped;
                    continue;
                }
                // Recorded at once, so a second copy of the same wire id later in the document is
                // refused as held.
                wires.insert(wire);
                Json copy = message;
                const auto oldId = message.find("id");
                const QString freshId = newMessageId();
                copy["id"] = freshId.toStdString();
                // Paths are filed under the document's ids, so the lookup uses the old id from
                // message, which the change to copy leaves alone.
                if (chatMedia && oldId != message.end()) {
                    if (const auto path = chatMedia->find(asText(*oldId)); path != chatMedia->end())
                        out.media[localId][freshId] = path->second;
                }
                admitted.push_back(std::move(copy));
            }
            if (admitted.empty())
                continue;
            out.kept += int(admitted.size());
            // Null on first use; a second document chat that maps to the same local id appends to
            // the list already there.
            Json& into = keptMessages[localId.toStdString()];
            if (into.is_null())
                into = Json::array();
            for (Json& message : admitted)
                into.push_back(std::move(message));
            if (!keptContactIds.contains(localId)) {
                Json entry = contact->second;
                entry["id"] = localId.toStdString();
                keptContacts.push_back(std::move(entry));
                keptContactIds.insert(localId);
            }
        }
    }

    if (mediaPaths) {
        QSet<QString> admittedPaths;
        for (const auto& [chat, paths] : out.media) {
            for (const auto& [id, path] : paths)
                admittedPaths.insert(path);
        }
        // Compared by path, not id, so a file shared by an admitted and a refused message is kept.
        // Files of chats refused whole are listed too.
        for (const auto& [chat, paths] : *mediaPaths) {
            for (const auto& [id, path] : paths) {
                if (!admittedPaths.contains(path))
                    out.discard.append(path);
            }
        }
    }
    // Starting from the whole document carries its other top-level fields over unchanged.
    out.document = document;
    out.document["contacts"] = std::move(keptContacts);
    out.document["messages"] = std::move(keptMessages);
    return out;
}

} // namespace velkani
