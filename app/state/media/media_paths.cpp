/*
 * Works on the text of the path alone and never looks at the disk, so the result may name a file
 * that is not there.
 */
#include "app/state/media/media_paths.h"

#include <QStringList>

namespace velkani {

QString MediaPaths::resolve(const QString& path) const
{
    if (path.isEmpty())
        return path;
    const QStringList segments = path.split(u'/');
    qsizetype store = -1;
    // Searched from the end so the innermost store folder wins: /a/velkani/velkani-2/media/x
    // rebases to media/x.
    for (qsizetype i = segments.size() - 1; i >= 0; --i) {
        if (segments[i] == u"velkani" || segments[i].startsWith(u"velkani-")) {
            store = i;
            break;
        }
    }
    // Only the current layout, root/kind/file, is rebased onto the root.
    if (storageRoot && store >= 0 && segments.size() - store - 1 == 2)
        return *storageRoot + u'/' + segments[store + 1] + u'/' + segments[store + 2];
    if (legacyMediaDir)
        return *legacyMediaDir + u'/' + segments.last();
    return path;
}

} // namespace velkani
