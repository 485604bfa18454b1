#pragma once

// The throwaway account of the store benchmarks: a private data folder, the
// database library, and the settings in memory with the account's phrase
// stored as the settings load would find it.

#include "app/data/cipher_library.h"
#include "app/data/secure_backend.h"
#include "app/data/secure_store.h"
#include "bench/state/road_bench_common.h"
#include "tests/support/memory_secure_backend.h"

#include <QTemporaryDir>

namespace velkani::bench {

class AccountStoreBenchEnv {
public:
    // Ends the run when the database library does not load.
    explicit AccountStoreBenchEnv(const char* cipherLibrary)
    {
        qputenv("XDG_DATA_HOME", m_home.path().toUtf8());
        qputenv(kDbCipherLibraryEnv, cipherLibrary);
        if (!ensureCipherLibrary()) {
            std::fprintf(stderr, "no database library\n");
            std::exit(2);
        }
        SecureBackend::setInstance(&m_settings);
        m_settings.entries()[SecureStore::_k(u"velkani.mnemonic")] = kPhrase;
    }
    ~AccountStoreBenchEnv() { SecureBackend::setInstance(nullptr); }

private:
    QTemporaryDir m_home;
    test::MemorySecureBackend m_settings;
};

} // namespace velkani::bench
