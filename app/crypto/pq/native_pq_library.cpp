/*
 * Turns symbol names into addresses: resolve() creates and loads the QLibrary on first need, then
 * looks up the name, and NativeEntry keeps the address it returns.
 */
#include "app/crypto/pq/native_pq_library.h"

#include "app/crypto/pq/pq_errors.h"
#include "app/util/beside_app_library.h"

namespace velkani {

NativePqLibrary::NativePqLibrary(QString path) : m_path(std::move(path))
{
}

NativePqLibrary::~NativePqLibrary() = default;

NativePqLibrary& NativePqLibrary::instance()
{
    static NativePqLibrary library(besideAppLibrary(kPqLibraryFileName, kPqLibraryEnv));
    return library;
}

void* NativePqLibrary::resolve(const char* symbol)
{
    if (!m_library) {
        m_library = std::make_unique<QLibrary>(m_path);
        // Keep it loaded for the life of the process: cached addresses point into it.
        m_library->setLoadHints(QLibrary::PreventUnloadHint);
    }
    // A failed load leaves m_library set but not loaded, so the next call tries again. The text
    // names the symbol whose call needed the library.
    if (!m_library->isLoaded() && !m_library->load())
        throw PqUnavailableError(std::string("post-quantum library not found (") + symbol + ")");
    QFunctionPointer fn = m_library->resolve(symbol);
    if (!fn)
        throw PqUnavailableError(std::string("post-quantum entry point not found: ") + symbol);
    return reinterpret_cast<void*>(fn);
}

} // namespace velkani
