/*
 * Drives a DesktopTray with a real QWindow and a fake tray, and checks what closing, revealing and
 * quitting do to the window. The fixture's start() takes the steps in a fixed order: construct,
 * preRun, show the window, postRun. Tests click by calling the fake's onMenu and onActivated, and
 * count quits through the callback handed to the constructor. Quitting is a coroutine, so its
 * tests also have to run the event loop.
 */
#include "app/desktop/desktop_tray.h"
#include "app/util/clock.h"
#include "tests/support/await.h"
#include "tests/support/manual_clock.h"

#include <QCoreApplication>
#include <QWindow>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace velkani {
namespace {

// A tray that records what it was given and lets the test click it.
class FakeTray final : public TrayIcon {
public:
    explicit FakeTray(bool available) : available(available) { }
    bool isAvailable() const override { return available; }
    // Returns the availability flag, so a fake made with false refuses the install and stays not
    // shown, yet the attempt is still counted.
    bool install(const QString& tip, const std::vector<MenuItem>& items) override
    {
        ++installs;
        tooltip = tip;
        menu = items;
        shown = available;
        return available;
    }
    void remove() override { shown = false; }

    bool available;
    int installs = 0;
    bool shown = false;
    QString tooltip;
    std::vector<MenuItem> menu;
};

class DesktopTrayTest : public ::testing::Test {
protected:
    void start(bool trayAvailable)
    {
        auto fake = std::make_unique<FakeTray>(trayAvailable);
        // Taken before the move below empties `fake`; from then on the fixture only watches the
        // object and no longer owns it.
        tray = fake.get();
        desktop = std::make_unique<DesktopTray>(&window, std::move(fake), [this] { ++quits; });
        desktop->preRun();
        window.show();
        desktop->postRun();
    }

    // Declared before `desktop`, which holds its address, so it is destroyed after it.
    QWindow window;
    FakeTray* tray = nullptr;
    std::unique_ptr<DesktopTray> desktop;
    int quits = 0;
};

TEST_F(DesktopTrayTest, closing_with_a_tray_hides_and_the_menu_brings_the_window_back)
{
    start(true);
    EXPECT_EQ(window.minimumSize(), QSize(720, 560));
    EXPECT_EQ(tray->tooltip, u"Velkani Beta"_s);
    ASSERT_EQ(tray->menu.size(), 3u);
    EXPECT_EQ(tray->menu[0], (TrayIcon::MenuItem { u"open"_s, u"Open Velkani"_s }));
    EXPECT_TRUE(tray->menu[1].key.isEmpty()); // the separator
    EXPECT_EQ(tray->menu[2], (TrayIcon::MenuItem { u"quit"_s, u"Quit Velkani"_s }));

    window.close();
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(quits, 0);
    tray->onMenu(u"open"_s);
    EXPECT_TRUE(window.isVisible());
    window.close();
    tray->onActivated(); // a click on the icon
    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(window.windowStates() & Qt::WindowMinimized);
}

TEST_F(DesktopTrayTest, closing_without_a_tray_minimises_so_the_window_stays_reachable)
{
    start(false);
    window.close();
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(window.windowStates() & Qt::WindowMinimized);
    desktop->reveal();
    EXPECT_FALSE(window.windowStates() & Qt::WindowMinimized);
    EXPECT_TRUE(window.isVisible());
}

TEST_F(DesktopTrayTest, a_tap_without_the_tray_at_hand_reveals_the_window_of_the_tray_made_last)
{
    start(true);
    window.hide();
    DesktopTray::revealCurrent();
    EXPECT_TRUE(window.isVisible());
    // With the DesktopTray gone there is no current one, so the second revealCurrent must leave
    // the window hidden.
    desktop.reset();
    window.hide();
    DesktopTray::revealCurrent();
    EXPECT_FALSE(window.isVisible());
}

TEST_F(DesktopTrayTest, a_tray_that_goes_away_turns_close_into_minimise)
{
    start(true);
    // The tray was there at install time, so close has to ask again rather than rely on what
    // install returned.
    tray->available = false;
    window.close();
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(window.windowStates() & Qt::WindowMinimized);
}

TEST_F(DesktopTrayTest, the_tray_is_installed_once)
{
    start(true);
    // start() has already called postRun once.
    desktop->postRun();
    EXPECT_EQ(tray->installs, 1);
}

TEST_F(DesktopTrayTest, quit_goes_on_after_three_seconds_when_the_hook_hangs)
{
    test::ManualClock clock;
    start(true);
    bool hookStarted = false;
    desktop->setBeforeQuit([&hookStarted]() -> QCoro::Task<> {
        hookStarted = true;
        co_await delayFor(std::chrono::hours(1)); // a database close that never ends
    });
    auto quitting = desktop->quit();
    EXPECT_TRUE(hookStarted);
    // One millisecond short of the limit; running the event loop gives an early quit the chance to
    // show itself.
    clock.advance(std::chrono::milliseconds(2999));
    QCoreApplication::processEvents();
    EXPECT_EQ(quits, 0);
    EXPECT_TRUE(tray->shown);
    clock.advance(std::chrono::milliseconds(1));
    test::await(std::move(quitting));
    EXPECT_EQ(quits, 1);
    EXPECT_FALSE(tray->shown);
    EXPECT_FALSE(window.isVisible());
}

TEST_F(DesktopTrayTest, quit_from_the_menu_waits_for_a_quick_hook)
{
    start(true);
    bool closedDatabase = false;
    desktop->setBeforeQuit([&closedDatabase]() -> QCoro::Task<> {
        closedDatabase = true;
        co_return;
    });
    tray->onMenu(u"quit"_s);
    // These rounds do not wait, so a quit that sat out the three seconds would fail here; the loop
    // ends early once the quit is counted.
    for (int i = 0; i < 5 && quits == 0; ++i)
        QCoreApplication::processEvents();
    EXPECT_TRUE(closedDatabase);
    EXPECT_EQ(quits, 1);
    EXPECT_FALSE(window.isVisible());
}

} // namespace
} // namespace velkani
