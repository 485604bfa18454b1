// Opening an archive and putting it into the account: the file road streams
// its media into the data folders, the bytes road takes the older sealed
// forms (and spills an archive to "tmp" for the file road). Every import
// holds the backup lock while it writes, so no backup captures half a restore.

#include "app/backup/backup_archive.h"
#include "app/backup/backup_key.h"
#include "app/data/secure_store.h"
#include "app/data/velkani_storage.h"
#include "app/diag/event_log.h"
#include "app/l10n/lang.h"
#include "app/state/backup/backup_family.h"
#include "app/state/common/state_log.h"
#include "app/util/clock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

constexpr QStringView kFileGone = u"That file is not there any more.";
constexpr QStringView kNotABackup = u"This is not a Velkani backup, or the file is damaged.";
constexpr QStringView kOtherWords
    = u"This backup was made with different 12 words, so it cannot be opened here (or the file is damaged).";

// Creates the folder on the way out, so callers can write into it at once. An empty result means
// dirFor knows no folder for the category; importBackupFromBytes then gives up, and placeMedia
// receives this function as its folder lookup.
std::optional<QString> folderOf(const QString& category)
{
    std::optional<QString> folder = VelkaniStorage::instance().dirFor(category);
    if (folder)
        QDir().mkpath(*folder);
    return folder;
}

} // namespace

// The sentence constants hold source text; it goes through tx() here, at the moment of failure,
// and stays in m_importError until the next import resets it.
void BackupFamily::_failImport(const QString& sentence)
{
    m_importError = tx(sentence);
}

// Both the present PIN share and the previous one are handed to BackupKey, and either may be
// absent. Failing to open shows as an exception, which _openDocument turns into the sentence about
// other words.
QCoro::Task<QByteArray> BackupFamily::_openBackupSealed(QByteArray sealed, QString phrase)
{
    const std::shared_ptr<SecureStore> store = m_hooks.store;
    auto readingShare = store->readPinShare();
    const std::optional<QString> share = co_await std::move(readingShare);
    auto readingPrevious = store->readPinSharePrev();
    const std::optional<QString> previous = co_await std::move(readingPrevious);
    auto opening = BackupKey::openSealed(std::move(sealed), std::move(phrase), share, previous);
    QByteArray plain = co_await std::move(opening);
    co_return plain;
}

void BackupFamily::_importFailed(const std::exception& error)
{
    // A sentence set closer to the cause wins. When no key opens the document, _openDocument sets
    // kOtherWords and throws; this handler then finds m_importError filled and just logs. An error
    // thrown with no sentence set, such as a short read, gets kNotABackup.
    if (!m_importError)
        _failImport(kNotABackup.toString());
    logState(u"backup", u"import_fail", Json { { "err", EventLog::ownErrText(error) } });
}

// Fails in two ways. No fitting key sets a sentence and throws, so the caller's handler logs it. A
// document that parses but is not an object sets a sentence and returns empty, which callers pass
// on as "no result". Text that is not JSON throws from parse and gets its sentence in
// _importFailed.
QCoro::Task<std::optional<Json>> BackupFamily::_openDocument(QByteArray sealed, QString phrase)
{
    QByteArray plain;
    bool opened = false;
    try {
        auto opening = _openBackupSealed(std::move(sealed), std::move(phrase));
        plain = co_await std::move(opening);
        opened = true;
    } catch (const std::exception&) {
        opened = false;
    }
    if (!opened) {
        _failImport(kOtherWords.toString());
        throw BackupReadError("no key opens the document");
    }
    Json document = Json::parse(plain.constData(), plain.constData() + plain.size());
    if (!document.is_object()) {
        _failImport(kNotABackup.toString());
        co_return std::nullopt;
    }
    co_return std::optional<Json>(std::move(document));
}

