// Restoring from a backup place: what a place holds, one entry per chain;
// the chosen entry (with the chain members before it) brought down into
// "tmp" and imported; a chain's members merged into one document, keeping
// only the media the merged document still names and the newest copy of
// each picture.

#include "app/backup/backup_chain.h"
#include "app/backup/lenient_json.h"
#include "app/data/velkani_storage.h"
#include "app/diag/event_log.h"
#include "app/l10n/lang.h"
#include "app/state/backup/backup_events.h"
#include "app/state/backup/backup_family.h"
#include "app/state/common/state_log.h"
#include "app/util/clock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <set>

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

constexpr QStringView kNoRoom = u"This device has no room to bring the backup down.";
constexpr QStringView kNotWhole = u"This backup is not whole: one of its parts is missing. Try the one before it.";

// The files a restore brings down, deleted however it ends.
class RestoreTemporaries {
public:
    RestoreTemporaries() = default;
    RestoreTemporaries(const RestoreTemporaries&) = delete;
    RestoreTemporaries& operator=(const RestoreTemporaries&) = delete;
    ~RestoreTemporaries()
    {
        for (const QString& path : m_paths)
            QFile::remove(path);
    }
    void add(const QString& path) { m_paths.append(path); }
    const QStringList& paths() const { return m_paths; }

private:
    QStringList m_paths;
};

// Counts a hold of the backup lock for the imports made under it; the
// family may be gone when a restore that was waiting ends.
class LockHeld {
public:
    LockHeld(int& count, LifeToken::Watch life) : m_count(count), m_life(std::move(life)) { ++m_count; }
    LockHeld(const LockHeld&) = delete;
    LockHeld& operator=(const LockHeld&) = delete;
    ~LockHeld()
    {
        // The counter is a member of the family, so once the family is gone the reference points
        // at nothing and must not be touched.
        if (!m_life.gone())
            --m_count;
    }

private:
    int& m_count;
    const LifeToken::Watch m_life;
};

// Every file in the folders a restore writes to, as it stands before the
// restore: a merge never deletes one of these, even when an archive's copy
// turned out to be the same file.
std::set<QString> filesBefore()
{
    std::set<QString> files;
    // Paths are stored in absolute form and compared with the result of absolute(), so both sides
    // need the same form for the lookup to work.
    for (const QStringView category : { u"media", u"files", u"profile", u"recordings", u"transcripts" }) {
        const std::optional<QString> folder = VelkaniStorage::instance().dirFor(category);
        if (!folder)
            continue;
        const QDir dir(*folder);
        for (const QString& name : dir.entryList(QDir::Files))
            files.insert(dir.absoluteFilePath(name));
    }
    return files;
}

QString absolute(const QString& path)
{
    return QFileInfo(path).absoluteFilePath();
}

// Conversation id to the ids (as text) of the messages `document` keeps.
std::map<QString, std::set<QString>> keptMessages(const Json& document)
{
    // Ids are compared as text, because the media paths are keyed by text while a document may
    // hold an id in another JSON type. A conversation whose value is not an array gets no entry;
    // an empty array gets an empty set. For the caller both mean that no message is kept.
    std::map<QString, std::set<QString>> kept;
    const auto messages = document.find("messages");
    if (messages == document.end() || !messages->is_object())
        return kept;
    for (const auto& [chat, list] : messages->items()) {
        if (!list.is_array())
            continue;
        std::set<QString>& ids = kept[QString::fromStdString(chat)];
        for (const Json& message : list)
            if (message.is_object() && message.contains("id"))
                ids.insert(LenientJson::textOf(message["id"]));
    }
    return kept;
}

// A missing key and a null both give an empty string, which the caller's removable() test refuses
// as a path.
QString textMember(const Json& object, const char* key)
{
    const auto it = object.find(key);
    return it == object.end() || it->is_null() ? QString() : LenientJson::textOf(*it);
}

} // namespace

// Shows a chain as its newest member but with the size of the whole chain, since that is what a
// restore has to bring down. The name stays the member's own, and restoreFrom uses it to find the
// chain again.
QCoro::Task<std::vector<RemoteBackup>> BackupFamily::backupsIn(std::shared_ptr<BackupDestination> destination)
{
    auto listing = destination->list();
    const std::vector<RemoteBackup> listed = co_await std::move(listing);
    std::vector<RemoteBackup> entries;
    for (const RemoteChain& chain : BackupChain::group(listed)) {
        RemoteBackup entry = chain.newest();
        entry.size = chain.size();
        entries.push_back(std::move(entry));
    }
    co_return entries;
}

