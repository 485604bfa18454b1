/*
 * Gathers the account into one JSON document and the list of media files that belong to it.
 * _collectBackup first has _fullHistory read the messages, then walks messages, pictures and the
 * storage's indexes to fill a MediaList, and last lets _backupData turn history and settings into
 * the document. Only the history read suspends. What follows runs in one go on the same thread of
 * control, so settings, pictures and indexes are read without a suspension between them.
 */
#include "app/state/backup/backup_collect.h"

#include "app/data/message_store.h"
#include "app/data/official_account.h"
#include "app/data/velkani_storage.h"
#include "app/diag/event_log.h"
#include "app/models/circle_def.h"
#include "app/state/backup/backup_events.h"
#include "app/state/common/state_log.h"
#include "app/util/clock.h"

#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

// The listed files and their sources, built entry by entry.
class MediaList {
public:
    // With `on` false, add() takes nothing, and the list stays empty without the callers having to
    // ask.
    explicit MediaList(bool on) : m_on(on) { }

    // Lists `path` under `cat` as `head`, "cat", "n", "len" and `tail` when
    // media are on and the file exists with at least one byte.
    void add(const QString& path, QStringView cat, Json head = Json::object(), Json tail = Json::object())
    {
        if (!m_on || path.isEmpty())
            return;
        const QFileInfo info(path);
        if (!info.isFile() || info.size() < 1)
            return;
        // The file's own name only: a full path would carry the home folder
        // and the user's name into every backup.
        Json entry = std::move(head);
        entry["cat"] = cat.toString();
        entry["n"] = info.fileName();
        entry["len"] = info.size();
        // The tail is written last and would replace "cat", "n" or "len" if it used those names;
        // addPicture passes "role", "who" and "k".
        for (auto& [key, value] : tail.items())
            entry[key] = std::move(value);
        // Entry and source are added together, so the entry at position i describes the source at
        // position i. _sendDelta picks its files by such an index, so neither list may be sorted
        // or thinned out alone.
        m_entries.push_back(std::move(entry));
        m_sources.push_back(path);
        m_bytes += info.size();
    }
    // A profile picture, with the media key the store keeps for it.
    void addPicture(const QString& path, QStringView role, const std::optional<QString>& who)
    {
        Json extra { { "role", role.toString() } };
        if (who)
            extra["who"] = *who;
        const std::optional<QString> key = VelkaniStorage::instance().avatarKeyFor(path);
        // A missing key is written as null instead of being left out. The restore's optionalText
        // reads null as none.
        extra["k"] = key ? Json(*key) : Json();
        add(path, u"profile", Json::object(), std::move(extra));
    }
    // A file named by an index key in one of the store's folders. A key is
    // a plain file name: one that leaves the folder (a restored index may
    // hold anything) lists nothing.
    void addIndexed(QStringView folder, const QString& name)
    {
        const std::optional<QString> dir = VelkaniStorage::instance().dirFor(folder);
        // "a.m4a" is listed, while "../a.m4a", "x/a.m4a" and ".." are not.
        if (dir && !name.isEmpty() && !name.contains(u'/') && name != u"." && name != u"..")
            add(*dir + u'/' + name, folder);
    }

    // This and sources() hand over their list by moving it, so each may be called only once.
    // count() reads the sources and has to come before sources().
    Json entries() { return std::move(m_entries); }
    QStringList sources() { return std::move(m_sources); }
    qint64 bytes() const { return m_bytes; }
    qsizetype count() const { return m_sources.size(); }

private:
    const bool m_on;
    Json m_entries = Json::array();
    QStringList m_sources;
    qint64 m_bytes = 0;
};

Json indexJson(const std::map<QString, Json>& index)
{
    Json map = Json::object();
    for (const auto& [key, entry] : index)
        map[key.toStdString()] = entry;
    return map;
}

} // namespace

// Gives each loaded chat with its messages: straight from memory when its history is complete,
// otherwise read from the message store. With no conversation list the result is empty.
QCoro::Task<ChatHistory> BackupCollect::_fullHistory()
{
    const LifeToken::Watch life = m_life.watch();
    ChatHistory history;
    const QList<Conversation>* loaded = m_hooks.conversations();
    if (!loaded)
        co_return history;
    // A copy: the inbox may change while the database reads.
    const QList<Conversation> chats = *loaded;
    for (const Conversation& chat : chats) {
        const QString id = chat.contact().id();
        if (chat.historyComplete()) {
            history.emplace_back(id, chat.messages());
            continue;
        }
        QList<Message> messages;
        try {
            auto reading = m_hooks.messageStore().loadAllMessages(id);
            messages = co_await std::move(reading);
        } catch (const std::exception& error) {
            EventLog::instance().logError(u"backup_history_read", error);
            // If the read fails, the part already in memory is used, so one chat in trouble
            // shortens its own history but does not stop the backup.
            messages = chat.messages();
        }
        // Stands after the handler so that it also runs when the read failed, before the hooks are
        // used for the next chat.
        life.check();
        history.emplace_back(id, std::move(messages));
    }
    co_return history;
}

