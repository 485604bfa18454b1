// Putting a decoded backup document into the account. A restore only adds:
// stored rows win over the backup's, settings the user has win over the
// backup's, and only missing circles, pictures and index entries are filled
// in; the invite pre-authorisations and positive timers take the backup's
// values. Media the restored messages name but lack are fetched afterwards.

#include "app/backup/lenient_json.h"
#include "app/data/message_store.h"
#include "app/data/secure_store.h"
#include "app/data/velkani_storage.h"
#include "app/diag/event_log.h"
#include "app/models/circle_def.h"
#include "app/state/backup/backup_family.h"
#include "app/state/common/state_log.h"
#include "app/state/common/state_saves.h"
#include "app/util/clock.h"
#include "app/util/optional_text.h"

#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

// The longest status a restore takes over, counted in QString's UTF-16 units.
constexpr qsizetype kStatusLimit = 140;

// The member when it is a map (or list), else none.
const Json* mapAt(const Json& document, const char* key)
{
    // The result points into `document`, so it holds only as long as that document lives
    // unchanged.
    const auto it = document.find(key);
    return it != document.end() && it->is_object() ? &*it : nullptr;
}

// Only a real JSON string counts here; a number or an empty string gives none. Text made of spaces
// passes.
std::optional<QString> nonEmptyText(const Json& document, const char* key)
{
    const auto it = document.find(key);
    if (it == document.end() || !it->is_string() || it->get<std::string>().empty())
        return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

// A missing member and an explicit null both give none. Unlike nonEmptyText, a value of another
// type is not turned away but goes through LenientJson::textOf.
std::optional<QString> optionalText(const Json& map, const char* key)
{
    const auto it = map.find(key);
    return it == map.end() || it->is_null() ? std::nullopt : std::optional<QString>(LenientJson::textOf(*it));
}

// The chat list the hooks hand out read-only; the state owns it as mutable.
QList<Conversation>* editableChats(const BackupHooks& hooks)
{
    // A null list stays null through the cast, so callers test the result. They also ask again
    // after a suspension instead of holding on to an old pointer.
    return const_cast<QList<Conversation>*>(hooks.conversations());
}

// Gives the whole map as one JSON object text, "{}" for an empty map, because the store saves an
// index as a single piece rather than entry by entry.
QString jsonMapText(const std::map<QString, Json>& map)
{
    Json out = Json::object();
    for (const auto& [key, value] : map)
        out[key.toStdString()] = value;
    return QString::fromStdString(out.dump());
}

// Adds the entries of `from` missing in `into` whose file, when `folder` is
// known, lies in it; how many were added.
int addMissing(std::map<QString, Json>& into, const Json* from, const std::optional<QString>& folder)
{
    int added = 0;
    if (!from)
        return added;
    for (const auto& [name, record] : from->items()) {
        const QString key = QString::fromStdString(name);
        if (!record.is_object() || into.contains(key))
            continue;
        // An index entry without its file would point at nothing. When `folder` is none this test
        // is skipped and the entry is judged by its key and type alone.
        if (folder && !QFileInfo(*folder + u'/' + key).isFile())
            continue;
        into[key] = record;
        ++added;
    }
    return added;
}

} // namespace

