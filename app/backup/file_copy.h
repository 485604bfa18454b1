#pragma once

// Streams one file into another in chunks, reporting progress; nothing is
// held whole in memory.

#include "app/backup/backup_destination.h"

#include <QIODevice>

namespace velkani {

// Copies every byte of `from` (already open) into `to`, calling `progress`
// after each chunk with the bytes written and `total`. False when a read or
// a write falls short.
bool streamCopy(QIODevice& from, QIODevice& to, qint64 total, const BackupProgress& progress = {});

} // namespace velkani