// Takes the lock before the download and keeps it until the import ends. The guards depend on
// their order: `held` is declared after `lock`, so the count drops before the lock is released,
// and the temporaries outside the try block are deleted last.
QCoro::Task<std::optional<qint64>> BackupFamily::restoreFrom(
    std::shared_ptr<BackupDestination> destination, RemoteBackup backup, BackupProgress progress)
{
    const LifeToken::Watch life = m_life.watch();
    m_importError.reset();
    const std::optional<QString> tmp = VelkaniStorage::instance().dirFor(u"tmp");
    if (!tmp || !QDir().mkpath(*tmp)) {
        _failImport(kNoRoom.toString());
        co_return std::nullopt;
    }
    RestoreTemporaries temporaries;
    const QString kind = destination->kind();
    try {
        auto locking = _importLock();
        const std::optional<BackupLock> lock = co_await std::move(locking);
        life.check();
        // From here on _importLock returns at once for the imports made below, which run under the
        // lock taken above.
        const LockHeld held(m_importLockHeld, life);

        std::vector<RemoteBackup> members { backup };
        const std::optional<QString> chainId = BackupChain::chainOf(backup.name);
        // If the place cannot list, the chosen member goes on alone, and the merge decides whether
        // it is enough.
        if (chainId && destination->canList()) {
            auto listing = destination->list();
            const std::vector<RemoteBackup> listed = co_await std::move(listing);
            life.check();
            for (const RemoteChain& chain : BackupChain::group(listed)) {
                if (chain.id != chainId)
                    continue;
                // Takes the chain up to and including the chosen member. From members A, B, C with
                // B chosen, A and B are fetched and the newer C is left out. If the name is no
                // longer listed, the whole chain is taken.
                const auto chosen = std::find_if(chain.members.begin(), chain.members.end(),
                    [&backup](const RemoteBackup& member) { return member.name == backup.name; });
                members.assign(
                    chain.members.begin(), chosen == chain.members.end() ? chain.members.end() : std::next(chosen));
                break;
            }
        }

        qint64 total = 0;
        for (const RemoteBackup& member : members)
            total += member.size;
        qint64 done = 0;
        auto reported = std::make_shared<qint64>(0);
        const qint64 startedUs = Clock::instance().nowMs() * 1000;
        for (size_t i = 0; i < members.size(); ++i) {
            const QString path
                = *tmp + u"/restore-"_s + QString::number(startedUs) + u'-' + QString::number(i) + u".velkani"_s;
            // Registered before the download starts, so a file left half written by an error is
            // deleted too.
            temporaries.add(path);
            // `done` is captured by value and holds the listed size of the members already
            // finished. With members of 100 and 50 bytes, 20 bytes into the second reports 120 of
            // 150. `reported` is shared between the steps, so if the first one sent 130 instead of
            // 100, the bar stays at 130 until the second passes it.
            const BackupProgress step = [progress, reported, done, total](qint64 received, qint64 all) {
                if (!progress)
                    return;
                // A place that lists a size below what it sends would move
                // the bar back at the next member.
                *reported = std::max(*reported, done + received);
                // When the place lists no sizes the total is 0, and the bar then uses the size the
                // running download itself reports.
                progress(*reported, total >= 1 ? total : all);
            };
            auto downloading = destination->download(members[i], path, step);
            co_await std::move(downloading);
            life.check();
            // Adds the listed size, not the received one, to stay in step with `total`.
            done += members[i].size;
        }
        qint64 bytes = 0;
        for (const QString& path : temporaries.paths())
            bytes += QFileInfo(path).size();
        logState(u"backup", u"fetched",
            Json {
                { "kind", kind }, { "parts", temporaries.paths().size() }, { "mb", BackupEvents::megabytes(bytes) } });

        // A chain member takes the chain road even when it is the sole file, because the merge is
        // where an incomplete chain is noticed.
        if (temporaries.paths().size() == 1 && !chainId) {
            auto importing = importBackupFromFile(temporaries.paths().front());
            const std::optional<qint64> result = co_await std::move(importing);
            co_return result;
        }
        auto importing = _importChainLocked(temporaries.paths());
        const std::optional<qint64> result = co_await std::move(importing);
        co_return result;
    } catch (const BackupDestError& error) {
        // The error text is a member, so the family must still be there before it is written.
        if (life.gone())
            co_return std::nullopt;
        m_importError = error.message();
        logState(u"backup", u"fetch_fail", Json { { "kind", kind }, { "code", error.code() } });
        co_return std::nullopt;
    } catch (const StateGone&) {
        co_return std::nullopt;
    }
}

