#include "app/data/secure_backend.h"

#include "app/data/libsecret_backend.h"

namespace velkani {
namespace {

SecureBackend* g_installed = nullptr;

SecureBackend& secretService()
{
    // Never destroyed: a keyring call still blocked on its queue thread at
    // exit would otherwise hold the process in the queue's destructor.
    static auto* backend = new LibsecretBackend;
    return *backend;
}

} // namespace

SecureBackend& SecureBackend::instance()
{
    return g_installed ? *g_installed : secretService();
}

void SecureBackend::setInstance(SecureBackend* backend)
{
    g_installed = backend;
}

} // namespace velkani
