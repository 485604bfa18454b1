#include "app/crypto/pq/native_pq_library.h"

#include "app/crypto/pq/pq_errors.h"

#include <QFileInfo>

#include <dlfcn.h>

namespace velkani {

namespace {

// The library ships next to the app library, so it is looked for in the
// folder of the module this code is linked into before the loader's path.
QString defaultPath()
{
    const QString fromEnv = qEnvironmentVariable(kPqLibraryEnv);
    if (!fromEnv.isEmpty())
        return fromEnv;
    Dl_info info {};
    if (dladdr(reinterpret_cast<void*>(&defaultPath), &info) && info.dli_fname) {
        const QString beside = QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absolutePath() + u'/'
            + QLatin1StringView(kPqLibraryFileName);
        if (QFileInfo::exists(beside))
            return beside;
    }
    return QLatin1StringView(kPqLibraryFileName);
}

} // namespace

NativePqLibrary::NativePqLibrary(QString path) : m_path(std::move(path))
{
}

NativePqLibrary::~NativePqLibrary() = default;

NativePqLibrary& NativePqLibrary::instance()
{
    static NativePqLibrary library(defaultPath());
    return library;
}

void* NativePqLibrary::resolve(const char* symbol)
{
    if (!m_library) {
        m_library = std::make_unique<QLibrary>(m_path);
        // Keep it loaded for the life of the process: cached addresses point into it.
        m_library->setLoadHints(QLibrary::PreventUnloadHint);
    }
    if (!m_library->isLoaded() && !m_library->load())
        throw PqUnavailableError(std::string("post-quantum library not found (") + symbol + ")");
    QFunctionPointer fn = m_library->resolve(symbol);
    if (!fn)
        throw PqUnavailableError(std::string("post-quantum entry point not found: ") + symbol);
    return reinterpret_cast<void*>(fn);
}

} // namespace velkani
