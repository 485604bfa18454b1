/*
 * Turns a library's file name into a path and a loaded table. besideAppLibrary picks the path and
 * moduleTable hands that path to QLibrary, so an environment override also decides which module
 * gets loaded.
 */
#include "app/util/beside_app_library.h"

#include <QFileInfo>
#include <QLibrary>

#include <dlfcn.h>

namespace velkani {

QString besideAppLibrary(const char* fileName, const char* env)
{
    const QString fromEnv = qEnvironmentVariable(env);
    if (!fromEnv.isEmpty())
        return fromEnv;
    // The folder of the module this code is linked into.
    Dl_info info {};
    // Looks up the binary holding this function's own address, which need not be the executable.
    if (dladdr(reinterpret_cast<void*>(&besideAppLibrary), &info) && info.dli_fname) {
        const QString beside
            = QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absolutePath() + u'/' + QLatin1StringView(fileName);
        if (QFileInfo::exists(beside))
            return beside;
    }
    return QLatin1StringView(fileName);
}

const void* moduleTable(const char* fileName, const char* env, const char* entry, QString& error)
{
    QLibrary module(besideAppLibrary(fileName, env));
    // Its code is the table's: it stays loaded.
    module.setLoadHints(QLibrary::PreventUnloadHint);
    using Entry = const void* (*)();
    // resolve() loads the library on demand, so the load hint has to be set before it.
    if (const auto answer = reinterpret_cast<Entry>(module.resolve(entry)))
        return answer();
    error = module.errorString();
    return nullptr;
}

} // namespace velkani
