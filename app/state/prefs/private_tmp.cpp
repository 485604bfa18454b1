#include "app/state/prefs/private_tmp.h"

#include "app/data/velkani_storage.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

namespace velkani {

std::optional<QString> PrivateTmp::folder()
{
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (runtime.isEmpty())
        return std::nullopt;
    const QString dir = runtime + u"/velkani-tmp"_s;
    if (!QDir().mkpath(dir)
        || !QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner))
        return std::nullopt;
    return dir;
}

qint64 PrivateTmp::sweep()
{
    const std::optional<QString> dir = folder();
    return dir ? VelkaniStorage::sweepFolderOlderThan(*dir, kIdle) : 0;
}

} // namespace velkani