// Waits for a running backup of this family to end, then takes the lock on the storage root. An
// empty result has two meanings: an outer restore already holds the lock (m_importLockHeld above
// zero), or the lock could not be taken, which is logged. Callers go on in both cases, so the
// returned value is there to be kept alive, not tested.
QCoro::Task<std::optional<BackupLock>> BackupFamily::_importLock()
{
    const LifeToken::Watch life = m_life.watch();
    // Must come before the wait and the take: an import nested in restoreFrom or importBackupChain
    // would otherwise ask for a lock that its own caller is holding.
    if (m_importLockHeld > 0)
        co_return std::nullopt;
    // A loop, because another run may have started by the time this coroutine resumes. The
    // Completion is copied out first, so the wait does not depend on m_runEnd staying the same
    // object.
    while (m_running && m_runEnd) {
        const Completion ending = *m_runEnd;
        auto waiting = ending.wait();
        co_await std::move(waiting);
        life.check();
    }
    std::optional<BackupLock> lock = BackupLock::take(VelkaniStorage::instance().root());
    if (!lock)
        logState(u"backup", u"import_unlocked");
    co_return lock;
}

// Chooses the road by the first bytes. An archive is imported from disk under the lock; other
// content is read whole and given to importBackupFromBytes. The two call each other without
// looping, since that one comes back here only for bytes that begin with the archive magic.
QCoro::Task<std::optional<qint64>> BackupFamily::importBackupFromFile(QString path, ChainCollector readOnly, bool sync)
{
    const LifeToken::Watch life = m_life.watch();
    m_importError.reset();
    if (!QFileInfo(path).isFile()) {
        _failImport(kFileGone.toString());
        co_return std::nullopt;
    }
    QByteArray head;
    {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            head = file.read(BackupArchive::kHeaderBytes);
    }
    if (!BackupReader::_startsWith(head, BackupArchive::kMagic)) {
        // A chain import collects documents from archives; the older sealed forms have no road
        // into the collector, so they are refused here instead of being applied straight to the
        // account.
        if (readOnly) {
            _failImport(kNotABackup.toString());
            co_return std::nullopt;
        }
        QFile file(path);
        const QByteArray bytes = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        auto importing = importBackupFromBytes(bytes);
        const std::optional<qint64> result = co_await std::move(importing);
        co_return result;
    }
    const std::shared_ptr<SecureStore> store = m_hooks.store;
    auto reading = store->readMnemonic();
    const std::optional<QString> phrase = co_await std::move(reading);
    // Without the 12 words nothing can be opened. The result is empty and m_importError stays
    // unset, so a caller cannot count on finding a sentence after each empty result.
    if (life.gone() || !phrase || phrase->trimmed().isEmpty())
        co_return std::nullopt;
    try {
        auto locking = _importLock();
        // The lock lives until the end of this try block and so covers the media writes as well as
        // the applying of the document.
        const std::optional<BackupLock> lock = co_await std::move(locking);
        auto importing = _importArchive(std::move(path), std::move(readOnly), sync, *phrase);
        const std::optional<qint64> result = co_await std::move(importing);
        co_return result;
    } catch (const StateGone&) {
        co_return std::nullopt;
    } catch (const std::exception& error) {
        if (!life.gone())
            _importFailed(error);
    }
    co_return std::nullopt;
}