// The same import as in restoreFrom for files that are already on disk. The files in `paths` are
// left in place; deleting downloads is the work of restoreFrom.
QCoro::Task<std::optional<qint64>> BackupFamily::importBackupChain(QStringList paths)
{
    const LifeToken::Watch life = m_life.watch();
    m_importError.reset();
    try {
        auto locking = _importLock();
        const std::optional<BackupLock> lock = co_await std::move(locking);
        life.check();
        const LockHeld held(m_importLockHeld, life);
        auto importing = _importChainLocked(std::move(paths));
        const std::optional<qint64> result = co_await std::move(importing);
        co_return result;
    } catch (const StateGone&) {
        co_return std::nullopt;
    }
}

// Must be called with the lock taken and m_importLockHeld raised, since importBackupFromFile asks
// for the lock again for each member. `paths` runs from the oldest member to the newest. Members
// are collected first, merged into one document, and applied once.
QCoro::Task<std::optional<qint64>> BackupFamily::_importChainLocked(QStringList paths)
{
    const LifeToken::Watch life = m_life.watch();
    m_importError.reset();
    // Taken before the first member is read, because collecting already writes media into these
    // folders.
    const std::set<QString> before = filesBefore();
    // Decides whether the merge may delete a file: it must have a path and must not have existed
    // before this restore.
    const auto removable
        = [&before](const QString& path) { return !path.isEmpty() && !before.contains(absolute(path)); };
    const auto members = std::make_shared<std::vector<Collected>>();
    for (const QString& path : paths) {
        auto reading = importBackupFromFile(path, members);
        const std::optional<qint64> read = co_await std::move(reading);
        life.check();
        if (!read)
            co_return std::nullopt;
    }

    // Only the documents are moved out; the members keep their media paths and faces for the steps
    // below.
    std::vector<Json> documents;
    documents.reserve(members->size());
    for (Collected& member : *members)
        documents.push_back(std::move(member.document));
    Json merged;
    try {
        merged = BackupChain::merge(documents);
    } catch (const ChainFormatError& error) {
        // The merge refuses a chain with a missing part. Nothing has been applied to the account
        // at this point.
        _failImport(kNotWhole.toString());
        logState(u"backup", u"chain_broken", Json { { "why", error.what() } });
        co_return std::nullopt;
    }
    documents.clear();

    const std::map<QString, std::set<QString>> kept = keptMessages(merged);
    MediaPaths mediaPaths;
    for (const Collected& member : *members) {
        for (const auto& [chat, byMessage] : member.mediaPaths) {
            const auto keeps = kept.find(chat);
            for (const auto& [message, path] : byMessage) {
                // Later members overwrite earlier ones, so when two of them carry media for the
                // same message, the newer path goes into the result. Media of a message that the
                // merged document no longer has is deleted, unless the file was there before.
                if (keeps != kept.end() && keeps->second.contains(message))
                    mediaPaths[chat][message] = path;
                else if (removable(path))
                    QFile::remove(path);
            }
        }
    }

    // Walks from the newest face to the oldest and keeps the first one for each role and who. If
    // member 1 has A1 and B1 and member 2 has A2, the walk keeps A2 and B1 and puts A1 among the
    // older paths; the reversal then gives B1, A2, the order of the archives.
    std::vector<Json> faces;
    std::set<QString> seen;
    std::vector<QString> olderPaths;
    for (auto member = members->rbegin(); member != members->rend(); ++member) {
        for (auto face = member->faces.rbegin(); face != member->faces.rend(); ++face) {
            const QString key = textMember(*face, "role") + u'|' + textMember(*face, "who");
            if (seen.insert(key).second)
                faces.push_back(*face);
            else
                olderPaths.push_back(textMember(*face, "path"));
        }
    }
    std::reverse(faces.begin(), faces.end());
    for (const QString& path : olderPaths) {
        // An older face may point to the same file as a kept one, so a path still in use is not
        // deleted.
        const bool used = std::any_of(
            faces.begin(), faces.end(), [&path](const Json& face) { return textMember(face, "path") == path; });
        if (!used && removable(path))
            QFile::remove(path);
    }

    logState(u"backup", u"chain_merged", Json { { "parts", members->size() } });
    auto applying = _applyBackupMap(std::move(merged), std::move(mediaPaths), std::move(faces));
    const std::optional<qint64> count = co_await std::move(applying);
    co_return count;
}

} // namespace velkani
