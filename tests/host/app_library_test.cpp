// The host's view of the app library: it loads at run time, exports its one
// entry point, and mounts its root on the host's window, with the phone
// number and mail libraries left out until a number is read or a mail sent.
#include "channels/binary_messenger.h"
#include "channels/c_bridge.h"
#include "tests/support/built_files.h"
#include "tests/support/wait.h"

#include <QFile>
#include <QLibrary>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <vector>

namespace {

// The library loaded and its entry started on a window, as the host does.
struct StartedApp {
    QLibrary library { velkani::test::appLibrary() };
    QQuickWindow window;
    velkani::channels::ChannelPipe pipe;
    VelkaniMessenger messenger = velkani::channels::exposeAsC(pipe.appEnd());

    VelkaniAppMainFn entry() { return reinterpret_cast<VelkaniAppMainFn>(library.resolve(VELKANI_APP_MAIN_SYMBOL)); }

    // Starts the app and waits for its root, mounted once the account slot,
    // boot hint and region are known.
    void start(std::vector<const char*> args = {})
    {
        const VelkaniAppMainFn appMain = entry();
        ASSERT_NE(appMain, nullptr) << qPrintable(library.errorString());
        window.resize(1280, 720);
        const VelkaniAppContext context { int(args.size()), args.data(), &messenger, &window };
        ASSERT_EQ(appMain(&context), 0);
        VELKANI_WAIT_EQ_FOR(window.contentItem()->childItems().size(), 1, 10000);
    }
};

} // namespace

TEST(AppLibrary, exports_the_entry_point_and_mounts_its_root_on_the_window)
{
    StartedApp app;
    ASSERT_NO_FATAL_FAILURE(app.start({ "velkani:share?x=1" }));
    const QQuickWindow& window = app.window;
    const QList<QQuickItem*> children = window.contentItem()->childItems();
    EXPECT_EQ(window.minimumSize(), QSize(720, 560));
    QQuickItem* root = children.front();
    EXPECT_EQ(root->objectName(), QStringLiteral("root"));
    EXPECT_EQ(root->width(), 1280);
    EXPECT_EQ(root->height(), 720);
}

TEST(AppLibrary, refuses_a_start_without_messenger_or_window)
{
    QLibrary library(velkani::test::appLibrary());
    auto appMain = reinterpret_cast<VelkaniAppMainFn>(library.resolve(VELKANI_APP_MAIN_SYMBOL));
    ASSERT_NE(appMain, nullptr);
    const VelkaniAppContext context { 0, nullptr, nullptr, nullptr };
    EXPECT_NE(appMain(&context), 0);
}

TEST(AppLibrary, a_started_app_has_no_phone_number_or_mail_library_loaded_until_they_are_used)
{
    StartedApp app;
    ASSERT_NO_FATAL_FAILURE(app.start());

    QFile maps(QStringLiteral("/proc/self/maps"));
    ASSERT_TRUE(maps.open(QIODevice::ReadOnly));
    const QByteArray mapped = maps.readAll();
    ASSERT_TRUE(mapped.contains("libvelkani_app.so"));
    for (const char* name :
        { "libphonenumber", "libprotobuf", "libabsl_", "libvelkani_phone_numbers", "libcurl", "libvelkani_smtp" })
        EXPECT_FALSE(mapped.contains(name)) << name << " is loaded at the start";
}
