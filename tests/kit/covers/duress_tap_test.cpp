/*
 * Checks how a press and a release become a cell of a 4 by 7 grid over the window. The tracker is
 * tested alone first: it follows one pointer from press to release or cancel, and judges hold,
 * travel and place only at the release. The touch layer tests then send real mouse and touch
 * events through a window, where the layer must report taps while the items below still get their
 * input. Time comes from the manual clock in those tests and from plain numbers in the tracker's.
 */
#include "app/kit/covers/duress_tap_tracker.h"
#include "app/kit/covers/duress_touch_layer.h"
#include "app/state/app_state.h"
#include "tests/kit/kit_qml_fixture.h"
#include "tests/support/manual_clock.h"

#include <QPointingDevice>
#include <QSignalSpy>

using namespace velkani;
using namespace std::chrono_literals;

namespace {

// A pointer is its device together with an id. Both fingers share the null device, so here the id
// alone tells them apart.
constexpr DuressPointer kFinger { nullptr, 1 };
constexpr DuressPointer kSecondFinger { nullptr, 2 };
// 100 by 100 px cells.
const QSizeF kWindow(400, 700);

// One press and release with the scene it ends in. An empty `cell` means the input must not count
// as a tap.
struct TapRow {
    const char* name;
    QPointF down;
    QPointF up;
    qint64 heldMs;
    bool recording;
    QRectF pinPad;
    std::optional<DuressCell> cell;
    // Last and with a default, so only the row about an empty window has to name it.
    QSizeF window = kWindow;
};

// Covers x from 100 to 300 and y from 400 to 600.
const QRectF kKeypad(100, 400, 200, 200);

// The limits are inclusive: 350 ms and 18 px still count. Travel is the straight line, so (12, 12)
// is about 16.97 px and passes, while (13, 13) is about 18.38 px and fails. A cell is the up
// position divided by the cell size and held inside the grid: x = 400 gives 4 and becomes column
// 3, and (-5, 710) becomes { 0, 6 }. While recording, everything above y = 96 is left out.
const TapRow kTapRows[] = {
    { "held 350 ms counts", { 50, 50 }, { 50, 50 }, 350, false, {}, DuressCell { 0, 0 } },
    { "held 351 ms is no tap", { 50, 50 }, { 50, 50 }, 351, false, {}, std::nullopt },
    { "moved 18 px counts", { 100, 300 }, { 118, 300 }, 0, false, {}, DuressCell { 1, 3 } },
    { "moved 19 px is no tap", { 100, 300 }, { 119, 300 }, 0, false, {}, std::nullopt },
    { "diagonal travel is the straight distance: 12,12 counts", { 200, 200 }, { 212, 212 }, 0, false, {},
        DuressCell { 2, 2 } },
    { "diagonal travel is the straight distance: 13,13 is no tap", { 200, 200 }, { 213, 213 }, 0, false, {},
        std::nullopt },
    { "the cell comes from the up position", { 95, 95 }, { 105, 105 }, 0, false, {}, DuressCell { 1, 1 } },
    { "right edge falls in the last column", { 400, 350 }, { 400, 350 }, 0, false, {}, DuressCell { 3, 3 } },
    { "bottom edge falls in the last row", { 200, 700 }, { 200, 700 }, 0, false, {}, DuressCell { 2, 6 } },
    { "outside the window is clamped", { -5, 710 }, { -5, 710 }, 0, false, {}, DuressCell { 0, 6 } },
    { "top band counts when not recording", { 50, 95 }, { 50, 95 }, 0, false, {}, DuressCell { 0, 0 } },
    { "recording ignores y = 95", { 50, 95 }, { 50, 95 }, 0, true, {}, std::nullopt },
    { "recording counts y = 96", { 50, 96 }, { 50, 96 }, 0, true, {}, DuressCell { 0, 0 } },
    { "a tap on the keypad never counts", { 150, 450 }, { 150, 450 }, 0, false, kKeypad, std::nullopt },
    { "a tap on the keypad never counts while recording", { 150, 450 }, { 150, 450 }, 0, true, kKeypad, std::nullopt },
    { "a tap beside the keypad counts", { 50, 450 }, { 50, 450 }, 0, true, kKeypad, DuressCell { 0, 4 } },
    { "an empty window has no grid", { 0, 0 }, { 0, 0 }, 0, false, {}, std::nullopt, QSizeF(0, 700) },
};

} // namespace

