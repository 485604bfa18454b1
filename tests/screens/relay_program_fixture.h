#pragma once

// Screen tests whose state signs up or restores at the local relay program:
// one program per test binary, over plain HTTP on loopback, serving no
// account directory, so the app asks the relay it is given; and the real
// encrypted database.

#include "tests/relay/relay_program.h"
#include "tests/screens/screen_store_fixture.h"
#include "tests/support/run_folders.h"

namespace velkani::test {

class RelayProgramScreenTest : public ScreenStoreTest {
protected:
    static void SetUpTestSuite()
    {
        ScreenStoreTest::SetUpTestSuite();
        static QTemporaryDir data;
        static const bool removed = (removeAtEndOfRun(data.path()), true);
        Q_UNUSED(removed);
        static RelayProgram relay(data.path(),
            { QStringLiteral("--address"), QStringLiteral("127.0.0.1"), QStringLiteral("--port"),
                QStringLiteral("0") });
        const QByteArray url = "http://127.0.0.1:" + QByteArray::number(relay.port());
        qputenv("VELKANI_RELAY_URL", url);
        qputenv("VELKANI_ACCOUNT_DIRECTORY", url);
    }

    RelayProgramScreenTest() { qputenv(kDbCipherLibraryEnv, velkani::test::dbCipherLibrary()); }
};

} // namespace velkani::test
