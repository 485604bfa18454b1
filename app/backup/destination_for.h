#pragma once

// Turns a backup place into the destination that speaks its protocol. It
// touches no network; it fails with BackupDestError "config" only for a
// cloud place without the cloud seed and for an unknown kind.

#include "app/backup/backup_destination.h"
#include "app/backup/backup_place.h"

#include <QByteArray>

#include <functional>
#include <memory>
#include <optional>

namespace velkani {

// Asked with the key of an SFTP server that has no pinned key; true accepts it.
using HostKeyPrompt = std::function<QCoro::Task<bool>(QString hostKey)>;

std::unique_ptr<BackupDestination> destinationFor(const BackupPlace& place, std::optional<QByteArray> cloudSeed,
    HostKeyPrompt hostKeyPrompt, std::optional<QString> secret);

} // namespace velkani