// Applies the document in stages: contacts and messages, organisation, handle and status,
// pre-authorisations, timers, then the pictures and indexes. Each stage saves for itself, so a
// failure late on leaves the earlier ones in place. The result is the number of messages read from
// the document, including ones the store may already have had, or none when the import failed or
// the state went away.
QCoro::Task<std::optional<qint64>> BackupFamily::_applyBackupMap(
    Json document, MediaPaths mediaPaths, std::vector<Json> faces, bool sync)
{
    const LifeToken::Watch life = m_life.watch();
    const std::shared_ptr<SecureStore> store = m_hooks.store;
    try {
        if (sync) {
            // The pointer to `mediaPaths` stays valid over the await because the parameter lives
            // in this coroutine's frame. From here on the document is the one _syncAdmit hands
            // back.
            auto admitting = _syncAdmit(std::move(document), &mediaPaths);
            document = co_await std::move(admitting);
            life.check();
        }
        QList<Contact> contacts;
        if (const auto list = document.find("contacts"); list != document.end() && list->is_array()) {
            for (const Json& entry : *list) {
                if (!entry.is_object())
                    continue;
                const auto id = entry.find("id");
                // A contact without a text id ends the whole import, before restoreBackup is
                // called. An entry that is not an object is merely skipped.
                if (id == entry.end() || !id->is_string())
                    throw BackupReadError("contact id not text");
                contacts.append(Contact(QString::fromStdString(id->get<std::string>()),
                    optionalText(entry, "nickname").value_or(u"Contact"_s),
                    optionalText(entry, "handle").value_or(QString()), false, optionalText(entry, "account")));
            }
        }
        QMap<QString, QList<Message>> messages;
        qint64 count = 0;
        if (const Json* chats = mapAt(document, "messages")) {
            for (const auto& [chatKey, list] : chats->items()) {
                if (!list.is_array())
                    continue;
                const QString chatId = QString::fromStdString(chatKey);
                const auto chatMedia = mediaPaths.find(chatId);
                // This creates the chat's entry even when its list turns out empty, so
                // restoreBackup also gets chats without messages.
                QList<Message>& into = messages[chatId];
                for (const Json& entry : list) {
                    if (!entry.is_object())
                        continue;
                    Message message = Message::fromJson(entry);
                    if (chatMedia != mediaPaths.end()) {
                        // The path from `mediaPaths`, looked up by chat id and then message id,
                        // replaces whatever path the message brought along in the document.
                        // Without a match the message keeps what fromJson gave it.
                        if (const auto path = chatMedia->second.find(message.id()); path != chatMedia->second.end())
                            message.setMediaPath(path->second);
                    }
                    into.append(std::move(message));
                    ++count;
                }
            }
        }
        auto restoring = m_hooks.messageStore().restoreBackup(contacts, messages);
        co_await std::move(restoring);
        life.check();

        bool organised = false;
        std::optional<QString> organiseFailure;
        // Circles and stars are not worth losing the import for, so an ordinary failure is only
        // noted here and logged below. StateGone is caught first and passed on, so that it ends
        // the import instead of being logged as a failed merge.
        try {
            auto merging = _mergeOrganisation(document);
            organised = co_await std::move(merging);
        } catch (const StateGone&) {
            throw;
        } catch (const std::exception& error) {
            organiseFailure = EventLog::ownErrText(error);
        }
        life.check();
        StoredCollections& collections = m_hooks.collections();
        if (organiseFailure)
            logState(u"backup", u"organisation_restore_fail", Json { { "err", *organiseFailure } });
        else if (organised)
            logState(u"backup", u"organisation_restored",
                Json { { "circles", collections.circles.size() }, { "starred", collections.starred.size() } });

        // The handle is filled in only when the user has none. It is set in memory before the save
        // suspends, so code running meanwhile already sees it.
        if (const std::optional<QString> handle = nonEmptyText(document, "handle");
            handle && !hasText(m_hooks.handle())) {
            m_hooks.handle() = *handle;
            auto saving = saveQuietly(store->saveHandle(*handle));
            co_await std::move(saving);
            life.check();
            logState(u"backup", u"handle_restored");
        }
        if (const std::optional<QString> status = nonEmptyText(document, "status");
            status && !hasText(m_hooks.status())) {
            // A status of 150 units is cut to its first 140. The save below takes the shortened
            // value, so memory and store agree.
            m_hooks.status() = status->left(kStatusLimit);
            auto saving = saveQuietly(store->saveMyStatus(*m_hooks.status()));
            co_await std::move(saving);
            life.check();
        }

        if (const Json* preAuth = mapAt(document, "preauth")) {
            bool adopted = false;
            // An expiry that is not a number throws and ends this merge. The sweep and the save
            // are then skipped, but the import itself goes on with the timers.
            try {
                PreAuthMaps& maps = m_hooks.preAuthMaps();
                if (const Json* issued = mapAt(*preAuth, "issued")) {
                    for (const auto& [token, expiry] : issued->items())
                        maps.issued[QString::fromStdString(token)] = expiry.get<qint64>();
                }
                if (const Json* out = mapAt(*preAuth, "out")) {
                    for (const auto& [account, token] : out->items())
                        maps.out[QString::fromStdString(account)] = LenientJson::textOf(token);
                }
                // Sweeping comes after both maps are merged and before the save, so what is
                // written is the swept state.
                maps.sweep(Clock::instance().nowMs());
                adopted = true;
            } catch (const std::exception&) {
                adopted = false;
            }
            if (adopted) {
                auto saving = m_hooks.savePreAuth();
                co_await std::move(saving);
                life.check();
            }
        }

        if (const Json* timers = mapAt(document, "disappearing")) {
            std::map<QString, qint64>& disappearing = m_hooks.disappearingTimers();
            for (const auto& [chat, seconds] : timers->items()) {
                // Anything but a positive number is passed over: of {"a": 60, "b": 0, "c": "60"}
                // only "a" is taken, replacing a timer that chat already had. Existing timers are
                // therefore never cleared by a backup.
                const qint64 value = seconds.is_number() ? seconds.get<qint64>() : 0;
                if (value > 0)
                    disappearing[QString::fromStdString(chat)] = value;
            }
            auto saving = m_hooks.saveDisappearing();
            co_await std::move(saving);
            life.check();
        }

        // The reload must come before the extras, which look for group chats in the conversation
        // list and would miss groups that were only just restored.
        auto reloading = m_hooks.reloadConversations();
        co_await std::move(reloading);
        life.check();
        auto extras = _applyBackupExtras(document, std::move(faces));
        co_await std::move(extras);
        life.check();
        // The sweep is started but not awaited. A QCoro task runs at once up to its first
        // suspension and carries on after its handle is dropped, so the import can report its
        // result without waiting for downloads.
        auto sweeping = _sweepRestoredMedia();
        Q_UNUSED(sweeping);
        m_hooks.notify();
        logState(u"backup", u"import_ok", Json { { "msgs", count }, { "chats", contacts.size() } });
        co_return count;
    } catch (const StateGone&) {
        co_return std::nullopt;
    } catch (const std::exception& error) {
        logState(u"backup", u"import_fail", Json { { "err", EventLog::ownErrText(error) } });
    }
    co_return std::nullopt;
}

