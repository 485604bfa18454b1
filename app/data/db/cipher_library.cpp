#include "app/data/db/cipher_library.h"

#include "app/data/db/db_thread.h"
#include "app/diag/event_log.h"

#include <QFileInfo>
#include <QLibrary>

#include <dlfcn.h>

#include <mutex>

namespace velkani {

namespace {

// The library ships next to the app library, so it is looked for in the
// folder of the module this code is linked into before the loader's path.
QString libraryPath()
{
    const QString fromEnv = qEnvironmentVariable(kDbCipherLibraryEnv);
    if (!fromEnv.isEmpty())
        return fromEnv;
    Dl_info info {};
    if (dladdr(reinterpret_cast<void*>(&libraryPath), &info) && info.dli_fname) {
        const QString beside = QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absolutePath() + u'/'
            + QLatin1StringView(kDbCipherLibraryFileName);
        if (QFileInfo::exists(beside))
            return beside;
    }
    return QLatin1StringView(kDbCipherLibraryFileName);
}

bool load()
{
    QLibrary library(libraryPath());
    // Its VFS stays registered with SQLite for the life of the process.
    library.setLoadHints(QLibrary::PreventUnloadHint);
    using Init = int (*)();
    const auto init = reinterpret_cast<Init>(library.resolve("velkani_dbcipher_init"));
    const int rc = init ? init() : -1;
    if (rc == 0)
        return true;
    onMainThread([rc] {
        EventLog::instance().log(u"encrypted_db", u"cipher_library_missing", Json { { "code", rc } });
    });
    return false;
}

} // namespace

bool ensureCipherLibrary()
{
    static std::once_flag once;
    static bool loaded = false;
    std::call_once(once, [] { loaded = load(); });
    return loaded;
}

} // namespace velkani
