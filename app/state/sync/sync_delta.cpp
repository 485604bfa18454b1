/*
 * Works out what another device of the account lacks and packs it into one sealed archive. The
 * manifest and the delta both read the whole history, index it by contact id and then walk the
 * inbox, matching chats between devices by sync key. Wire ids, burials and clear times leave in
 * one device's manifest and reach the other as a parsed SyncPeer, against which syncWanted judges
 * each message. The chosen rows, their media and the recordings the peer lacks become one JSON
 * document, which the last step seals and writes together with the files.
 */
#include "app/state/sync/sync_delta.h"

#include "app/backup/backup_archive.h"
#include "app/backup/backup_key.h"
#include "app/crypto/media/media_seal.h"
#include "app/data/message_store.h"
#include "app/data/official_account.h"
#include "app/data/velkani_storage.h"
#include "app/diag/event_log.h"
#include "app/state/common/state_log.h"
#include "app/sync/sync_admission.h"
#include "app/util/clock.h"
#include "app/util/platform_constants.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <map>

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

// The chat's messages: its whole history when that was read, else those in memory.
const QList<Message>& messagesOf(const Conversation& chat, const std::map<QString, const QList<Message>*>& history)
{
    // A chat with no entry in the index, such as one added while the history was being read, falls
    // back to its loaded messages.
    const auto full = history.find(chat.contact().id());
    return full != history.end() ? *full->second : chat.messages();
}

// The map holds pointers into `history`, so the caller must keep that object alive and unchanged
// while using the map; both callers hold it as a local of their coroutine.
std::map<QString, const QList<Message>*> byChat(const ChatHistory& history)
{
    std::map<QString, const QList<Message>*> index;
    for (const auto& [id, messages] : history)
        index.emplace(id, &messages);
    return index;
}

Json sortedList(const QSet<QString>& set)
{
    // A QSet iterates in no fixed order; sorting makes equal sets give equal JSON.
    QStringList list(set.begin(), set.end());
    list.sort();
    return list;
}

// A recording index key names a file in the recordings folder; a restored
// index may hold anything, and a name that leaves the folder sends nothing.
bool plainName(const QString& name)
{
    return !name.isEmpty() && !name.contains(u'/') && name != u"." && name != u"..";
}

// The files and media entries of a delta, with their total length.
struct DeltaFiles {
    Json entries = Json::array();
    QStringList paths;
    qint64 bytes = 0;

    // Adds `entry` with "len" when the file holds at least one byte.
    void add(const QString& path, Json entry)
    {
        // An entry and its path are added together or not at all, so the two lists stay in step by
        // index. A missing or empty file is passed over without failing the delta.
        const QFileInfo info(path);
        if (!info.isFile() || info.size() < 1)
            return;
        entry["len"] = info.size();
        entries.push_back(std::move(entry));
        paths.push_back(path);
        bytes += info.size();
    }
};

} // namespace

QString SyncDelta::myDeviceLabel()
{
    return platform::kDeviceLabel.toString();
}

std::optional<QString> SyncDelta::takingPartKey(const Conversation& chat)
{
    const QString& id = chat.contact().id();
    const std::optional<QString>& account = chat.contact().accountId();
    // The official account can only be recognised when the account id is known; a chat without one
    // goes on to syncKeyFor, which may still return none.
    if (id.startsWith(u"f:") || (account && OfficialAccount::isOfficial(*account)))
        return std::nullopt;
    return MessageStore::syncKeyFor(id, account);
}

