/*
 * Loads the cipher library and runs its init function once per process; callers that arrive
 * meanwhile wait, and later ones get the same answer, failure included.
 */
#include "app/data/db/cipher_library.h"

#include "app/diag/event_log.h"
#include "app/util/beside_app_library.h"
#include "app/util/main_thread.h"

#include <QLibrary>

#include <mutex>

namespace velkani {

namespace {

bool load()
{
    QLibrary library(besideAppLibrary(kDbCipherLibraryFileName, kDbCipherLibraryEnv));
    // Its VFS stays registered with SQLite for the life of the process.
    library.setLoadHints(QLibrary::PreventUnloadHint);
    using Init = int (*)();
    const auto init = reinterpret_cast<Init>(library.resolve("velkani_dbcipher_init"));
    // A library that does not load or lacks the symbol gives -1; otherwise rc is the init
    // function's own code.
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
