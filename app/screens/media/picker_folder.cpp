/*
 * Picks the first of the system's picture locations that exists as a folder, since
 * standardLocations may also list paths nobody has created.
 */
#include "app/screens/media/picker_folder.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace velkani {

QUrl pickerStartFolder()
{
    const QStringList pictures = QStandardPaths::standardLocations(QStandardPaths::PicturesLocation);
    for (const QString& folder : pictures) {
        if (QFileInfo(folder).isDir())
            return QUrl::fromLocalFile(folder);
    }
    return QUrl::fromLocalFile(QDir::homePath());
}

} // namespace velkani
