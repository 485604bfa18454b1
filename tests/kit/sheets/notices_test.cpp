/*
 * Drives notices through a real QML window and checks which one stands, how long it stays, and
 * what taps and swipes do to it. The fixture's show() calls the window's QML function, which hands
 * the text to NoticeSlot; the tests then read the result back from NoticeSlot's single current()
 * item and from items found by object name. Lifetimes run on a manual clock while the entry and
 * exit animations run in real time, so a test waits for a notice to be fully shown before it
 * advances the clock or clicks.
 */
#include "app/kit/sheets/kit_routes.h"
#include "app/kit/sheets/notice_slot.h"
#include "tests/kit/kit_routes_fixture.h"
#include "tests/support/manual_clock.h"

#include <QPointer>

#include <chrono>

using namespace velkani;
using namespace std::chrono_literals;

namespace {

constexpr char kNoticesWindow[] = R"(
    import QtQuick
    import Velkani.Kit
    Window {
        width: 800; height: 600
        color: "white"
        property int actions: 0
        function showPlain(text) { NoticeSlot.show(home, text) }
        function showWithAction() { NoticeSlot.show(home, "Message deleted", "info", 4000, "Undo", () => actions++) }
        property Component sheetBody: Component { Item { implicitHeight: 400 } }
        Item { id: home; objectName: "home"; anchors.fill: parent }
    })";

class NoticesTest : public test::KitRoutesTest {
protected:
    void SetUp() override { load(kNoticesWindow); }

    void show(const char* text)
    {
        // A QML function with untyped parameters takes them as QVariant, so the text must be
        // wrapped in one; a plain QString argument would not match the signature and the call
        // would fail at run time.
        QMetaObject::invokeMethod(m_window.get(), "showPlain", Q_ARG(QVariant, QString::fromUtf8(text)));
    }
    QQuickItem* current() const { return NoticeSlot::instance()->current(); }
    // Notices still standing in the window.
    int panelsShown() const
    {
        // findChildren follows QObject ownership, not the visual tree, so a notice already taken
        // out of the scene can still turn up. The two parent checks leave such an item uncounted.
        int n = 0;
        for (QQuickItem* item : m_window->findChildren<QQuickItem*>(QStringLiteral("notice-panel")))
            n += item->isVisible() && item->parentItem() && item->parentItem()->parentItem() ? 1 : 0;
        return n;
    }
    // An empty slot also reads as not dismissing.
    bool dismissing() const { return current() && current()->property("dismissing").toBool(); }
    // Lets the entry animation end, so the notice is fully shown.
    void waitShown() { VELKANI_WAIT_TRUE(current() && current()->property("progress").toDouble() == 1.0); }

    // Built with the fixture, before SetUp loads the window. Time on it passes only through
    // advance(), so real waits in a test do not use up a notice's four seconds.
    test::ManualClock m_clock;
};

} // namespace

TEST_F(NoticesTest, a_notice_through_a_messenger_taken_earlier_outlives_the_sheet_that_took_it)
{
    KitSheets sheets;
    QObject* sheet = sheets.showSheet(find("home"), component("sheetBody"), QStringLiteral("Add contact"));
    waitOpen(sheet);
    // Taken from an item inside the sheet while the sheet is still open; the test is about using
    // it after that sheet is destroyed.
    QPointer<QQuickItem> messenger = NoticeSlot::messengerOf(shown("desktop-sheet"));
    ASSERT_NE(messenger, nullptr);
    QPointer<QObject> gone = sheet;
    QMetaObject::invokeMethod(sheet, "close");
    // Closing leaves the deletion as a posted event, so the condition delivers deferred deletes
    // itself before it looks at the pointer. The extra parentheses keep the comma from splitting
    // the macro's argument.
    VELKANI_WAIT_TRUE((QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete), gone.isNull()));

    NoticeSlot::instance()->messengerBrandSnack(messenger, QStringLiteral("Handle added"), QStringLiteral("success"));
    ASSERT_NE(current(), nullptr);
    EXPECT_EQ(current()->property("english").toString(), u"Handle added");
    EXPECT_EQ(current()->property("kind").toString(), u"success");
    // The call gave neither duration nor action, so the default duration and an empty label must
    // arrive.
    EXPECT_EQ(current()->property("duration").toInt(), NoticeSlot::kDefaultDurationMs);
    EXPECT_EQ(current()->property("actionLabel").toString(), QString());
    EXPECT_EQ(panelsShown(), 1);

    // A messenger that went shows nothing and leaves the notice shown.
    QPointer<QQuickItem> shownNotice = current();
    NoticeSlot::instance()->messengerBrandSnack(nullptr, QStringLiteral("Lost"));
    EXPECT_EQ(current(), shownNotice.data());
}

