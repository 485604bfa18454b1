#pragma once

// The storage sheet's work on the active slot: how many bytes each part of
// the account's storage holds, the database's compaction, and the sweep of
// temporary files and downloaded updates. None of it fails: missing folders
// count 0 and unreadable files are skipped. Main thread; folder sizes are
// gathered synchronously, the database's from its files on the database
// thread.

#include <QString>

#include <chrono>
#include <qcoro/qcorotask.h>
#include <utility>
#include <vector>

namespace velkani {

class MessageStore;

class StorageMaintenance {
public:
    // Temporary files and downloaded updates idle this long go.
    static constexpr std::chrono::seconds kTmpAge { 3600 };

    using Breakdown = std::vector<std::pair<QString, qint64>>;

    // "Encrypted database" (the files of the store's last known path, open or
    // not), "Media", "Files", "Profile pictures" and "Temporary", labels
    // translated.
    static QCoro::Task<Breakdown> breakdown(MessageStore& store);
    // Vacuums the store, logged as "db"/"vacuum_ok" or "vacuum_fail" with the
    // bytes before and after; false when the store is closed or the vacuum
    // failed.
    static QCoro::Task<bool> compact(MessageStore& store);
    // Deletes the entries of the file store's "tmp" and the files of the
    // downloaded updates idle for kTmpAge; the bytes freed, logged as
    // "db"/"tmp_sweep".
    static qint64 clearTemporary();
    // "<application support>/updates".
    static QString updatesFolder();
};

} // namespace velkani
