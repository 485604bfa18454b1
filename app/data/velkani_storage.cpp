/*
 * Keeps an account slot's files in a folder tree of its own, with sealed blobs on disk and decoded
 * bytes in a bounded memory cache or in short-lived copies under "tmp". init has to succeed first:
 * it sets m_root, and without a root the path lookups answer none. Writing turns a cleaned name
 * into a path and renames the finished file into place. Reading tries the cache, ordered from
 * least to most recently used, before it decodes the file. m_generation ties a running decode to
 * the run that began it, so that reset can keep its result out of the cache.
 */
#include "app/data/velkani_storage.h"

#include "app/crypto/media/media_seal.h"
#include "app/crypto/media/media_v2_key.h"
#include "app/data/account_slots.h"
#include "app/util/clock.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include <algorithm>
#include <exception>

namespace velkani {
namespace {

constexpr auto kOwnerOnlyDir = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
constexpr auto kOwnerOnlyFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
// Hidden and system entries are included so that a sweep also sees dot files, which a plain
// listing leaves out.
constexpr QDir::Filters kEveryEntry = QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System;

QString documentsDir()
{
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

// Deletes a file, a symbolic link (never what it points to) or a folder tree.
bool removeEntry(const QFileInfo& info)
{
    // isDir follows links, so a link to a folder needs the second test to reach QFile::remove,
    // which takes away the link alone.
    if (info.isDir() && !info.isSymLink())
        return QDir(info.filePath()).removeRecursively();
    return QFile::remove(info.filePath());
}

qint64 sizeOf(const QFileInfo& info)
{
    if (!info.isDir() || info.isSymLink())
        return info.size();
    qint64 total = 0;
    QDirIterator it(info.filePath(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        total += it.fileInfo().size();
    }
    return total;
}

// Ages are measured by the same Clock that stamps the names in _reserveTmp.
QDateTime now()
{
    return QDateTime::fromMSecsSinceEpoch(Clock::instance().nowMs());
}

} // namespace

// init, the move from the old tree and _createFolders all work from this list. dirFor does not
// consult it: the sticker installer asks for "stickers" and creates that folder itself.
const QStringList& VelkaniStorage::folders()
{
    static const QStringList names { QStringLiteral("media"), QStringLiteral("files"), QStringLiteral("profile"),
        QStringLiteral("status"), QStringLiteral("diagnostics"), QStringLiteral("recordings"),
        QStringLiteral("transcripts"), QStringLiteral("tmp"), QStringLiteral("backup") };
    return names;
}

VelkaniStorage& VelkaniStorage::instance()
{
    static VelkaniStorage storage;
    return storage;
}

QString VelkaniStorage::baseDir()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

// Slot "2" gives a folder ending in "/velkani-2", the empty slot one ending in "/velkani".
QString VelkaniStorage::_dataRootOfCurrentSlot()
{
    const QString slot = AccountSlots::current();
    return baseDir() + QStringLiteral("/velkani") + (slot.isEmpty() ? QString() : u'-' + slot);
}

// Does nothing once a root is set. The root is set only after every folder exists, so a failed
// call leaves the store without one and a later call can try again.
void VelkaniStorage::init(bool sweep)
{
    if (m_root)
        return;
    try {
        const QString root = _dataRootOfCurrentSlot();
        // The old tree's name carries no slot, so only the unnamed slot may take it over.
        if (AccountSlots::current().isEmpty())
            _relocateDesktopTree(root);
        for (const QString& folder : folders()) {
            if (!QDir().mkpath(root + u'/' + folder))
                return;
        }
        // The slot's files are the user's alone; plain copies live in "tmp".
        QFile::setPermissions(root, kOwnerOnlyDir);
        QFile::setPermissions(root + QStringLiteral("/tmp"), kOwnerOnlyDir);
        m_root = root;
        // Has to follow the assignment of m_root, since _sweepTmp returns at once without a root.
        if (sweep)
            _sweepTmp();
    } catch (...) {
        // A store without a root answers none everywhere; the start goes on.
    }
}

void VelkaniStorage::reset()
{
    // Plain copies must not outlive the run that made them.
    _sweepTmp();
    m_root.reset();
    m_plainCache.clear();
    m_cacheBytes = 0;
    // A readSealed suspended across this call sees the changed number and does not put its bytes
    // into the emptied cache.
    ++m_generation;
}

void VelkaniStorage::_relocateDesktopTree(const QString& newRoot)
{
    const QString oldRoot = documentsDir() + QStringLiteral("/velkani");
    if (QDir::cleanPath(oldRoot) == QDir::cleanPath(newRoot) || !QFileInfo(oldRoot).isDir())
        return;
    // Only the parent is created, because the rename needs its target to be absent. If the rename
    // fails, init builds the new tree and a later start goes through the merge below.
    if (!QFileInfo::exists(newRoot)) {
        QDir().mkpath(QFileInfo(newRoot).absolutePath());
        QDir().rename(oldRoot, newRoot);
        return;
    }
    for (const QString& folder : folders()) {
        const QString from = oldRoot + u'/' + folder;
        if (!QFileInfo(from).isDir())
            continue;
        const QString to = newRoot + u'/' + folder;
        if (!QDir().mkpath(to))
            continue;
        // Only files lying directly in the folder are moved. One whose name is already taken in
        // the new tree stays where it was.
        const QFileInfoList files = QDir(from).entryInfoList(QDir::Files | QDir::Hidden | QDir::System);
        for (const QFileInfo& file : files) {
            const QString target = to + u'/' + file.fileName();
            if (!QFileInfo::exists(target))
                QFile::rename(file.filePath(), target); // a failed move leaves that file behind
        }
    }
}

// Needs m_root, which _sweepTmp checks before calling. A lock dated in the future gives a negative
// age and counts as fresh.
bool VelkaniStorage::_backupLockFresh() const
{
    const QFileInfo lock(*m_root + u'/' + kBackupLockName.toString());
    if (!lock.exists())
        return false;
    const QDateTime modified = lock.lastModified();
    return modified.isValid() && modified.secsTo(now()) < kBackupLockFresh.count();
}

void VelkaniStorage::_sweepTmp()
{
    if (!m_root)
        return;
    // While the lock is fresh, entries with the backup work prefix are spared, since a backup may
    // still be using them.
    const bool lockFresh = _backupLockFresh();
    const QFileInfoList entries = QDir(*m_root + QStringLiteral("/tmp")).entryInfoList(kEveryEntry);
    for (const QFileInfo& entry : entries) {
        if (lockFresh && entry.fileName().startsWith(kBackupWorkPrefix))
            continue;
        removeEntry(entry);
    }
}

qint64 VelkaniStorage::sweepTmpOlderThan(std::chrono::milliseconds age)
{
    return m_root ? sweepFolderOlderThan(*m_root + QStringLiteral("/tmp"), age) : 0;
}

qint64 VelkaniStorage::sweepFolderOlderThan(const QString& folder, std::chrono::milliseconds age)
{
    // An entry exactly at the cutoff goes too: with now at 10000 ms and an age of 3000 ms, one
    // modified at 7000 is removed and one at 7001 stays. A folder is judged by its own time, not
    // by that of its contents.
    const QDateTime cutoff = now().addMSecs(-age.count());
    qint64 freed = 0;
    const QFileInfoList entries = QDir(folder).entryInfoList(kEveryEntry);
    for (const QFileInfo& entry : entries) {
        const QDateTime modified = entry.lastModified();
        if (!modified.isValid() || modified > cutoff)
            continue;
        // Measured before the removal, after which there is nothing left to measure. A removal
        // that fails adds nothing to the sum.
        const qint64 size = sizeOf(entry);
        if (removeEntry(entry))
            freed += size;
    }
    return freed;
}

void VelkaniStorage::_createFolders() const
{
    for (const QString& folder : folders())
        QDir().mkpath(*m_root + u'/' + folder);
    QFile::setPermissions(*m_root, kOwnerOnlyDir);
    QFile::setPermissions(*m_root + QStringLiteral("/tmp"), kOwnerOnlyDir);
}

void VelkaniStorage::wipeAll()
{
    // Also works before init, by falling back to the path the current slot would use.
    const QString root = m_root.value_or(_dataRootOfCurrentSlot());
    if (QFileInfo::exists(root))
        QDir(root).removeRecursively();
    for (const QString& legacy : { QStringLiteral("/velkani_media"), QStringLiteral("/velkani_diag") }) {
        const QString path = documentsDir() + legacy;
        if (QFileInfo::exists(path))
            QDir(path).removeRecursively();
    }
    // m_root stays set, so the folders must exist again for the writes that follow.
    if (m_root)
        _createFolders();
}

// Works on UTF-16 units and keeps the length: "a/b c.jpg" becomes "a_b_c.jpg". Different names can
// meet in one result, as "a/b" and "a b" do.
QString VelkaniStorage::_safeName(const QString& name)
{
    QString out = name;
    for (QChar& c : out) {
        const char16_t u = c.unicode();
        const bool keep = (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9') || u == u'_'
            || u == u'.' || u == u'-';
        if (!keep)
            c = u'_';
    }
    return out;
}

// The kind is joined as given, without the cleaning a name gets, and an answer does not mean the
// folder exists.
std::optional<QString> VelkaniStorage::dirFor(QStringView kind) const
{
    if (!m_root)
        return std::nullopt;
    return *m_root + u'/' + kind.toString();
}

std::optional<QString> VelkaniStorage::sealedBlobPath(QStringView kind, const QString& name) const
{
    const auto dir = dirFor(kind);
    const QString safe = _safeName(name);
    // "." and ".." survive the character rule but would name the folder or
    // its parent rather than a file in it.
    if (!dir || safe.isEmpty() || safe == u"." || safe == u"..")
        return std::nullopt;
    return *dir + u'/' + safe;
}

QString VelkaniStorage::posterPathFor(const QString& path)
{
    return path + QStringLiteral(".poster.enc");
}

// The bytes are written as they come, so the caller must have sealed them. None means there is no
// usable path; a failed write throws instead.
std::optional<QString> VelkaniStorage::writeSealedBlob(QStringView kind, const QString& name, const QByteArray& bytes)
{
    const auto path = sealedBlobPath(kind, name);
    if (!path)
        return std::nullopt;
    // Written beside and renamed into place: an earlier file of the name is
    // never left half overwritten.
    QSaveFile file(*path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw StorageWriteError("cannot write sealed file");
    // The cache may still hold the plain bytes of the file just replaced.
    evict(*path);
    return path;
}

QCoro::Task<std::optional<SealedFile>> VelkaniStorage::sealAndWrite(QString kind, QString name, QByteArray bytes)
{
    // Checked first so that nothing is sealed without a place to go. writeSealedBlob checks again,
    // as the root may be gone after the suspension.
    if (!sealedBlobPath(kind, name))
        co_return std::nullopt;
    SealedMedia sealed = co_await MediaCrypto::seal(std::move(bytes));
    const auto path = writeSealedBlob(kind, name, sealed.blob);
    if (!path)
        co_return std::nullopt;
    // The key is handed to the caller and not kept here; the file cannot be opened without it.
    co_return SealedFile { sealed.keyB64, *path };
}

void VelkaniStorage::_report(const char* reason) const
{
    if (onReadFail)
        onReadFail(QString::fromLatin1(reason));
}

bool VelkaniStorage::isCached(const QString& path) const
{
    return std::any_of(m_plainCache.begin(), m_plainCache.end(), [&](const auto& e) { return e.first == path; });
}

void VelkaniStorage::evict(const QString& path)
{
    const auto it
        = std::find_if(m_plainCache.begin(), m_plainCache.end(), [&](const auto& e) { return e.first == path; });
    if (it == m_plainCache.end())
        return;
    m_cacheBytes -= it->second.size();
    m_plainCache.erase(it);
}

void VelkaniStorage::_cachePut(const QString& path, QByteArray bytes)
{
    // Bytes over the whole budget would push out every other entry and then themselves.
    if (bytes.size() > kCacheBytes)
        return;
    // Keeps one entry per path, so its size is not counted twice.
    evict(path);
    m_cacheBytes += bytes.size();
    m_plainCache.emplace_back(path, std::move(bytes));
    // Drops from the front, the least recently used end, until both the entry count and the byte
    // total fit.
    while (m_plainCache.size() > static_cast<std::size_t>(kCacheEntries) || m_cacheBytes > kCacheBytes) {
        m_cacheBytes -= m_plainCache.front().second.size();
        m_plainCache.erase(m_plainCache.begin());
    }
}

QCoro::Task<std::optional<QByteArray>> VelkaniStorage::readSealed(QString path, std::optional<QString> key)
{
    if (!key) {
        _report("no_key");
        co_return std::nullopt;
    }
    const auto hit
        = std::find_if(m_plainCache.begin(), m_plainCache.end(), [&](const auto& e) { return e.first == path; });
    if (hit != m_plainCache.end()) {
        // Moved to the most recently used end.
        auto entry = std::move(*hit);
        // The entry is held in a local because erase invalidates the iterator. m_cacheBytes stays
        // as it is, since the same bytes go back in.
        m_plainCache.erase(hit);
        m_plainCache.push_back(std::move(entry));
        // A copy made here: QCoro moves from an lvalue of another type
        // than the task's, which would empty the cached entry.
        co_return std::optional<QByteArray>(m_plainCache.back().second);
    }
    const QFileInfo info(path);
    // Only existing files are refused here; an absent one goes on to the open below and is
    // reported as "missing". tmpPlainCopy decodes such keys from file to file and does not meet
    // this limit.
    if (MediaV2Key::isV2(key) && info.exists() && info.size() > kV2InMemoryLimit) {
        _report("v2_too_large_in_memory");
        co_return std::nullopt;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        _report(info.exists() ? "read_io" : "missing");
        co_return std::nullopt;
    }
    QByteArray sealed = file.readAll();
    // readAll returns what it got even when reading broke off, so the error has to be asked for.
    if (file.error() != QFileDevice::NoError) {
        _report("read_io");
        co_return std::nullopt;
    }
    file.close();
    const quint64 generation = m_generation;
    std::optional<QByteArray> plain;
    try {
        plain = co_await MediaCrypto::open(std::move(sealed), *key);
    } catch (const std::exception&) {
        _report("open_fail");
        co_return std::nullopt;
    }
    // After a reset the caller still gets its bytes; they are just not cached.
    if (generation == m_generation)
        _cachePut(path, *plain);
    co_return plain;
}

std::optional<QString> VelkaniStorage::_reserveTmp(const QString& name) const
{
    const auto dir = dirFor(u"tmp");
    if (!dir)
        return std::nullopt;
    const QString safe = _safeName(name);
    // Two copies of one name within the same millisecond must not share a
    // file: the next free millisecond is taken instead.
    qint64 stamp = Clock::instance().nowMs();
    for (int attempt = 0; attempt < 1000; ++attempt, ++stamp) {
        const QString path = *dir + u'/' + QString::number(stamp) + u'_' + safe;
        QFile file(path);
        // NewOnly creates the file or fails if it exists, so an empty file holds the name for the
        // caller. If stamp 5000 is taken for "a.jpg", "5001_a.jpg" is tried next.
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly, kOwnerOnlyFile))
            return path;
        // Only a name already taken is worth another try; other failures, such as an absent
        // folder, would just repeat.
        if (file.error() != QFileDevice::OpenError || !QFileInfo::exists(path))
            return std::nullopt;
    }
    return std::nullopt;
}

// The copy belongs to the caller, who hands it to disposeTmp when done; the sweeps of "tmp"
// collect what is left over.
QCoro::Task<std::optional<QString>> VelkaniStorage::tmpPlainCopy(QString path, std::optional<QString> key, QString name)
{
    if (!m_root)
        co_return std::nullopt;
    if (key) {
        if (const auto v2 = MediaV2Key::decode(*key)) {
            const auto tmp = _reserveTmp(name);
            if (!tmp)
                co_return std::nullopt;
            try {
                co_await MediaCryptoV2::openFile(path, *tmp, *v2);
            } catch (const std::exception&) {
                // The reserved file exists by now and may hold part of the plain content.
                QFile::remove(*tmp);
                _report("v2_open_fail");
                co_return std::nullopt;
            }
            co_return tmp;
        }
    }
    // An absent key comes this way too, so that readSealed reports "no_key". The name is reserved
    // only after the read, so a failed read leaves no empty file.
    auto plain = co_await readSealed(path, key);
    if (!plain)
        co_return std::nullopt;
    const auto tmp = _reserveTmp(name);
    if (!tmp)
        co_return std::nullopt;
    QFile file(*tmp);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(*plain) != plain->size()
        || !file.flush()) {
        // Closed first, because Windows does not remove a file that is still open.
        file.close();
        QFile::remove(*tmp);
        co_return std::nullopt;
    }
    co_return tmp;
}

void VelkaniStorage::disposeTmp(const std::optional<QString>& path)
{
    if (path)
        QFile::remove(*path);
}

void VelkaniStorage::deleteSealed(const std::optional<QString>& path)
{
    if (!path)
        return;
    evict(*path);
    QFile::remove(*path);
    const QString poster = posterPathFor(*path);
    // A poster is cached under its own path, so it needs an eviction of its own.
    evict(poster);
    if (QFileInfo::exists(poster))
        QFile::remove(poster);
}

std::optional<QString> VelkaniStorage::avatarKeyFor(const QString& path) const
{
    // Keys are looked up by file name alone, so ".../profile/a.enc" asks for "a.enc" and a moved
    // root changes nothing.
    const auto it = avatarKeys.constFind(path.section(u'/', -1));
    if (it == avatarKeys.constEnd())
        return std::nullopt;
    return *it;
}

} // namespace velkani