// Merges circles, chat assignments and stars, and tells whether anything was added. The document
// is taken by value so that the pointers from mapAt stay valid across the awaits. `mapped` leads
// from a circle id in the backup to the id used here and must be complete before the assignments
// are read.
QCoro::Task<bool> BackupFamily::_mergeOrganisation(Json document)
{
    const LifeToken::Watch life = m_life.watch();
    const std::shared_ptr<SecureStore> store = m_hooks.store;
    StoredCollections& collections = m_hooks.collections();
    bool changed = false;
    std::map<QString, QString> mapped;
    if (const Json* circles = mapAt(document, "circles")) {
        for (const auto& [key, value] : circles->items()) {
            if (!value.is_object())
                continue;
            const QString id = QString::fromStdString(key);
            const CircleDef circle = CircleDef::fromJson(id, value);
            const QString name = circle.name().trimmed();
            if (name.isEmpty())
                continue;
            // With the same id on both sides the stored circle stays as it is, even if the backup
            // gives it another name.
            if (collections.circles.contains(id)) {
                mapped[id] = id;
                continue;
            }
            // Circles that share a name are joined instead of doubled. If the backup has "b1"
            // named "Family " and the account has "a7" named "family", then mapped["b1"] becomes
            // "a7", and chats the backup put in "b1" end up in "a7".
            std::optional<QString> sameName;
            for (const auto& [existingId, existing] : collections.circles) {
                if (CircleDef::fromJson(existingId, existing).name().trimmed().compare(name, Qt::CaseInsensitive)
                    == 0) {
                    sameName = existingId;
                    break;
                }
            }
            if (sameName) {
                mapped[id] = *sameName;
            } else {
                collections.circles[id] = circle.toJson();
                mapped[id] = id;
                changed = true;
            }
        }
    }
    if (const Json* circleOf = mapAt(document, "circle_of")) {
        // An assignment to a circle that is neither mapped nor stored is dropped, since the chat
        // would otherwise belong to a circle that does not exist. A chat that already has a circle
        // keeps it.
        for (const auto& [chatKey, circleValue] : circleOf->items()) {
            const QString circleId = LenientJson::textOf(circleValue);
            QString target;
            if (const auto it = mapped.find(circleId); it != mapped.end())
                target = it->second;
            else if (collections.circles.contains(circleId))
                target = circleId;
            else
                continue;
            const QString chat = QString::fromStdString(chatKey);
            if (!collections.circleOf.contains(chat)) {
                collections.circleOf[chat] = target;
                changed = true;
            }
        }
    }
    if (changed) {
        // Circles are written before the assignments that refer to them.
        auto writingCircles = saveQuietly(store->saveCircles(jsonMapText(collections.circles)));
        co_await std::move(writingCircles);
        life.check();
        auto writingAssignments = saveQuietly(store->saveCircleOf(textMapText(m_hooks.collections().circleOf)));
        co_await std::move(writingAssignments);
        life.check();
    }
    if (const auto starred = document.find("starred"); starred != document.end() && starred->is_array()) {
        QSet<QString>& set = m_hooks.collections().starred;
        // The size before and after tells whether the union gained anything: 3 stars plus 2 from
        // the backup, one of them known, gives 4, so the set is saved. If all were known, nothing
        // is written.
        const qsizetype before = set.size();
        for (const Json& id : *starred)
            set.insert(LenientJson::textOf(id));
        if (set.size() > before) {
            auto saving = saveQuietly(store->saveStarred(idListText(set)));
            co_await std::move(saving);
            life.check();
            changed = true;
        }
    }
    co_return changed;
}

