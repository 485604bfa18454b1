#pragma once

// The database's size report, used at boot and by the storage sheet: the
// file, its write-ahead log and free pages, with a truncating checkpoint
// when the log has grown too large; and the boot's health entry with the
// integrity check and the sweep of old temporary files.

#include "app/util/json.h"

#include <chrono>
#include <qcoro/qcorotask.h>

namespace velkani {

class MessageStore;

class StorageHealth {
public:
    // Above this the log is checkpointed whatever the file's size (8 MiB).
    static constexpr qint64 kWalLimitBytes = 8'388'608;
    // Temporary files older than this go at boot.
    static constexpr std::chrono::seconds kTmpMaxAge { 86'400 };

    // True for a log above kWalLimitBytes, or above half of a non-empty file.
    static bool needsCheckpoint(qint64 walBytes, qint64 dbBytes);

    // MessageStore::walHealth, asked again with a checkpoint (logged as
    // "db"/"wal_checkpoint") when needsCheckpoint; empty when closed.
    static QCoro::Task<Json> report(MessageStore& store);
    // The report, the quick check and the tmp sweep, logged as "db"/"health".
    // Never fails.
    static QCoro::Task<> logAtBoot(MessageStore& store);
};

} // namespace velkani
