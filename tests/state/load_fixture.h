#pragma once

// Settings-load tests: settings written straight into the secure store's
// backend under their full keys, then one whole load of a fresh state.

#include "app/data/secure_store.h"
#include "app/data/velkani_storage.h"
#include "app/state/app_state.h"
#include "tests/state/state_fixture.h"
#include "tests/support/await.h"

#include <memory>

namespace velkani::test {

class LoadTest : public StateTest {
protected:
    // The file store follows this test's private folder.
    LoadTest() { VelkaniStorage::instance().reset(); }
    void put(const QString& name, const QString& value) { m_backend.entries()[SecureStore::_k(name)] = value; }
    std::optional<QString> stored(const QString& name) const
    {
        const auto& entries = const_cast<MemorySecureBackend&>(m_backend).entries();
        const auto it = entries.find(SecureStore::_k(name));
        return it == entries.end() ? std::nullopt : std::optional<QString>(it->second);
    }

    // A fresh state with its whole load run.
    AppState& load()
    {
        m_state = std::make_unique<AppState>(StateRole::headless);
        await(m_state->loadSettings());
        return *m_state;
    }

    std::unique_ptr<AppState> m_state;
};

} // namespace velkani::test