// Takes over pictures and index entries that the account lacks. `taken` counts pictures whose key
// was recorded, `counted` those actually put to use; the two decide separately which maps need
// saving after the loop.
QCoro::Task<> BackupFamily::_applyBackupExtras(Json document, std::vector<Json> faces)
{
    const LifeToken::Watch life = m_life.watch();
    const std::shared_ptr<SecureStore> store = m_hooks.store;
    VelkaniStorage& storage = VelkaniStorage::instance();
    int taken = 0;
    int counted = 0;
    for (const Json& face : faces) {
        const std::optional<QString> path = optionalText(face, "path");
        const std::optional<QString> key = optionalText(face, "k");
        if (!hasText(path) || !hasText(key))
            continue;
        ++taken;
        // The key is recorded before the role is looked at, so it is kept even when the user's own
        // picture or a peer's existing one wins below.
        storage.avatarKeys[QFileInfo(*path).fileName()] = *key;
        const QString role = optionalText(face, "role").value_or(QString());
        const std::optional<QString> who = optionalText(face, "who");
        if (role == u"self") {
            if (hasText(m_hooks.selfPicture()))
                continue;
            m_hooks.selfPicture() = *path;
            auto saving = saveQuietly(store->saveSelfAvatar(*path));
            co_await std::move(saving);
            life.check();
            m_hooks.ownPictureReplaced();
            ++counted;
        } else if (role == u"peer" && hasText(who)) {
            std::map<QString, QString>& pictures = m_hooks.collections().peerAvatars;
            // Peer pictures change only in memory here; the one save after the loop covers them
            // all.
            if (!pictures.contains(*who)) {
                pictures[*who] = *path;
                ++counted;
            }
        } else if (role == u"group" && hasText(who)) {
            QList<Conversation>* chats = editableChats(m_hooks);
            // The list is walked by index because upsertGroup suspends and the list may be another
            // one afterwards. It is therefore asked for again after the await, and the loop
            // condition tests both null and the new size. `group` must not be used past that
            // await.
            for (qsizetype i = 0; chats && i < chats->size(); ++i) {
                std::optional<Group>& group = (*chats)[i].group();
                if ((*chats)[i].contact().id() != *who || !group || hasText(group->avatarPath()))
                    continue;
                group->setAvatarPath(*path);
                auto writing = m_hooks.messageStore().upsertGroup(*group);
                co_await std::move(writing);
                life.check();
                chats = editableChats(m_hooks);
                ++counted;
            }
        }
    }
    if (taken > 0) {
        auto saving = saveQuietly(store->saveAvatarKeys(textMapText(storage.avatarKeys)));
        co_await std::move(saving);
        life.check();
    }
    if (counted > 0) {
        auto saving = saveQuietly(store->savePeerAvatars(textMapText(m_hooks.collections().peerAvatars)));
        co_await std::move(saving);
        life.check();
    }
    const int recordings
        = addMissing(storage.recordingIndex, mapAt(document, "recording_index"), storage.dirFor(u"recordings"));
    if (recordings > 0) {
        auto saving = saveQuietly(store->saveRecIndex(jsonMapText(storage.recordingIndex)));
        co_await std::move(saving);
        life.check();
    }
    const int transcripts
        = addMissing(storage.transcriptIndex, mapAt(document, "transcript_index"), storage.dirFor(u"transcripts"));
    if (transcripts > 0) {
        auto saving = saveQuietly(store->saveTranscripts(jsonMapText(storage.transcriptIndex)));
        co_await std::move(saving);
        life.check();
    }
    // Call notes are not tied to a file in a folder, so no folder is given and only the key
    // decides.
    const int notes = addMissing(storage.callNotes, mapAt(document, "call_notes"), std::nullopt);
    if (notes > 0) {
        auto saving = saveQuietly(store->saveCallNotes(jsonMapText(storage.callNotes)));
        co_await std::move(saving);
        life.check();
    }
    logState(u"backup", u"extras_restored",
        Json { { "faces", counted }, { "recs", recordings }, { "transcripts", transcripts }, { "notes", notes } });
}

