/*
 * Gets the temporary folder from the channels layer and sweeps its idle entries, freeing 0 bytes
 * when there is no folder.
 */
#include "app/state/prefs/private_tmp.h"

#include "app/data/velkani_storage.h"
#include "channels/private_temp_folder.h"

namespace velkani {

std::optional<QString> PrivateTmp::folder()
{
    return channels::privateTempFolder();
}

qint64 PrivateTmp::sweep()
{
    const std::optional<QString> dir = folder();
    return dir ? VelkaniStorage::sweepFolderOlderThan(*dir, kIdle) : 0;
}

} // namespace velkani