TEST(DuressTapTracker, taps_become_grid_cells_only_within_the_limits)
{
    for (const TapRow& row : kTapRows) {
        SCOPED_TRACE(row.name);
        DuressTapTracker tracker;
        // The press starts at 1000 and not at 0, so the hold has to be taken as a difference of
        // the two times.
        tracker.press(kFinger, row.down, 1000);
        EXPECT_EQ(
            tracker.release(kFinger, row.up, 1000 + row.heldMs, { row.window, row.recording, row.pinPad }), row.cell);
        // The release ends the follow whether or not it was a tap; otherwise a rejected one would
        // block the next finger.
        EXPECT_FALSE(tracker.followed());
    }
}

TEST(DuressTapTracker, only_the_first_pointer_down_is_followed)
{
    const DuressTapScene scene { kWindow, false, {} };
    DuressTapTracker tracker;
    tracker.press(kFinger, { 50, 50 }, 0);
    tracker.press(kSecondFinger, { 350, 650 }, 10);
    // The second finger went down while the first was followed. Its release gives nothing and must
    // not end the first finger's tap, which the next line completes.
    EXPECT_EQ(tracker.release(kSecondFinger, { 350, 650 }, 20, scene), std::nullopt);
    EXPECT_EQ(tracker.release(kFinger, { 50, 50 }, 30, scene), (DuressCell { 0, 0 }));

    // Once the first finger lifted, the next one down is followed.
    tracker.press(kSecondFinger, { 350, 650 }, 40);
    EXPECT_EQ(tracker.release(kSecondFinger, { 350, 650 }, 50, scene), (DuressCell { 3, 6 }));
}

TEST(DuressTapTracker, a_cancelled_pointer_is_no_tap_and_frees_the_follow)
{
    const DuressTapScene scene { kWindow, false, {} };
    DuressTapTracker tracker;
    tracker.press(kFinger, { 50, 50 }, 0);
    tracker.cancel(kSecondFinger);
    // Cancelling a pointer that is not followed changes nothing.
    EXPECT_EQ(tracker.followed(), kFinger);
    tracker.cancel(kFinger);
    // The press was forgotten at the cancel, so a late release of the same finger finds nothing to
    // complete.
    EXPECT_EQ(tracker.release(kFinger, { 50, 50 }, 10, scene), std::nullopt);

    tracker.press(kSecondFinger, { 150, 150 }, 20);
    EXPECT_EQ(tracker.release(kSecondFinger, { 150, 150 }, 30, scene), (DuressCell { 1, 1 }));
}

namespace {

// The layer over a button in the top-left cell; the rest of the window has
// nothing that takes input.
class DuressTouchLayerTest : public test::QmlWindowTest {
protected:
    void SetUp() override
    {
        load(R"(
            import QtQuick
            import Velkani.Kit
            Window {
                width: 400; height: 700
                DuressTouchLayer {
                    objectName: "layer"
                    anchors.fill: parent
                    MouseArea {
                        objectName: "button"
                        property int clicks: 0
                        width: 100; height: 100
                        onClicked: clicks++
                    }
                }
            })");
        ASSERT_NE(find<DuressTouchLayer>("layer"), nullptr);
        // The spy is attached after loading, as the layer does not exist before, and it records
        // every tap the tests go on to read.
        m_taps = std::make_unique<QSignalSpy>(find<DuressTouchLayer>("layer"), &DuressTouchLayer::tapped);
    }

    // The arguments of the i-th tap signal: column, then row.
    QList<QVariant> tap(int i) const { return m_taps->at(i); }

    // Time moves only when a test advances it, so a plain click is held for 0 ms however slow the
    // machine is.
    test::ManualClock m_clock;
    std::unique_ptr<QSignalSpy> m_taps;
};

} // namespace

