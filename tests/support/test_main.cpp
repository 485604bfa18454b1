// Shared main of every test binary: headless by default, with a Qt
// application so event loops, timers and coroutines work.
#include "app/util/qml_engine_mode.h"
#include "tests/support/run_folders.h"
#include "tests/support/scoped_runtime_dir.h"

#include <QGuiApplication>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <optional>

int main(int argc, char** argv)
{
    // CTest's build-time discovery runs binaries without the test environment.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Every test program gets a runtime folder of its own (0700), also when
    // the run gives one to all: the app keeps its private temporary folder
    // there and sweeps it by the app's clock, which a test may set days
    // ahead, so in a shared folder one program's sweep deleted another's
    // files. Discovery at build time has none, and Qt warns without one.
    std::optional<velkani::test::ScopedRuntimeDir> runtimeDir;
    runtimeDir.emplace();
    // Tests find their data files and helper programs through these.
    if (!qEnvironmentVariableIsSet("VELKANI_SOURCE_DIR"))
        qputenv("VELKANI_SOURCE_DIR", VELKANI_SOURCE_DIR_DEFAULT);
    if (!qEnvironmentVariableIsSet("VELKANI_BINARY_DIR"))
        qputenv("VELKANI_BINARY_DIR", VELKANI_BINARY_DIR_DEFAULT);
    // Tests reach only loopback: the update check an app start makes goes to
    // a closed local port unless a test serves it.
    if (!qEnvironmentVariableIsSet("VELKANI_WEB_ORIGIN"))
        qputenv("VELKANI_WEB_ORIGIN", "http://127.0.0.1:9");
    // Screens run in the same JavaScript mode as the app's window, so a
    // test meets the engine the user does (and not its JIT's collector crash).
    velkani::preferQmlInterpreter();
    ::testing::InitGoogleTest(&argc, argv);
    QGuiApplication app(argc, argv);
    const int result = RUN_ALL_TESTS();
    // The verdict is in: end without the static destructors, which would tear
    // the app library's process-wide services down while their threads (the
    // database thread, the worker pool) may still be running. The folders
    // the run kept go by hand for the same reason.
    velkani::test::removeRunFolders();
    runtimeDir.reset();
    std::fflush(nullptr);
    std::_Exit(result);
}
