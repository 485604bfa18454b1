/*
 * Runs a test's requests about backups, restores and stored history against the app's own state
 * and turns the outcome into JSON. answer() sends each request to one handler by its "op", and the
 * handlers go through the account, backup, chat and call families or straight to the message
 * store. seedKept() lays down data that kept() reads back, so a test can compare the state before
 * a backup with the one after a restore. File contents are reported as SHA-256 digests, which lets
 * two installations be compared without passing the bytes. Refusals come back as failure(...)
 * values instead of ending the program.
 */
#include "tests/e2e/peer_restore_ops.h"

#include "app/data/message_store.h"
#include "app/data/velkani_storage.h"
#include "app/models/circle_def.h"
#include "app/state/account/account_family.h"
#include "app/state/app_state.h"
#include "app/state/backup/backup_family.h"
#include "app/state/calls/call_notes.h"
#include "app/state/calls/call_screen_state.h"
#include "app/state/calls/calls_family.h"
#include "app/state/chats/chats_family.h"
#include "tests/e2e/peer_backup_ops.h"
#include "tests/e2e/peer_json.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>

using namespace Qt::StringLiterals;

namespace velkani::test {

namespace {

// Gives null when the file cannot be opened, so a missing file stays distinct from an empty one,
// which still has the digest of zero bytes.
Json digestOf(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Json();
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // Hashing from the device reads the file piece by piece, so a large media file is not loaded
    // whole.
    hash.addData(&file);
    return hash.result().toHex().toStdString();
}

// Null stands for content that could not be had; an array that is present but empty still gets a
// digest.
Json digestOfBytes(const std::optional<QByteArray>& bytes)
{
    if (!bytes)
        return Json();
    return QCryptographicHash::hash(*bytes, QCryptographicHash::Sha256).toHex().toStdString();
}

// The folder at "path", or the cloud region "region" when one is given.
BackupPlace placeAt(const Json& request)
{
    // The presence of "region" decides, not its value: with both keys given the path is ignored,
    // and an empty region still means the cloud. The place is built for this one request and is
    // not added to the account's places, unlike in cloudPlace().
    if (request.contains("region"))
        return BackupPlace { u"prestore"_s, u"cloud"_s, true, { { u"region"_s, qstr(request.value("region", "")) } } };
    return BackupPlace { u"prestore"_s, u"folder"_s, true, { { u"path"_s, qstr(request.value("path", "")) } } };
}

} // namespace

// A new op has to be added both here and in answer(). One listed only here would fall through to
// holdings() there and get a plausible but unrelated answer.
bool PeerRestoreOps::handles(const std::string& op)
{
    return op == "cloudPlace" || op == "setHandle" || op == "storeEdit" || op == "storeDelete" || op == "restoreWords"
        || op == "restored" || op == "backupsIn" || op == "restoreFrom" || op == "holdings" || op == "seedKept"
        || op == "kept";
}

QCoro::Task<Json> PeerRestoreOps::answer(Json request)
{
    // A copy of its own, because the request is moved into a handler below.
    const std::string op = request.value("op", "");
    if (op == "cloudPlace") {
        auto adding = cloudPlace(std::move(request));
        co_return co_await std::move(adding);
    }
    if (op == "setHandle") {
        auto setting = setHandle(std::move(request));
        co_return co_await std::move(setting);
    }
    // Both ops share one handler, which reads "op" again from the request to tell them apart.
    if (op == "storeEdit" || op == "storeDelete") {
        auto changing = changeStored(std::move(request));
        co_return co_await std::move(changing);
    }
    if (op == "restoreWords") {
        auto restoring = restoreWords(std::move(request));
        co_return co_await std::move(restoring);
    }
    if (op == "restored")
        co_return restored();
    if (op == "seedKept") {
        auto seeding = seedKept();
        co_return co_await std::move(seeding);
    }
    if (op == "kept") {
        auto reading = kept();
        co_return co_await std::move(reading);
    }
    if (op == "backupsIn") {
        auto listing = backupsIn(std::move(request));
        co_return co_await std::move(listing);
    }
    if (op == "restoreFrom") {
        auto restoring = restoreFrom(std::move(request));
        co_return co_await std::move(restoring);
    }
    // The remaining op is "holdings"; it is reached by elimination, so it must stay last.
    auto reading = holdings();
    co_return co_await std::move(reading);
}

QCoro::Task<Json> PeerRestoreOps::cloudPlace(Json request)
{
    auto adding = m_state->backup().addBackupPlace(
        u"cloud"_s, { { u"region"_s, qstr(request.value("region", "eu")) } }, std::nullopt);
    // The answer carries the id the new place was given, so the wait for the place has to come
    // before it.
    const BackupPlace place = co_await std::move(adding);
    co_return Json { { "place", place.id.toStdString() } };
}

QCoro::Task<Json> PeerRestoreOps::setHandle(Json request)
{
    auto setting = m_state->account().setHandle(qstr(request.value("handle", "")));
    // The optional holds the reason for a refusal; an empty one means the handle was accepted.
    const std::optional<QString> refusal = co_await std::move(setting);
    co_return refusal ? failure(*refusal) : Json { { "ok", true } };
}

// Changes the database through the message store rather than through the loaded chat. The change
// is awaited before the history flag is reset, so a reload cannot come in ahead of it. A chat that
// is not loaded has no flag to reset and still gets "ok".
QCoro::Task<Json> PeerRestoreOps::changeStored(Json request)
{
    const QString chat = qstr(request.value("chat", ""));
    const QString id = qstr(request.value("id", ""));
    if (request.value("op", "") == "storeEdit") {
        auto editing = m_state->messageStore().updateMessageText(chat, id, qstr(request.value("text", "")));
        co_await std::move(editing);
    } else {
        auto deleting = m_state->messageStore().deleteMessage(chat, id);
        co_await std::move(deleting);
    }
    // The next backup reads the chat's history from the database again.
    if (Conversation* loaded = m_state->loadedConversation(chat))
        loaded->setHistoryComplete(false);
    co_return Json { { "ok", true } };
}

// Needs the chats "seeded0" to "seeded3" to be loaded already. It stops at the first one missing,
// and what was made up to that point stays in place.
QCoro::Task<Json> PeerRestoreOps::seedKept()
{
    ChatsFamily& chats = m_state->chats();
    for (const auto& [name, chat] :
        { std::pair { u"Family"_s, u"seeded0"_s }, std::pair { u"Work"_s, u"seeded1"_s } }) {
        auto creating = chats.createCircle(name);
        const std::optional<CircleDef> circle = co_await std::move(creating);
        // Looked up after the circle is made, so that the pointer is not held across that wait.
        const Conversation* member = m_state->loadedConversation(chat);
        if (!circle || !member)
            co_return failure(u"no circle for "_s + chat);
        auto assigning = chats.assignCircle(*member, circle->id());
        co_await std::move(assigning);
    }
    for (const QString& chat : { u"seeded2"_s, u"seeded3"_s }) {
        const Conversation* starred = m_state->loadedConversation(chat);
        if (!starred)
            co_return failure(u"no chat "_s + chat);
        auto starring = chats.toggleStar(*starred);
        co_await std::move(starring);
    }
    CallNotes& notes = m_state->calls().screen().notes();
    // This note names "call-1", the same call the recording's entry below carries; the second note
    // belongs to no call.
    notes.addCallNote(u"Bring the maps"_s, u"call-1"_s, std::nullopt, u"Trip"_s);
    notes.addCallNote(u"Ask about Friday"_s, std::nullopt, std::nullopt, QString());

    VelkaniStorage& storage = VelkaniStorage::instance();
    const std::optional<QString> folder = storage.dirFor(u"recordings");
    // mkpath also succeeds when the folder already exists, so a fresh installation and a used one
    // both pass.
    if (!folder || !QDir().mkpath(*folder))
        co_return failure(u"no recordings folder"_s);
    const QString name = u"rec-1767225600000.m4a.enc"_s;
    // The file holds 300 * 1024 = 307200 bytes of content. Its index entry is made only after the
    // write succeeded, so a failure leaves no entry without a file.
    auto sealing = PeerBackupOps::sealedRandomFile(*folder + u'/' + name, 300 * 1024);
    const std::optional<SeededMedia> recording = co_await std::move(sealing);
    if (!recording)
        co_return failure(u"the recording could not be written"_s);
    // "k" is the key kept() needs to open the file again, and "ts" repeats the number in the
    // file's name.
    storage.recordingIndex[name]
        = Json { { "k", recording->key.toStdString() }, { "ts", 1767225600000 }, { "call", "call-1" }, { "ms", 4000 } };
    co_return Json { { "ok", true } };
}

QCoro::Task<Json> PeerRestoreOps::kept()
{
    const ChatsFamily& chats = m_state->chats();
    Json circles = Json::object();
    for (const CircleDef& circle : chats.circlesSorted()) {
        // A circle without chats is still listed, with an empty array. After seedKept() "Family"
        // gives ["seeded0"] and "Work" gives ["seeded1"].
        Json members = Json::array();
        for (const auto& [chat, id] : chats.circleAssignments())
            if (id == circle.id())
                members.push_back(chat.toStdString());
        // Keyed by name, so of two circles with the same name only the later one would show.
        circles[circle.name().toStdString()] = std::move(members);
    }
    // The array is also empty when the conversations are not loaded, so an empty answer alone does
    // not prove that no chat is starred.
    Json starred = Json::array();
    if (const QList<Conversation>* loaded = m_state->loadedConversations())
        for (const Conversation& chat : *loaded)
            if (chats.isStarred(chat.contact().id()))
                starred.push_back(chat.contact().id().toStdString());
    Json notes = Json::array();
    for (const auto& [id, note] : m_state->calls().screen().notes().callNotes())
        notes.push_back(Json { { "id", id.toStdString() }, { "note", note } });

    VelkaniStorage& storage = VelkaniStorage::instance();
    const QString folder = storage.dirFor(u"recordings").value_or(QString());
    Json recordings = Json::object();
    for (const auto& [name, entry] : storage.recordingIndex) {
        const QString path = folder + u'/' + name;
        // The two digests answer different questions: "sealed" whether the stored file is the same
        // byte for byte, "plain" whether the entry's key still opens it to the same content.
        // "plain" is null when it could not be opened.
        auto reading = storage.readSealed(path, qstr(entry.value("k", "")));
        const std::optional<QByteArray> plain = co_await std::move(reading);
        recordings[name.toStdString()]
            = Json { { "entry", entry }, { "sealed", digestOf(path) }, { "plain", digestOfBytes(plain) } };
    }
    co_return Json { { "circles", std::move(circles) }, { "starred", std::move(starred) },
        { "notes", std::move(notes) }, { "recordings", std::move(recordings) } };
}

QCoro::Task<Json> PeerRestoreOps::restoreWords(Json request)
{
    const QString pin = qstr(request.value("pin", ""));
    // Set before the restore starts, since the PIN may be asked for while it runs. The PIN is
    // captured by value because the asker stays in the state after this request has ended.
    m_state->pinAsker = [pin](PinAsk) -> QCoro::Task<PinAnswer> { co_return PinTyped { pin }; };
    auto restoring = m_state->account().restoreFromPhrase(qstr(request.value("words", "")));
    const std::optional<QString> result = co_await std::move(restoring);
    // Only an empty result lets onboarding complete; with a sentence or marker the account is left
    // as the restore left it.
    if (!result) {
        // As the restore screen goes on once the words were taken.
        auto completing = m_state->account().completeOnboarding();
        co_await std::move(completing);
    }
    co_return Json { { "result", optionalText(result) } };
}

Json PeerRestoreOps::restored() const
{
    // Indexed by the relay status's integer value, so the order must follow that enum: value 2
    // reads "registered". A further status needs a name here, or the index runs past the end.
    static constexpr const char* kStatus[] = { "offline", "registering", "registered", "error" };
    return Json { { "account", optionalText(m_state->values().accountId) },
        { "handle", optionalText(m_state->settings().account.handle) }, { "offer", m_state->values().restoreOfferDue },
        { "relay", kStatus[int(m_state->relayStatus())] } };
}

QCoro::Task<Json> PeerRestoreOps::backupsIn(Json request)
{
    auto making = m_state->backup().destinationOf(placeAt(request));
    const std::shared_ptr<BackupDestination> place = co_await std::move(making);
    auto listing = BackupFamily::backupsIn(place);
    const std::vector<RemoteBackup> entries = co_await std::move(listing);
    Json rows = Json::array();
    // The name is what restoreFrom() takes back to choose an entry.
    for (const RemoteBackup& entry : entries)
        rows.push_back(Json { { "name", entry.name.toStdString() }, { "size", entry.size } });
    co_return Json { { "entries", std::move(rows) } };
}

QCoro::Task<Json> PeerRestoreOps::restoreFrom(Json request)
{
    auto making = m_state->backup().destinationOf(placeAt(request));
    const std::shared_ptr<BackupDestination> place = co_await std::move(making);
    // The place is listed anew because the request brings only a name, while the restore needs the
    // whole entry.
    auto listing = place->list();
    const std::vector<RemoteBackup> listed = co_await std::move(listing);
    const std::string name = request.value("name", "");
    // The first entry of that name wins. The iterator points into a local list that lives in the
    // coroutine's frame, so it stays valid while the restore is awaited.
    const auto chosen = std::find_if(
        listed.begin(), listed.end(), [&name](const RemoteBackup& item) { return item.name.toStdString() == name; });
    if (chosen == listed.end())
        co_return failure(u"not at the place"_s);
    auto restoring = m_state->backup().restoreFrom(place, *chosen);
    const std::optional<qint64> count = co_await std::move(restoring);
    // No count means the import failed, and its sentence is then read from the backup family.
    if (!count)
        co_return failure(m_state->backup().importError().value_or(u"no sentence"_s));
    co_return Json { { "messages", *count } };
}

QCoro::Task<Json> PeerRestoreOps::holdings()
{
    Json chats = Json::object();
    const QList<Conversation>* loaded = m_state->loadedConversations();
    if (!loaded)
        co_return failure(u"not loaded"_s);
    // The ids are copied first because the loaded list may change while messages are awaited,
    // which would invalidate a loop running over it.
    QStringList ids;
    for (const Conversation& chat : *loaded)
        ids.append(chat.contact().id());
    for (const QString& id : ids) {
        // Read from the store, so the answer shows what was saved rather than what the loaded chat
        // holds in memory.
        auto loading = m_state->messageStore().loadAllMessages(id);
        const QList<Message> stored = co_await std::move(loading);
        Json rows = Json::array();
        for (const Message& m : stored) {
            if (m.system())
                continue;
            // Both digests start as null, so a row without media has the same keys as one with it.
            Json row { { "id", m.id().toStdString() }, { "text", m.text().toStdString() }, { "media", Json() },
                { "plain", Json() } };
            if (m.mediaPath()) {
                const QString path = m_state->_resolveMedia(*m.mediaPath());
                // A file that is missing also leaves null here, though the message names a media
                // path.
                row["media"] = digestOf(path);
                auto reading = VelkaniStorage::instance().readSealed(path, m.mediaKey());
                const std::optional<QByteArray> plain = co_await std::move(reading);
                row["plain"] = digestOfBytes(plain);
            }
            rows.push_back(std::move(row));
        }
        chats[id.toStdString()] = std::move(rows);
    }
    co_return Json { { "chats", std::move(chats) } };
}

} // namespace velkani::test