// Contacts come from the conversation list as it is now, messages from the history read earlier. A
// chat that appeared during that read is thus listed as a contact without a "messages" entry.
Json BackupCollect::_backupData(const ChatHistory& history) const
{
    Json contacts = Json::array();
    if (const QList<Conversation>* chats = m_hooks.conversations()) {
        for (const Conversation& chat : *chats) {
            const Contact& c = chat.contact();
            Json entry { { "id", c.id() }, { "nickname", c.nickname() }, { "handle", c.handle() } };
            if (c.accountId())
                entry["account"] = *c.accountId();
            contacts.push_back(std::move(entry));
        }
    }
    Json messages = Json::object();
    for (const auto& [id, list] : history) {
        Json stored = Json::array();
        for (const Message& m : list)
            stored.push_back(m.toJson());
        messages[id.toStdString()] = std::move(stored);
    }
    Json disappearing = Json::object();
    for (const auto& [id, seconds] : m_hooks.disappearing())
        disappearing[id.toStdString()] = seconds;
    Json document { { "v", 1 }, { "created", Clock::instance().nowMs() }, { "contacts", std::move(contacts) },
        { "messages", std::move(messages) }, { "disappearing", std::move(disappearing) },
        { "preauth", m_hooks.preAuth() } };
    // Empty handles, statuses, circles and stars are left out altogether rather than written as
    // empty values.
    if (const auto handle = m_hooks.ownHandle(); handle && !handle->isEmpty())
        document["handle"] = *handle;
    if (const auto status = m_hooks.ownStatus(); status && !status->isEmpty())
        document["status"] = *status;
    if (!m_hooks.circles().empty()) {
        Json circles = Json::object();
        // Each circle passes through CircleDef, so the backup holds the form toJson writes and not
        // the stored map as it stands.
        for (const auto& [id, map] : m_hooks.circles())
            circles[id.toStdString()] = CircleDef::fromJson(id, map).toJson();
        document["circles"] = std::move(circles);
    }
    if (!m_hooks.circleOf().empty()) {
        Json circleOf = Json::object();
        for (const auto& [chat, circle] : m_hooks.circleOf())
            circleOf[chat.toStdString()] = circle;
        document["circle_of"] = std::move(circleOf);
    }
    if (!m_hooks.starred().isEmpty()) {
        QStringList starred(m_hooks.starred().begin(), m_hooks.starred().end());
        // A QSet has no fixed order; sorting makes equal sets give equal lists.
        starred.sort();
        document["starred"] = starred;
    }
    return document;
}

// With `media` false no files are listed, but the recording, transcript and call note indexes
// still go into the document.
QCoro::Task<CollectedBackup> BackupCollect::_collectBackup(bool media)
{
    const LifeToken::Watch life = m_life.watch();
    auto reading = _fullHistory();
    const ChatHistory history = co_await std::move(reading);
    life.check();

    MediaList files(media);
    for (const auto& [id, messages] : history) {
        for (const Message& m : messages) {
            // This concerns only the files: the messages themselves, deleted and view-once ones
            // included, are still written by _backupData.
            if (m.deleted() || m.viewOnce() || !m.mediaPath())
                continue;
            const QString& path = *m.mediaPath();
            // A path such as "/x/files/a.pdf" is listed under "files", others under "media". "c"
            // and "id" name the chat and message the file belongs to.
            files.add(path, path.contains(u"/files/") ? u"files" : u"media", Json { { "c", id }, { "id", m.id() } });
        }
    }
    if (const auto own = m_hooks.ownPicture())
        files.addPicture(*own, u"self", std::nullopt);
    for (const auto& [account, path] : m_hooks.peerPictures()) {
        if (!OfficialAccount::isOfficial(account))
            files.addPicture(path, u"peer", account);
    }
    if (const QList<Conversation>* chats = m_hooks.conversations()) {
        for (const Conversation& chat : *chats) {
            if (chat.group() && chat.group()->avatarPath())
                files.addPicture(*chat.group()->avatarPath(), u"group", chat.contact().id());
        }
    }
    const VelkaniStorage& store = VelkaniStorage::instance();
    for (const auto& [name, entry] : store.recordingIndex) {
        files.addIndexed(u"recordings", name);
        const auto thumb = entry.is_object() ? entry.find("thumb") : entry.end();
        // A recording's thumbnail lies in the same folder but has no index key of its own, so it
        // is listed through its recording.
        if (entry.is_object() && thumb != entry.end() && thumb->is_string())
            files.addIndexed(u"recordings", qstr(thumb->get<std::string>()));
    }
    for (const auto& [name, entry] : store.transcriptIndex)
        files.addIndexed(u"transcripts", name);

    Json document = _backupData(history);
    // Both figures are taken before the lists are moved out; after sources() the count would no
    // longer be reliable.
    const qsizetype count = files.count();
    const qint64 bytes = files.bytes();
    document["media"] = files.entries();
    document["recording_index"] = indexJson(store.recordingIndex);
    document["transcript_index"] = indexJson(store.transcriptIndex);
    document["call_notes"] = indexJson(store.callNotes);
    logState(u"backup", u"collected",
        Json { { "chats", history.size() }, { "media", count }, { "mb", BackupEvents::megabytes(bytes) } });
    co_return CollectedBackup { std::move(document), files.sources() };
}

} // namespace velkani
