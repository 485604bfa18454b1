#pragma once

// Store-opening tests: the settings in memory, the real encrypted database
// in the private folder through the database library, the manual clock, and
// the account's recovery phrase stored as the settings load would find it.

#include "app/crypto/identity/velkani_identity.h"
#include "app/data/account_slots.h"
#include "app/data/db/cipher_library.h"
#include "app/data/db/db_thread.h"
#include "app/data/db/encrypted_db.h"
#include "app/data/message_store.h"
#include "app/data/secure_store.h"
#include "app/data/velkani_storage.h"
#include "app/state/app_state.h"
#include "tests/state/state_fixture.h"
#include "tests/support/await.h"
#include "tests/support/built_files.h"
#include "tests/support/manual_clock.h"
#include "tests/support/wait.h"

#include <memory>

namespace velkani::test {

inline const QString kPhrase
    = QStringLiteral("abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about");

class StoreTest : public StateTest {
protected:
    StoreTest()
    {
        qputenv(kDbCipherLibraryEnv, velkani::test::dbCipherLibrary());
        VelkaniStorage::instance().reset();
    }
    void SetUp() override
    {
        StateTest::SetUp();
        ASSERT_TRUE(ensureCipherLibrary());
    }
    void TearDown() override
    {
        if (m_state)
            await(m_state->messageStore().close());
        m_state.reset();
        databaseThread().drain();
        if (!AccountSlots::current().isEmpty()) {
            await(AccountSlots::setActive(QString(), true));
            await(AccountSlots::load());
        }
    }

    void put(const QString& name, const QString& value) { m_backend.entries()[SecureStore::_k(name)] = value; }
    std::optional<QString> stored(const QString& name)
    {
        const auto it = m_backend.entries().find(SecureStore::_k(name));
        return it == m_backend.entries().end() ? std::nullopt : std::optional<QString>(it->second);
    }
    void putPhrase() { put(QStringLiteral("velkani.mnemonic"), kPhrase); }
    // Where the current slot's database lies.
    static QString dbPath()
    {
        return getDatabasesPath() + u'/' + MessageStore::databaseFileName(AccountSlots::current());
    }
    static QString dbKey() { return VelkaniIdentity::deriveDbKey(kPhrase); }

    AppState& state()
    {
        if (!m_state)
            m_state = std::make_unique<AppState>(StateRole::headless);
        return *m_state;
    }
    // A fresh state over the same settings and files.
    AppState& restart()
    {
        if (m_state)
            await(m_state->messageStore().close());
        m_state.reset();
        return state();
    }

    ManualClock m_clock;
    std::unique_ptr<AppState> m_state;
};

} // namespace velkani::test