TEST_F(DuressTouchLayerTest, a_click_reaches_the_item_below_and_counts_as_a_tap)
{
    // The layer watches the click without consuming it, so one click shows up both in the button
    // and in the spy.
    QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, QPoint(50, 50));
    EXPECT_EQ(find("button")->property("clicks").toInt(), 1);
    ASSERT_EQ(m_taps->count(), 1);
    EXPECT_EQ(tap(0), (QList<QVariant> { 0, 0 }));

    // Empty background counts too.
    QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, QPoint(399, 699));
    // (399, 699) is the last pixel of the window, hence the last column and row: { 3, 6 }.
    ASSERT_EQ(m_taps->count(), 2);
    EXPECT_EQ(tap(1), (QList<QVariant> { 3, 6 }));
}

TEST_F(DuressTouchLayerTest, the_hold_is_timed_by_the_app_clock)
{
    QTest::mousePress(m_window.get(), Qt::LeftButton, {}, QPoint(250, 250));
    // One millisecond over the limit, with no real waiting. The second round stops at exactly 350
    // ms and counts.
    m_clock.advance(351ms);
    QTest::mouseRelease(m_window.get(), Qt::LeftButton, {}, QPoint(250, 250));
    EXPECT_EQ(m_taps->count(), 0);

    QTest::mousePress(m_window.get(), Qt::LeftButton, {}, QPoint(250, 250));
    m_clock.advance(350ms);
    QTest::mouseRelease(m_window.get(), Qt::LeftButton, {}, QPoint(250, 250));
    ASSERT_EQ(m_taps->count(), 1);
    EXPECT_EQ(tap(0), (QList<QVariant> { 2, 2 }));
}

TEST_F(DuressTouchLayerTest, keypad_from_the_state_and_recording_band_are_read_as_the_tap_ends)
{
    auto* layer = find<DuressTouchLayer>("layer");
    AppState state(StateRole::headless);
    layer->setAppState(&state);
    // Written without a notification, as the PIN pad writes it.
    state.setPinKeypadRect(QRectF(200, 400, 200, 300));
    layer->setRecording(true);
    // Inside the keypad, which spans x 200 to 400 and y 400 to 700. The next click lies outside it
    // but at y = 95, in the band that recording leaves out, so each click is dropped for its own
    // reason.
    QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, QPoint(300, 500));
    QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, QPoint(150, 95));
    EXPECT_EQ(m_taps->count(), 0);

    // The same two points count once both conditions are lifted: (300, 500) is { 3, 5 } and (150,
    // 95) is { 1, 0 }. The layer must therefore read the state anew for each tap and keep no copy
    // from before.
    state.setPinKeypadRect(std::nullopt);
    layer->setRecording(false);
    QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, QPoint(300, 500));
    QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, QPoint(150, 95));
    ASSERT_EQ(m_taps->count(), 2);
    EXPECT_EQ(tap(0), (QList<QVariant> { 3, 5 }));
    EXPECT_EQ(tap(1), (QList<QVariant> { 1, 0 }));
}

TEST_F(DuressTouchLayerTest, a_second_finger_is_ignored_and_a_touch_counts_once)
{
    static QPointingDevice* screen = QTest::createTouchDevice();
    QTest::touchEvent(m_window.get(), screen).press(0, QPoint(150, 150));
    // Each touch event lists all fingers on the screen, so the first one is passed along as
    // stationary while the second goes down and up.
    QTest::touchEvent(m_window.get(), screen).stationary(0).press(1, QPoint(350, 650));
    QTest::touchEvent(m_window.get(), screen).stationary(0).release(1, QPoint(350, 650));
    QTest::touchEvent(m_window.get(), screen).release(0, QPoint(150, 150));
    // Only the first finger's tap is reported. Its hold and travel are unaffected by the second
    // one in between.
    ASSERT_EQ(m_taps->count(), 1);
    EXPECT_EQ(tap(0), (QList<QVariant> { 1, 1 }));

    // A finger on the button presses it and counts as one tap.
    QTest::touchEvent(m_window.get(), screen).press(2, QPoint(50, 50));
    QTest::touchEvent(m_window.get(), screen).release(2, QPoint(50, 50));
    // The MouseArea gets its click from the touch. If the layer also counted a mouse event made
    // from that touch, the spy would hold three taps and not two.
    EXPECT_EQ(find("button")->property("clicks").toInt(), 1);
    ASSERT_EQ(m_taps->count(), 2);
    EXPECT_EQ(tap(1), (QList<QVariant> { 0, 0 }));
}