QCoro::Task<Json> SyncDelta::syncManifest()
{
    auto reading = m_hooks.fullHistory();
    const ChatHistory history = co_await std::move(reading);
    const std::map<QString, const QList<Message>*> full = byChat(history);
    Json chats = Json::object();
    // The inbox is asked for after the wait and walked without another one, so the pointer is not
    // held across a suspension. A null inbox leaves "chats" empty, yet the marks and recordings
    // are still reported.
    if (const QList<Conversation>* inbox = m_hooks.conversations()) {
        for (const Conversation& chat : *inbox) {
            const std::optional<QString> key = takingPartKey(chat);
            if (!key)
                continue;
            Json wires = Json::array();
            for (const Message& message : messagesOf(chat, full)) {
                // A message without a wire id is left out, as it has nothing the other device
                // could match. A chat with only such messages is still named, with an empty list.
                if (message.wireId() && !message.wireId()->isEmpty())
                    wires.push_back(*message.wireId());
            }
            chats[key->toStdString()] = std::move(wires);
        }
    }
    auto marking = m_hooks.messageStore().syncTombstones();
    const MessageStore::SyncMarks marks = co_await std::move(marking);
    Json cleared = Json::object();
    for (auto it = marks.cleared.begin(); it != marks.cleared.end(); ++it)
        cleared[it.key().toStdString()] = it.value();
    Json recordings = Json::array();
    for (const auto& [key, entry] : VelkaniStorage::instance().recordingIndex)
        recordings.push_back(key);
    Json manifest { { "v", 1 }, { "dev", myDeviceLabel() }, { "chats", std::move(chats) },
        { "tomb", sortedList(marks.tombs) }, { "cleared", std::move(cleared) }, { "rec", std::move(recordings) } };
    co_return manifest;
}

