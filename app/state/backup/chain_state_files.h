#pragma once

// What this device last sent to each backup place's chain, one file per
// place: "backup/chain-<place id>.state" under the data root, the state's
// JSON sealed with the backup key. A file is replaced whole or not at all;
// one that does not open (gone, damaged, or sealed under an older key) is no
// state, so the next member is a new base.

#include "app/backup/backup_chain.h"

#include <QString>

#include <optional>
#include <qcoro/qcorotask.h>

namespace velkani {

class ChainStateFiles {
public:
    ChainStateFiles() = delete;

    // The state file of a place; none without a data root or for a place id
    // that is not a plain name.
    static std::optional<QString> _pathOf(const QString& placeId);
    // Written to ".new", flushed to disk, then renamed over the file.
    // Nothing without a data root; throws ChainStateWriteError when the
    // file cannot be written.
    static QCoro::Task<> _saveChainState(QString placeId, ChainState state, QString key);
    static QCoro::Task<std::optional<ChainState>> _readChainState(QString placeId, QString key);
    // Failures are ignored.
    static void _forgetChainState(const QString& placeId);
};

class ChainStateWriteError : public std::runtime_error {
public:
    ChainStateWriteError() : std::runtime_error("chain state write failed") { }
};

} // namespace velkani
