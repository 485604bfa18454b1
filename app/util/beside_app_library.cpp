#include "app/util/beside_app_library.h"

#include <QFileInfo>

#include <dlfcn.h>

namespace velkani {

QString besideAppLibrary(const char* fileName, const char* env)
{
    const QString fromEnv = qEnvironmentVariable(env);
    if (!fromEnv.isEmpty())
        return fromEnv;
    // The folder of the module this code is linked into.
    Dl_info info {};
    if (dladdr(reinterpret_cast<void*>(&besideAppLibrary), &info) && info.dli_fname) {
        const QString beside
            = QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absolutePath() + u'/' + QLatin1StringView(fileName);
        if (QFileInfo::exists(beside))
            return beside;
    }
    return QLatin1StringView(fileName);
}

} // namespace velkani
