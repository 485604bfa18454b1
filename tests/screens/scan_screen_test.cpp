// The scanner's page on this computer: opening it logs "scan_open" once and
// shows the no-scanner text; "Back" and the close circle both answer nothing.

#include "app/diag/event_log.h"
#include "app/screens/scan/scan_screen.h"
#include "tests/screens/screen_fixture.h"
#include "tests/support/await.h"
#include "tests/support/wait.h"

using namespace Qt::StringLiterals;

namespace velkani::test {
namespace {

class ScanScreenTest : public ScreenTest {
protected:
    static size_t scanOpens()
    {
        size_t n = 0;
        for (const DiagEvent& event : EventLog::instance().events())
            n += event.cat == u"contact" && event.action == u"scan_open";
        return n;
    }
};

TEST_F(ScanScreenTest, the_page_logs_its_opening_once_and_both_ways_out_answer_nothing)
{
    load(R"(
        import QtQuick
        Window {
            width: 480; height: 760; visible: true
            Item { objectName: "scan-context"; anchors.fill: parent }
        })");
    for (const char* way : { "scan.back", "scan.close" }) {
        SCOPED_TRACE(way);
        const size_t before = scanOpens();
        auto scanning = scanCode(find<QQuickItem>("scan-context"), true);
        VELKANI_WAIT_TRUE(visibleNamed(u"scan-screen"_s));
        EXPECT_EQ(scanOpens(), before + 1);
        tapShown(way);
        EXPECT_EQ(await(std::move(scanning)), std::nullopt);
        VELKANI_WAIT_TRUE(!visibleNamed(u"scan-screen"_s));
        EXPECT_EQ(scanOpens(), before + 1);
    }
}

} // namespace
} // namespace velkani::test
