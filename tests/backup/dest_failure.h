#pragma once

// The BackupDestError a destination's operation ends with, or none when it
// succeeds.

#include "app/backup/backup_destination.h"
#include "tests/support/await.h"

#include <optional>

namespace velkani::test {

inline std::optional<BackupDestError> destFailureOf(QCoro::Task<> task)
{
    try {
        await(std::move(task));
    } catch (const BackupDestError& error) {
        return error;
    }
    return std::nullopt;
}

} // namespace velkani::test