QCoro::Task<std::optional<QString>> SyncDelta::syncDeltaFor(Json manifest)
{
    auto reading = m_hooks.phrase();
    const std::optional<QString> phrase = co_await std::move(reading);
    // A blank phrase counts as none, and this ends before the history is read, because the archive
    // key is derived from the phrase further down.
    if (!phrase || phrase->trimmed().isEmpty())
        co_return std::nullopt;
    const SyncPeer peer = SyncPeer::parse(manifest);
    // One instant serves every syncWanted call and "created", so all messages are judged at the
    // same time however long the history takes to load.
    const qint64 now = Clock::instance().nowMs();
    auto loading = m_hooks.fullHistory();
    const ChatHistory history = co_await std::move(loading);
    const std::map<QString, const QList<Message>*> full = byChat(history);

    // Stands in for a chat the peer's manifest does not name, so nothing counts as held there.
    // Being a named object, it lets `held` bind by reference instead of copying a set per chat.
    static const QSet<QString> kNone;
    Json contacts = Json::array();
    Json messages = Json::object();
    DeltaFiles files;
    int sent = 0;
    if (const QList<Conversation>* inbox = m_hooks.conversations()) {
        for (const Conversation& chat : *inbox) {
            const std::optional<QString> key = takingPartKey(chat);
            if (!key)
                continue;
            const QString& id = chat.contact().id();
            const auto clearedAt = peer.cleared.find(*key);
            const std::optional<qint64> cleared
                = clearedAt == peer.cleared.end() ? std::nullopt : std::optional<qint64>(clearedAt->second);
            const auto heldThere = peer.chats.find(*key);
            const QSet<QString>& held = heldThere == peer.chats.end() ? kNone : heldThere->second;
            Json travelling = Json::array();
            for (const Message& message : messagesOf(chat, full)) {
                const QString wire = message.wireId().value_or(QString());
                // A message without a sent time is judged by t, and one without a wire id passes
                // an empty string.
                if (!syncWanted(cleared, message.expiresAt(), held, now, message.sentAt().value_or(message.t()),
                        peer.tombs, message.viewOnce(), wire))
                    continue;
                travelling.push_back(message.toJson());
                // A deleted message can still travel as a row, but its file stays behind even if
                // the path is still set. For a path ending in "/files/a.pdf" the entry gets "cat"
                // "files" and "n" "a.pdf"; without "/files/" in the path it would get "media".
                if (message.mediaPath() && !message.deleted()) {
                    const QString& path = *message.mediaPath();
                    files.add(path,
                        Json { { "c", id }, { "id", message.id() },
                            { "cat", path.contains(u"/files/") ? "files" : "media" },
                            { "n", QFileInfo(path).fileName() } });
                }
            }
            // A chat with nothing to send adds no contact either, so each contact in the document
            // has messages under its id.
            if (travelling.empty())
                continue;
            sent += int(travelling.size());
            Json contact { { "id", id }, { "nickname", chat.contact().nickname() },
                { "handle", chat.contact().handle() } };
            if (chat.contact().accountId())
                contact["account"] = *chat.contact().accountId();
            contacts.push_back(std::move(contact));
            // Here the key is the contact's id, the same value as "c" in the media entries, and
            // not the sync key that the manifest uses.
            messages[id.toStdString()] = std::move(travelling);
        }
    }

    Json recordingIndex = Json::object();
    if (const std::optional<QString> folder = VelkaniStorage::instance().dirFor(u"recordings")) {
        for (const auto& [key, entry] : VelkaniStorage::instance().recordingIndex) {
            if (peer.recordings.contains(key))
                continue;
            QStringList names { key };
            if (entry.is_object() && entry.contains("thumb") && entry["thumb"].is_string())
                names.push_back(qstr(entry["thumb"].get<std::string>()));
            for (const QString& name : names) {
                if (plainName(name))
                    files.add(*folder + u'/' + name, Json { { "cat", "recordings" }, { "n", name } });
            }
            // The index entry travels even when a file or thumbnail was left out above, and it
            // alone makes the recording count below.
            recordingIndex[key.toStdString()] = entry;
        }
    }

    const qsizetype recordings = qsizetype(recordingIndex.size());
    // Files need no test of their own, since each one belongs to a message or a recording counted
    // here.
    if (sent == 0 && recordings == 0) {
        logState(u"sync", u"delta_empty", Json::object());
        co_return std::nullopt;
    }
    Json document { { "v", 1 }, { "sync", 1 }, { "created", now }, { "contacts", std::move(contacts) },
        { "messages", std::move(messages) }, { "media", std::move(files.entries) } };
    if (recordings > 0)
        document["recording_index"] = std::move(recordingIndex);
    // This must come before the paths are moved into the writer. It records only that the content
    // was chosen; writing the archive can still fail afterwards.
    logState(
        u"sync", u"delta_built", Json { { "msgs", sent }, { "files", files.paths.size() }, { "recs", recordings } });
    // The phrase alone opens it: the other device may hold another PIN share.
    const QString key = BackupKey::derive(*phrase, std::nullopt);
    auto writing = _writeSealedArchive(std::move(document), std::move(files.paths), key);
    std::optional<QString> path = co_await std::move(writing);
    co_return path;
}

QCoro::Task<std::optional<QString>> SyncDelta::_writeSealedArchive(Json document, QStringList files, QString key)
{
    const std::optional<QString> tmp = VelkaniStorage::instance().dirFor(u"tmp");
    if (!tmp)
        co_return std::nullopt;
    try {
        // A false return is turned into an exception, so it ends in the same catch as a failure to
        // seal or write.
        if (!QDir().mkpath(*tmp))
            throw BackupArchiveError("archive write failed");
        auto sealing = MediaCrypto::sealWithKey(QByteArray::fromStdString(document.dump()), key);
        const QByteArray sealed = co_await std::move(sealing);
        // The clock reading in the name keeps a later delta from taking the path of an earlier one
        // as long as the clock moves on.
        const QString path
            = *tmp + u"/sync-delta-"_s + QString::number(Clock::instance().sinceEpoch().count()) + u".velkani"_s;
        BackupArchive::writeSealed(sealed, files, path);
        co_return path;
    } catch (const std::exception& error) {
        logState(u"sync", u"archive_fail", Json { { "err", EventLog::errorType(error) } });
        co_return std::nullopt;
    }
}

} // namespace velkani
