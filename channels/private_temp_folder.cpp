/*
 * Creates the shared temporary folder and sets its permissions again on each call.
 */
#include "channels/private_temp_folder.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

namespace velkani::channels {

std::optional<QString> privateTempFolder()
{
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    // Without this check an empty location would give "/velkani-tmp", at the root of the file
    // system.
    if (runtime.isEmpty())
        return std::nullopt;
    const QString dir = runtime + u"/velkani-tmp"_s;
    if (!QDir().mkpath(dir)
        || !QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner))
        return std::nullopt;
    return dir;
}

} // namespace velkani::channels