// Goes through messages whose media file is absent and either fetches it or marks it gone, up to
// kSweepLimit messages. As nobody awaits this task, it returns quietly when life.gone() says so
// instead of throwing through life.check().
QCoro::Task<> BackupFamily::_sweepRestoredMedia()
{
    const LifeToken::Watch life = m_life.watch();
    const QList<Conversation>* loaded = m_hooks.conversations();
    if (!loaded)
        co_return;
    // A copy, because the loop suspends and the live list may change meanwhile. The references
    // passed to fetchMedia point into this copy and stay valid.
    const QList<Conversation> chats = *loaded;
    int handled = 0;
    int fetched = 0;
    int gone = 0;
    // Looks in the live list, since a mark set during the fetch does not show in the copy being
    // walked.
    const auto markedGone = [this](const QString& chatId, const QString& messageId) {
        const QList<Conversation>* now = m_hooks.conversations();
        if (!now)
            return false;
        for (const Conversation& chat : *now) {
            if (chat.contact().id() != chatId)
                continue;
            for (const Message& message : chat.messages()) {
                if (message.id() == messageId)
                    return message.mediaGone();
            }
        }
        return false;
    };
    for (const Conversation& chat : chats) {
        if (handled >= kSweepLimit)
            break;
        const QList<Message> messages = chat.messages();
        for (const Message& message : messages) {
            if (message.mediaKind() == MediaKind::none || message.deleted() || message.viewOnce()
                || message.mediaGone())
                continue;
            if (hasText(message.mediaPath()) && QFileInfo(*message.mediaPath()).isFile())
                continue;
            ++handled;
            const QString chatId = chat.contact().id();
            // Without a blob id or a key there is nothing to fetch with, so the message is marked
            // gone in the store first and then, found again by its ids, in the live list.
            if (!hasText(message.blobId()) || !hasText(message.mediaKey())) {
                auto marking = m_hooks.messageStore().setMediaGone(chatId, message.id(), true);
                co_await std::move(marking);
                if (life.gone())
                    co_return;
                if (QList<Conversation>* now = editableChats(m_hooks)) {
                    for (Conversation& current : *now) {
                        if (current.contact().id() != chatId)
                            continue;
                        for (Message& m : current.messages()) {
                            if (m.id() == message.id())
                                m.setMediaGone(true);
                        }
                    }
                }
                ++gone;
            } else {
                auto fetching = m_hooks.fetchMedia(chat, message, *message.mediaKey());
                const std::optional<QString> path = co_await std::move(fetching);
                if (life.gone())
                    co_return;
                // A fetch that failed without the message being marked gone raises neither
                // counter. With "n" 10, "ok" 6 and "gone" 3, one message is still open.
                if (path)
                    ++fetched;
                else if (markedGone(chatId, message.id()))
                    ++gone;
            }
            // This leaves only the message loop; the same test at the head of the chat loop then
            // stops the sweep.
            if (handled >= kSweepLimit)
                break;
        }
    }
    if (handled == 0)
        co_return;
    Json data { { "n", handled }, { "ok", fetched }, { "gone", gone } };
    // Also set when the number of missing files happens to be exactly the limit.
    if (handled >= kSweepLimit)
        data["capped"] = true;
    logState(u"backup", u"restore_media_sweep", data);
    m_hooks.notify();
}

} // namespace velkani
