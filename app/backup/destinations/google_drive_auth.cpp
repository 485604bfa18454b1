/*
 * Both coroutines await nothing and return a constant: false, and an empty optional.
 */
#include "app/backup/destinations/google_drive_auth.h"

namespace velkani {

QCoro::Task<bool> GoogleDriveAuth::request()
{
    co_return false;
}

QCoro::Task<std::optional<HeaderList>> GoogleDriveAuth::headers()
{
    co_return std::nullopt;
}

} // namespace velkani
