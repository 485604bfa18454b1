// The host's window with the real app library mounted on it, on a screen
// scaled by 1.5: its size in device pixels, when it shows, and the channels
// it serves to the app.
#include "channels/binary_messenger.h"
#include "channels/c_bridge.h"
#include "channels/method_channel.h"
#include "host/host_window.h"

#include "tests/support/await.h"
#include "tests/support/built_files.h"
#include "tests/support/wait.h"

#include <QLibrary>
#include <QQuickItem>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace velkani {
namespace {

using channels::EncodableMap;
using channels::MethodResult;

TEST(HostWindow, shows_a_1280_by_720_window_only_once_the_app_root_exists)
{
    QLibrary library(test::appLibrary());
    auto appMain = reinterpret_cast<VelkaniAppMainFn>(library.resolve(VELKANI_APP_MAIN_SYMBOL));
    ASSERT_NE(appMain, nullptr) << qPrintable(library.errorString());

    channels::ChannelPipe pipe;
    host::HostWindow host(pipe.hostEnd());
    ASSERT_TRUE(host.createTopLevel(u"Velkani Beta"_s, QPoint(10, 10), QSize(1280, 720)));
    QQuickWindow* window = host.window();
    EXPECT_EQ(window->title(), u"Velkani Beta"_s);
    EXPECT_EQ(window->devicePixelRatio(), 1.5);
    EXPECT_EQ(window->size() * window->devicePixelRatio(), QSize(1920, 1080));
    EXPECT_EQ(window->position(), QPoint(10, 10));
    EXPECT_FALSE(window->isVisible());

    const VelkaniMessenger messenger = channels::exposeAsC(pipe.appEnd());
    const VelkaniAppContext context { 0, nullptr, &messenger, window };
    ASSERT_EQ(appMain(&context), 0);
    // Hidden while the app starts; shown with its root.
    EXPECT_FALSE(window->isVisible());
    VELKANI_WAIT_EQ_FOR(window->contentItem()->childItems().size(), 1, 10000);
    EXPECT_TRUE(window->isVisible());

    // A later hide (to the tray) is the app's: the host does not show it again.
    window->hide();
    auto* extra = new QQuickItem(window->contentItem());
    EXPECT_FALSE(window->isVisible());
    delete extra;
}

TEST(HostWindow, serves_its_channels_to_the_app_until_it_goes)
{
    channels::ChannelPipe pipe;
    auto host = std::make_unique<host::HostWindow>(pipe.hostEnd());
    ASSERT_TRUE(host->createTopLevel(u"Velkani Beta"_s, QPoint(10, 10), QSize(1280, 720)));
    channels::MethodChannel security(pipe.appEnd(), u"velkani/screen_security"_s);
    channels::MethodChannel files(pipe.appEnd(), u"velkani/files"_s);
    channels::MethodChannel video(pipe.appEnd(), u"velkani/video"_s);

    EXPECT_EQ(
        test::await(security.call(u"setSecure"_s, EncodableMap { { u"on"_s, true } })).errorCode, u"affinity-failed"_s);
    EXPECT_TRUE(test::await(files.call(u"clipboardHasFile"_s)).ok());
    EXPECT_EQ(test::await(video.call(u"frames"_s, EncodableMap {})).errorCode, u"no_path"_s);

    host.reset();
    EXPECT_EQ(test::await(security.call(u"region"_s)).kind, MethodResult::Kind::NotImplemented);
    EXPECT_EQ(test::await(video.call(u"frames"_s, EncodableMap {})).kind, MethodResult::Kind::NotImplemented);
}

} // namespace
} // namespace velkani