TEST_F(NoticesTest, two_notices_in_a_row_leave_one_and_the_first_cannot_clear_the_second)
{
    show("Copied");
    waitShown();
    QPointer<QQuickItem> first = current();
    // The first is sliding out when the second comes.
    QMetaObject::invokeMethod(first, "dismiss");
    show("Saved");
    QPointer<QQuickItem> second = current();
    ASSERT_NE(second, first);
    EXPECT_EQ(panelsShown(), 1);
    EXPECT_EQ(second->findChild<QObject*>(QStringLiteral("notice-text"))->property("text").toString(), u"Saved");
    // Long after the first's exit would have ended, the second still holds the slot.
    QTest::qWait(300);
    // If the end of the first's exit cleared the slot without checking whose it is, current()
    // would be null here.
    EXPECT_EQ(current(), second);
    EXPECT_EQ(panelsShown(), 1);
}

TEST_F(NoticesTest, a_notice_leaves_after_four_seconds_on_the_app_clock)
{
    show("Copied");
    waitShown();
    // 3999 ms and then 1 ms hit the limit of 4000 ms exactly, so a timer one millisecond early or
    // late fails.
    m_clock.advance(3999ms);
    EXPECT_FALSE(dismissing());
    m_clock.advance(1ms);
    EXPECT_TRUE(dismissing());
    // The clock only starts the exit; the slot empties once the exit animation has run in real
    // time.
    VELKANI_WAIT_TRUE(current() == nullptr);
}

TEST_F(NoticesTest, with_an_action_taps_on_the_text_do_nothing_and_the_button_ends_it_then_acts)
{
    QMetaObject::invokeMethod(m_window.get(), "showWithAction");
    waitShown();
    clickOn("notice-text");
    // Gives a dismissal that was merely queued the chance to show before the check that there is
    // none.
    test::drainEvents();
    EXPECT_FALSE(dismissing());
    EXPECT_EQ(m_window->property("actions").toInt(), 0);

    clickOn("notice-action");
    EXPECT_TRUE(dismissing());
    EXPECT_EQ(m_window->property("actions").toInt(), 1);

    // Without an action a tap anywhere ends it.
    show("Copied");
    waitShown();
    clickOn("notice-text");
    EXPECT_TRUE(dismissing());
}

TEST_F(NoticesTest, a_swipe_up_dismisses_and_a_swipe_down_does_not)
{
    show("Copied");
    waitShown();
    const QPoint start = rectOf("notice-panel").center().toPoint();
    // Moves in four steps, as a drag needs movement between press and release: for dy = 30 the
    // offsets are 7, 15, 22 and 30, for -30 the same with the sign turned.
    auto swipe = [&](int dy) {
        QTest::mousePress(m_window.get(), Qt::LeftButton, {}, start);
        for (int step = 1; step <= 4; ++step)
            QTest::mouseMove(m_window.get(), start + QPoint(0, dy * step / 4), 5);
        QTest::mouseRelease(m_window.get(), Qt::LeftButton, {}, start + QPoint(0, dy), 5);
    };
    // The downward swipe comes first because it must leave the notice standing for the upward one,
    // which presses at the same start point.
    swipe(30);
    EXPECT_FALSE(dismissing());
    swipe(-30);
    EXPECT_TRUE(dismissing());
}

TEST_F(NoticesTest, the_notice_stands_above_an_open_panel_and_takes_its_taps)
{
    KitSheets sheets;
    QObject* sheet = sheets.showModal(find("home"), component("sheetBody"));
    waitOpen(sheet);
    show("Copied");
    waitShown();
    QQuickItem* notice = current();
    EXPECT_GT(notice->z(), 0);
    // Sharing the sheet's parent makes the two siblings, so the notice's z is what lifts it over
    // the sheet.
    EXPECT_EQ(notice->parentItem(), sheet->property("parent").value<QQuickItem*>());
    clickOn("notice-text");
    EXPECT_TRUE(dismissing());
    // The tap ended the notice alone; had it also reached the barrier, the sheet would have
    // closed.
    EXPECT_TRUE(sheet->property("opened").toBool());
}
