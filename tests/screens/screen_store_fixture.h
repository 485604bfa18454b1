#pragma once

// Screen tests over the account's real encrypted database, opened as the
// boot opens it from the stored recovery phrase. The including target
// defines velkani::test::dbCipherLibrary().

#include "app/data/db/cipher_library.h"
#include "app/data/db/db_thread.h"
#include "app/data/message_store.h"
#include "app/data/secure_store.h"
#include "app/data/velkani_storage.h"
#include "tests/screens/screen_fixture.h"
#include "tests/support/await.h"
#include "tests/support/built_files.h"

namespace velkani::test {

class ScreenStoreTest : public ScreenTest {
protected:
    ScreenStoreTest() { VelkaniStorage::instance().reset(); }
    ~ScreenStoreTest() override
    {
        if (state().messageStore().isOpen())
            await(state().messageStore().close());
        databaseThread().drain();
        VelkaniStorage::instance().reset();
    }

    void openStore()
    {
        qputenv(kDbCipherLibraryEnv, velkani::test::dbCipherLibrary());
        ASSERT_TRUE(ensureCipherLibrary());
        m_backend.entries()[SecureStore::_k(QStringLiteral("velkani.mnemonic"))] = QStringLiteral(
            "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about");
        await(state().initStore());
        ASSERT_TRUE(state().messageStore().isOpen());
    }
};

} // namespace velkani::test
