// The screen-security channel as the app calls it: argument checks, the
// failure this desktop must report, and the region from the locale.
#include "channels/binary_messenger.h"
#include "channels/method_channel.h"
#include "host/screen_security_channel.h"

#include "tests/support/await.h"

#include <QWindow>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace velkani {
namespace {

using channels::EncodableList;
using channels::EncodableMap;
using channels::EncodableValue;
using channels::MethodResult;

// Joins an app-side channel and the host's channel over one pipe, so each call takes the same
// route as the app's. The pipe is declared before both channels because they are built on its
// ends, and it is destroyed after them.
class ScreenSecurityChannelTest : public ::testing::Test {
protected:
    MethodResult call(const QString& method, EncodableValue arguments = {})
    {
        return test::await(app.call(method, std::move(arguments)));
    }

    QWindow window;
    // The host channel asks for its window through a callback that reads this pointer, so a test
    // can take the window away after the channel is built.
    QWindow* shown = &window;
    channels::ChannelPipe pipe;
    channels::MethodChannel app { pipe.appEnd(), u"velkani/screen_security"_s };
    host::ScreenSecurityChannel channel { pipe.hostEnd(), [this] { return shown; } };
};

TEST_F(ScreenSecurityChannelTest, set_secure_takes_only_a_map_with_a_boolean_on)
{
    // Each row breaks the expected shape in one way. The integer 1 and the text "true" show that
    // nothing is converted to a boolean, and all rows must give the same error.
    const struct {
        const char* name;
        EncodableValue arguments;
    } rows[] = {
        { "integer", EncodableMap { { u"on"_s, 1 } } },
        { "text", EncodableMap { { u"on"_s, u"true"_s } } },
        { "list", EncodableList { true } },
        { "none", EncodableValue() },
        { "other key", EncodableMap { { u"off"_s, true } } },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const MethodResult result = call(u"setSecure"_s, row.arguments);
        EXPECT_EQ(result.errorCode, u"bad-args"_s);
        EXPECT_EQ(result.errorMessage, u"setSecure expects {'on': bool}"_s);
        EXPECT_TRUE(result.details.isNull());
    }
}

TEST_F(ScreenSecurityChannelTest, this_desktop_never_reports_capture_as_blocked)
{
    // Turning the protection off must fail like turning it on, so the app never takes either
    // answer as a success.
    for (const bool on : { true, false }) {
        const MethodResult result = call(u"setSecure"_s, EncodableMap { { u"on"_s, on } });
        EXPECT_EQ(result.kind, MethodResult::Kind::Error);
        EXPECT_EQ(result.errorCode, u"affinity-failed"_s);
        EXPECT_FALSE(result.errorMessage.isEmpty());
    }
    // Without a window the error code changes, which lets the app tell a missing window from a
    // desktop that cannot block capture.
    shown = nullptr;
    EXPECT_EQ(call(u"setSecure"_s, EncodableMap { { u"on"_s, true } }).errorCode, u"no-window"_s);
}

TEST_F(ScreenSecurityChannelTest, switcher_privacy_succeeds_and_other_methods_are_not_implemented)
{
    // The call succeeds with no arguments and with a map alike, and its answer carries no value.
    for (const EncodableValue& arguments : { EncodableValue(), EncodableValue(EncodableMap { { u"on"_s, true } }) }) {
        const MethodResult result = call(u"setSwitcherPrivacy"_s, arguments);
        EXPECT_TRUE(result.ok());
        EXPECT_TRUE(result.value.isNull());
    }
    EXPECT_EQ(call(u"onScreenshot"_s).kind, MethodResult::Kind::NotImplemented);
}

TEST_F(ScreenSecurityChannelTest, region_is_the_territory_of_the_locale)
{
    EXPECT_EQ(host::ScreenSecurityChannel::regionOf(QLocale(u"de_DE"_s)), u"DE"_s);
    EXPECT_EQ(host::ScreenSecurityChannel::regionOf(QLocale(u"en_IN"_s)), u"IN"_s);
    // A locale without a territory gives no value at all, rather than an empty string.
    EXPECT_EQ(host::ScreenSecurityChannel::regionOf(QLocale::c()), std::nullopt);
    EXPECT_EQ(host::ScreenSecurityChannel::regionOf(QLocale(u"C"_s)), std::nullopt);
    EXPECT_EQ(host::ScreenSecurityChannel::regionOf(QLocale(u"POSIX"_s)), std::nullopt);

    // The channel answers the process's own locale.
    const MethodResult result = call(u"region"_s);
    ASSERT_TRUE(result.ok());
    // The expected region depends on the machine, so it is computed with the same function. This
    // part checks that the channel uses the system locale and turns a missing region into a null
    // value.
    const std::optional<QString> expected = host::ScreenSecurityChannel::regionOf(QLocale::system());
    if (expected)
        EXPECT_EQ(result.value, EncodableValue(*expected));
    else
        EXPECT_TRUE(result.value.isNull());
}

} // namespace
} // namespace velkani