// Reads the archive front to back: header, sealed document of the length the header gives, then
// media. With a collector the media files are still written to the data folders; what is held back
// is the document, which is pushed to the collector with the placed paths and faces for
// _importChainLocked to merge.
QCoro::Task<std::optional<qint64>> BackupFamily::_importArchive(
    QString path, ChainCollector readOnly, bool sync, QString phrase)
{
    const LifeToken::Watch life = m_life.watch();
    QFile archive(path);
    if (!archive.open(QIODevice::ReadOnly))
        throw BackupReadError("archive open");
    const QByteArray head = archive.read(BackupArchive::kHeaderBytes);
    const std::optional<qint64> length = BackupReader::documentLength(head, archive.size());
    if (!length) {
        _failImport(kNotABackup.toString());
        co_return std::nullopt;
    }
    QByteArray sealed = archive.read(*length);
    // A truncated file gives fewer bytes than the header promised. Stopping here keeps a partial
    // document from reaching the key step, where it would be reported as made with other words.
    if (sealed.size() != *length)
        throw BackupReadError("archive document range");
    auto opening = _openDocument(std::move(sealed), std::move(phrase));
    std::optional<Json> opened = co_await std::move(opening);
    life.check();
    if (!opened)
        co_return std::nullopt;
    Json document = std::move(*opened);
    const auto media = document.find("media");
    const BackupReader::Placement placement { folderOf, sync, Clock::instance().nowMs() * 1000 };
    // Media begins right behind the document. With a document of 5000 bytes the offset is
    // kHeaderBytes + 5000. A document without "media" counts as one with an empty list.
    BackupReader::Placed placed = BackupReader::placeMedia(
        archive, BackupArchive::kHeaderBytes + *length, media == document.end() ? Json::array() : *media, placement);
    archive.close();
    logState(u"backup", u"media_restored", Json { { "n", placed.written } });
    if (readOnly) {
        readOnly->push_back(Collected { std::move(document), std::move(placed.mediaPaths), std::move(placed.faces) });
        // Zero is a success value: it tells _importChainLocked that the member was read, while an
        // empty result would stop the whole chain.
        co_return 0;
    }
    auto applying = _applyBackupMap(std::move(document), std::move(placed.mediaPaths), std::move(placed.faces), sync);
    const std::optional<qint64> count = co_await std::move(applying);
    co_return count;
}

QCoro::Task<std::optional<qint64>> BackupFamily::importBackupFromBytes(QByteArray bytes)
{
    const LifeToken::Watch life = m_life.watch();
    const std::shared_ptr<SecureStore> store = m_hooks.store;
    auto reading = store->readMnemonic();
    const std::optional<QString> phrase = co_await std::move(reading);
    if (life.gone() || !phrase || phrase->trimmed().isEmpty())
        co_return std::nullopt;
    m_importError.reset();
    // An archive is spilled to "tmp" because placeMedia works on an open file. No lock is taken on
    // this branch; importBackupFromFile takes it for itself.
    if (BackupReader::_startsWith(bytes, BackupArchive::kMagic)) {
        const std::optional<QString> tmp = folderOf(u"tmp"_s);
        if (!tmp)
            co_return std::nullopt;
        const QString path = *tmp + u"/import-"_s + QString::number(Clock::instance().nowMs()) + u".velkani"_s;
        // QSaveFile puts the file under its final name at commit(), so a failed or short write
        // leaves no partial archive at this path.
        QSaveFile out(path);
        if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit()) {
            _failImport(kNotABackup.toString());
            logState(u"backup", u"import_fail", Json { { "err", "spill write" } });
            co_return std::nullopt;
        }
        // Lets go of this coroutine's hold on the bytes before the import, which can be long and
        // reads from disk from here on.
        bytes.clear();
        auto importing = importBackupFromFile(path);
        const std::optional<qint64> result = co_await std::move(importing);
        QFile::remove(path);
        co_return result;
    }
    try {
        auto locking = _importLock();
        const std::optional<BackupLock> lock = co_await std::move(locking);
        auto opening = _openDocument(BackupReader::olderSealed(bytes), *phrase);
        std::optional<Json> opened = co_await std::move(opening);
        life.check();
        if (!opened)
            co_return std::nullopt;
        auto applying = _applyBackupMap(std::move(*opened));
        const std::optional<qint64> count = co_await std::move(applying);
        co_return count;
    } catch (const StateGone&) {
        co_return std::nullopt;
    } catch (const std::exception& error) {
        if (!life.gone())
            _importFailed(error);
    }
    co_return std::nullopt;
}

} // namespace velkani
