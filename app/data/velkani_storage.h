#pragma once

// VelkaniStorage: the files of the current account slot. Media are kept on
// disk only sealed; a small in-memory cache holds recently opened plaintext;
// plain copies for outside viewers go to the slot's private "tmp" folder
// (owner-only folder and files) and are swept at start and at reset.
//
// Data root: baseDir() + "/velkani", plus "-" + slot for any slot but the
// first. Paths are joined with "/". Process-wide, main thread only; sealing
// and opening of large inputs run on the worker pool inside the media crypto.
//
// Path operations answer none before init(). Reads report a failure reason
// through onReadFail ("no_key", "v2_too_large_in_memory", "read_io",
// "missing", "open_fail", "v2_open_fail") and answer none.

#include "app/data/data_errors.h"
#include "app/util/json.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace velkani {

// A sealed file could not be written.
class StorageWriteError : public DataError {
public:
    using DataError::DataError;
};

// Where sealAndWrite put a file and the v1 key text it was sealed under.
struct SealedFile {
    QString keyB64;
    QString path;
};

class VelkaniStorage {
public:
    // The nine folders of a data root, in the order they are created.
    static const QStringList& folders();

    // Plaintext cache bounds: entries and total bytes; a single plaintext
    // longer than the byte bound is never cached.
    static constexpr int kCacheEntries = 24;
    static constexpr qint64 kCacheBytes = 50331648;
    // A v2 sealed file longer than this is never opened into memory.
    static constexpr qint64 kV2InMemoryLimit = 67108864;

    // The backup writes this file in the data root while it runs, and keeps
    // its work files in "tmp" under names beginning with the prefix. The
    // start-up sweep spares those files while the lock is younger than
    // kBackupLockFresh.
    static constexpr QStringView kBackupLockName = u"backup.lock";
    static constexpr QStringView kBackupWorkPrefix = u"velkani-backup-";
    static constexpr std::chrono::seconds kBackupLockFresh { 10800 };

    static VelkaniStorage& instance();

    // Resolves and creates the data root of the current slot; with `sweep`
    // empties "tmp" (sparing a running backup's work files). Never throws.
    void init(bool sweep = true);
    // Sweeps "tmp", then forgets the root and empties the cache.
    void reset();

    static QString baseDir();
    const std::optional<QString>& root() const { return m_root; }
    std::optional<QString> dirFor(QStringView kind) const;
    std::optional<QString> sealedBlobPath(QStringView kind, const QString& name) const;
    static QString posterPathFor(const QString& path);

    // Writes already sealed bytes, flushed. Throws DataError when the write fails.
    std::optional<QString> writeSealedBlob(QStringView kind, const QString& name, const QByteArray& bytes);
    // Seals with a fresh v1 key and writes; throws as writeSealedBlob.
    QCoro::Task<std::optional<SealedFile>> sealAndWrite(QString kind, QString name, QByteArray bytes);

    // The plaintext of a sealed file under a v1 or v2 key text.
    QCoro::Task<std::optional<QByteArray>> readSealed(QString path, std::optional<QString> key);
    // A plain copy in "tmp", owned by the caller until disposeTmp. v2 files
    // are opened file to file and never pass through memory.
    QCoro::Task<std::optional<QString>> tmpPlainCopy(QString path, std::optional<QString> key, QString name);
    void disposeTmp(const std::optional<QString>& path);

    void evict(const QString& path);
    // Deletes a sealed file and its poster, dropping both from the cache.
    void deleteSealed(const std::optional<QString>& path);
    std::optional<QString> avatarKeyFor(const QString& path) const;

    // Deletes every "tmp" entry last modified at or before now - age; answers
    // the bytes freed. Ignores the backup lock.
    qint64 sweepTmpOlderThan(std::chrono::milliseconds age);
    // The same for the entries of any folder (trees deleted whole, links
    // never followed); 0 for a missing folder.
    static qint64 sweepFolderOlderThan(const QString& folder, std::chrono::milliseconds age);
    // A backup holds a fresh lock in the data root; false without a root.
    bool backupRunning() const { return m_root && _backupLockFresh(); }
    // Deletes everything of the slot (and the legacy media and diagnostics
    // folders) and re-creates the empty folders.
    void wipeAll();

    // The name with every character outside A-Z a-z 0-9 _ . - replaced by "_".
    static QString _safeName(const QString& name);

    bool isCached(const QString& path) const;
    int cacheEntries() const { return static_cast<int>(m_plainCache.size()); }
    qint64 cacheBytes() const { return m_cacheBytes; }

    std::function<void(const QString&)> onReadFail;
    QHash<QString, QString> avatarKeys;
    std::map<QString, Json> recordingIndex;
    std::map<QString, Json> callNotes;
    std::map<QString, Json> transcriptIndex;

private:
    static QString _dataRootOfCurrentSlot();
    void _relocateDesktopTree(const QString& newRoot);
    void _sweepTmp();
    bool _backupLockFresh() const;
    void _createFolders() const;
    void _cachePut(const QString& path, QByteArray bytes);
    void _report(const char* reason) const;
    // Reserves a fresh owner-only file in "tmp" for a plain copy of `name`.
    std::optional<QString> _reserveTmp(const QString& name) const;

    std::optional<QString> m_root;
    // Insertion order, the first entry the least recently used.
    std::vector<std::pair<QString, QByteArray>> m_plainCache;
    qint64 m_cacheBytes = 0;
    // Bumped by reset: a read that finishes after a reset does not fill the
    // cache of the next slot.
    quint64 m_generation = 0;
};

} // namespace velkani
