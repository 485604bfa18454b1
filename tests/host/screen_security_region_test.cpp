// The region the screen-security channel answers under the locale the
// process was started with. The build makes this program once per locale,
// naming the case and the region it must answer (empty: none).
#include "channels/binary_messenger.h"
#include "channels/method_channel.h"
#include "host/screen_security_channel.h"

#include "tests/support/await.h"

#include <QWindow>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace velkani {
namespace {

TEST(ScreenSecurityRegion, VELKANI_REGION_CASE)
{
    const QString expected = QStringLiteral(VELKANI_EXPECTED_REGION);

    channels::ChannelPipe pipe;
    channels::MethodChannel app { pipe.appEnd(), u"velkani/screen_security"_s };
    host::ScreenSecurityChannel channel { pipe.hostEnd(), [] { return static_cast<QWindow*>(nullptr); } };

    const channels::MethodResult result = test::await(app.call(u"region"_s, {}));
    ASSERT_TRUE(result.ok());
    if (expected.isEmpty())
        EXPECT_TRUE(result.value.isNull()) << qPrintable(QLocale::system().name());
    else
        EXPECT_EQ(result.value, channels::EncodableValue(expected)) << qPrintable(QLocale::system().name());
}

} // namespace
} // namespace velkani
