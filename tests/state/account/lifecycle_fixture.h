#pragma once

// Onboarding and lifecycle tests: the local relay with its account
// directory (relay_fixture.h), a fresh installation started by the real
// settings load, the real encrypted database in the private folder and the
// real post-quantum library.

#include "tests/state/relay_fixture.h"

#include <QStringList>

namespace velkani::test {

class LifecycleTest : public RelayStateTest {
protected:
    LifecycleTest();
    ~LifecycleTest() override;
    void SetUp() override;

    // A state over what is stored now, after its settings load.
    AppState& boot();
    // An empty installation after quick start.
    AppState& quickStarted();
    // The state shut down and dropped; the next boot() builds a fresh one.
    void stop();
    // Every file under the private data folder.
    QStringList files() const;
    // Requests the account directory answered since the test began.
    size_t directoryRequests() const;
    // Marks the account as deleted at the relay.
    void deleteAccountAtRelay(const QString& accountId);

    size_t m_directoryMark = 0;
};

} // namespace velkani::test
