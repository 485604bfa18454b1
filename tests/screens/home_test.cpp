// The home shell on an offscreen window: its layouts by width, the desktop
// pane, the one-shot navigation requests of the state, the Echo refresh on
// the manual clock and the marks of the tabs.
#include "app/kit/kit_scopes.h"
#include "app/net/update/update_service.h"
#include "app/screens/contacts/add_contact.h"
#include "app/screens/home/home_controller.h"
#include "app/screens/home/home_routes.h"
#include "app/screens/home/home_tab_marks.h"
#include "app/state/chats/chats_family.h"
#include "relay/relay_server.h"
#include "tests/net/net_fixture.h"
#include "tests/screens/screen_shots.h"
#include "tests/support/await.h"
#include "tests/support/manual_clock.h"

#include "screen_fixture.h"

#include <QPointer>
#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using velkani::test::await;

namespace velkani {
namespace {

// The home builds object names from this id: its pane is "pane-c-ana", or "pane-c-ana-m-1" when it
// opens at message m-1. The tests spell those names out, so a new value here means changing them
// too.
const QString kAna = u"c-ana"_s;

// Fixture whose helpers read the live window by object name and hold no copy of it. Call
// loadHome() first: home() and navigator() dereference what they find without a check. A second
// loadHome() in one test gives a fresh home, while state() carries over, so looping tests clear
// what they added.
class HomeTest : public test::ScreenTest {
protected:
    // The home as the first route of a root navigator, `width` px wide.
    void loadHome(int width)
    {
        // Only the width varies; the height stays 700, which the geometry checks further down rely
        // on. The StackView hands itself to the home as rootNavigator and carries the name that
        // navigator() looks up.
        const QByteArray qml = QByteArrayLiteral("import QtQuick\n"
                                                 "import QtQuick.Controls.Basic\n"
                                                 "import Velkani.Screens\n"
                                                 "Window {\n"
                                                 "  width: ")
            + QByteArray::number(width)
            + QByteArrayLiteral("; height: 700\n"
                                "  StackView {\n"
                                "    id: nav\n"
                                "    objectName: \"navigator\"\n"
                                "    anchors.fill: parent\n"
                                "    initialItem: HomeScreen { rootNavigator: nav }\n"
                                "  }\n"
                                "}\n");
        load(qml.constData());
        settle();
    }
    HomeController& home() const { return *m_window->findChild<HomeController*>(); }
    QQuickItem& navigator() const { return *find("navigator"); }
    // The home is the initial item, so 1 means nothing is pushed over it and 2 means one page is.
    int depth() const { return navigator().property("depth").toInt(); }
    QString topPage() const
    {
        // An unbuilt page is named after its route, as in "page.NotYetBuiltScreen", while a built
        // one may carry a name of its own, such as "settings-screen".
        auto* top = navigator().property("currentItem").value<QQuickItem*>();
        return top ? top->objectName() : QString();
    }
    QVariantMap topArgs() const
    {
        // A page without an `args` property gives an empty map, because an invalid QVariant
        // converts to one.
        auto* top = navigator().property("currentItem").value<QQuickItem*>();
        return top ? top->property("args").toMap() : QVariantMap();
    }
    // A built page's own property.
    QVariant topValue(const char* name) const
    {
        // A missing page or property gives an invalid QVariant, so a wrong page fails the
        // comparison instead of crashing the test.
        auto* top = navigator().property("currentItem").value<QQuickItem*>();
        return top ? top->property(name) : QVariant();
    }
    bool shown(const char* name) const
    {
        // isVisible() also takes the ancestors into account, so an item in a hidden tab is not
        // shown. An item that does not exist counts as not shown either; tests that need it gone
        // compare find() with nullptr.
        QQuickItem* item = find(name);
        return item && item->isVisible();
    }
    // A tap on a message notification of the chat, as the notification layer hands it over.
    void tapNotification(const QString& contactId, const QString& wireId = {})
    {
        // The key is "msg:c-ana" for the chat alone and "msg:c-ana#e:w-1" for one message in it.
        // The suffix holds the wire id, not the local message id.
        state()._handleMessageAction(
            u"open"_s, u"msg:"_s + contactId + (wireId.isEmpty() ? QString() : u"#e:"_s + wireId), std::nullopt);
    }
    void addAna()
    {
        // The local id m-1 and the wire id w-1 differ on purpose: a jump asked for with w-1 must
        // arrive at the pane as m-1, which shows that the id was looked up and not passed through.
        Message hello(u"m-1"_s, false, u"hello"_s, 1000);
        hello.setWireId(u"w-1"_s);
        addChat(Conversation(Contact(kAna, u"Ana"_s, u"ana"_s), { hello }));
    }
    void notify()
    {
        // An update that changes no value, used to make the home look at the state again.
        state().update([](AppStateValues&) {});
    }
    // A private Echo with `unread` unread items.
    void addEcho(int unread)
    {
        // The EchoMeta at the end sets this group apart from the plain one in the group call test.
        // The group id is e1, but the conversation is found under Group::convIdFor(e1), so
        // requests have to use the latter.
        Group echo(
            u"e1"_s, u"Night owls"_s, {}, {}, 1, u"me"_s, {}, std::nullopt, false, {}, 0, EchoMeta(u"owls"_s, u"k1"_s));
        addChat(Conversation(Contact(Group::convIdFor(u"e1"_s), u"Night owls"_s, u"owls"_s), {}, unread, true, echo));
    }
    // An item below the tabs, as a chat row would ask from.
    QQuickItem* insideTabs() const { return find("home-tab-1"); }
};

TEST_F(HomeTest, the_layout_turns_desktop_at_880_px)
{
    struct Case {
        int width;
        bool desktop;
    };
    // The two widths sit on either side of the switch: 880 is the first desktop width and 879 the
    // last narrow one. Each check is tied to c.desktop, so both rounds also prove that the other
    // layout's parts are not shown.
    for (const Case c : { Case { 880, true }, Case { 879, false } }) {
        SCOPED_TRACE(c.width);
        loadHome(c.width);
        EXPECT_EQ(shown("rail-tab-0"), c.desktop);
        EXPECT_EQ(shown("desktop-master"), c.desktop);
        EXPECT_EQ(shown("detail-placeholder-text"), c.desktop);
        EXPECT_EQ(shown("home-bottom-bar"), !c.desktop);
        // The two-pane scope must be absent in the narrow layout, not merely hidden.
        EXPECT_EQ(KitScopes::twoPaneOf(insideTabs()) != nullptr, c.desktop);
        if (c.desktop) {
            EXPECT_EQ(find("desktop-master")->width(), 420);
            EXPECT_EQ(text("detail-placeholder-text"), u"Select a chat to start messaging"_s);
        }
    }
}

TEST_F(HomeTest, the_pane_shows_the_chat_until_escape_and_a_new_jump_builds_it_afresh)
{
    addAna();
    loadHome(1200);
    HomeRoutes::instance()->openConversation(insideTabs(), kAna);
    VELKANI_WAIT_TRUE(shown("pane-c-ana"));
    EXPECT_FALSE(shown("detail-placeholder"));
    EXPECT_EQ(depth(), 1) << "nothing is pushed on the desktop";
    // Kept only to compare addresses. The jump below replaces this item, so it must not be
    // dereferenced afterwards.
    QQuickItem* first = find("pane-c-ana");

    // The same chat is already open, yet a jump target makes a new pane: w-1 is resolved to m-1,
    // which becomes part of the pane's name and its `jumpTo`.
    tapNotification(kAna, u"w-1"_s);
    VELKANI_WAIT_TRUE(shown("pane-c-ana-m-1"));
    EXPECT_EQ(find("pane-c-ana"), nullptr);
    EXPECT_NE(find("pane-c-ana-m-1"), first);
    EXPECT_EQ(find("pane-c-ana-m-1")->property("jumpTo").toString(), u"m-1"_s);

    QTest::keyClick(m_window.get(), Qt::Key_Escape);
    VELKANI_WAIT_TRUE(shown("detail-placeholder"));
    EXPECT_EQ(find("pane-c-ana-m-1"), nullptr);
    // Escape must also clear the selection in the controller, not only take the item off the
    // screen.
    EXPECT_EQ(home().pane()->selectedId(), QString());
}

TEST_F(HomeTest, escape_closes_the_topmost_layer_only_and_every_pushed_page_leads_back)
{
    addAna();
    addEcho(0);
    loadHome(1200);
    HomeRoutes::instance()->openConversation(insideTabs(), kAna);
    VELKANI_WAIT_TRUE(shown("pane-c-ana"));
    // The depth changes as soon as the push starts, while `busy` stays true until the transition
    // ends. Waiting for both keeps the next key or click from landing in mid-transition. A fatal
    // failure in a lambda only leaves the lambda, hence ASSERT_NO_FATAL_FAILURE around the calls.
    const auto pushOverHome = [&](const QString& name, const QVariantMap& args) {
        HomeRoutes::instance()->pushPage(insideTabs(), name, args);
        VELKANI_WAIT_EQ(depth(), 2);
        VELKANI_WAIT_TRUE(!navigator().property("busy").toBool());
        settle();
    };
    // Searches below the current page only, so an arrow of the same name elsewhere in the window
    // cannot be picked by mistake.
    const auto topBack = [&]() -> QQuickItem* {
        auto* top = navigator().property("currentItem").value<QQuickItem*>();
        return top ? top->findChild<QQuickItem*>(u"app-bar-back"_s) : nullptr;
    };

    // A sheet opened from the chat (Group info) is a panel over it: one
    // Escape takes it away and leaves the conversation under it.
    HomeRoutes::instance()->pushPage(
        insideTabs(), u"GroupInfoSheet"_s, { { u"contactId"_s, Group::convIdFor(u"e1"_s) } });
    VELKANI_WAIT_TRUE(visibleNamed(u"desktop-sheet"_s) != nullptr);
    settle();
    // The panel is not a page of the navigator, so the depth cannot tell whether it is open; the
    // tests look for "desktop-sheet" instead.
    EXPECT_EQ(depth(), 1);
    QTest::keyClick(m_window.get(), Qt::Key_Escape);
    VELKANI_WAIT_TRUE(visibleNamed(u"desktop-sheet"_s) == nullptr);
    EXPECT_TRUE(shown("pane-c-ana")) << "the conversation stays under the sheet";

    // So does a page pushed from the chat that is not yet built.
    ASSERT_NO_FATAL_FAILURE(pushOverHome(u"CallsScreen"_s, {}));
    QQuickItem* pageBack = topBack();
    ASSERT_NE(pageBack, nullptr);
    EXPECT_TRUE(pageBack->isVisible()) << "a pushed page shows its way back";
    test::saveScreenShots(m_window.get(), u"pushed-CallsScreen"_s);
    QTest::keyClick(m_window.get(), Qt::Key_Escape);
    VELKANI_WAIT_EQ(depth(), 1);
    settle();
    EXPECT_TRUE(shown("pane-c-ana")) << "the conversation went with the page";

    // The back arrow pops the page, and only the page.
    ASSERT_NO_FATAL_FAILURE(pushOverHome(u"CallsScreen"_s, {}));
    QQuickItem* back = topBack();
    ASSERT_NE(back, nullptr);
    // The arrow's centre is mapped from its own coordinates to the scene, which are the
    // coordinates a click on the window takes.
    QTest::mouseClick(
        m_window.get(), Qt::LeftButton, {}, back->mapToScene(QPointF(back->width() / 2, back->height() / 2)).toPoint());
    VELKANI_WAIT_EQ(depth(), 1);
    settle();
    EXPECT_TRUE(shown("pane-c-ana"));

    // A sheet over the pane takes Escape itself; the pane stays.
    AddContact().showAddContactSheet(insideTabs());
    VELKANI_WAIT_TRUE(find("add-contact-sheet") != nullptr);
    settle();
    QTest::keyClick(m_window.get(), Qt::Key_Escape);
    VELKANI_WAIT_TRUE(find("add-contact-sheet") == nullptr);
    settle();
    EXPECT_TRUE(shown("pane-c-ana")) << "the conversation went with the sheet";

    // With nothing above it, Escape closes the pane; once more does nothing.
    QTest::keyClick(m_window.get(), Qt::Key_Escape);
    VELKANI_WAIT_TRUE(shown("detail-placeholder"));
    // The home is the root page, so a further Escape must not pop it: the depth stays 1.
    QTest::keyClick(m_window.get(), Qt::Key_Escape);
    settle();
    EXPECT_EQ(depth(), 1);
}

TEST_F(HomeTest, a_reply_target_reaches_the_pane_once)
{
    addAna();
    loadHome(1200);
    HomeRoutes::instance()->openConversation(insideTabs(), kAna, u"m-1"_s);
    // Looked up without waiting: the pane must exist with its reply target once openConversation()
    // returns. A wait here could miss the target, which is cleared shortly after.
    QQuickItem* pane = find("pane-c-ana");
    ASSERT_NE(pane, nullptr);
    EXPECT_EQ(pane->property("replyTo").toString(), u"m-1"_s);
    // Once the pane has taken the target, the controller empties it and the pane's `replyTo`
    // follows. Unlike a jump target, it is not part of the pane's name, so clearing it must not
    // build a new conversation screen.
    VELKANI_WAIT_EQ(home().paneReplyTo(), QString());
    EXPECT_EQ(find("pane-c-ana"), pane) << "the same conversation screen stays";
    EXPECT_EQ(pane->property("replyTo").toString(), QString());
}

TEST_F(HomeTest, a_narrow_window_pushes_the_conversation_as_a_page)
{
    addAna();
    loadHome(879);
    // The same call that fills the pane at 1200 px pushes a page here, and the reply target
    // travels as a property of that page.
    HomeRoutes::instance()->openConversation(insideTabs(), kAna, u"m-1"_s);
    VELKANI_WAIT_EQ(depth(), 2);
    EXPECT_EQ(topPage(), u"page.ChatDetailScreen"_s);
    EXPECT_EQ(topValue("contactId"), kAna);
    EXPECT_EQ(topValue("replyTo"), u"m-1"_s);
}

TEST_F(HomeTest, a_data_and_a_conversation_request_in_one_build)
{
    struct Case {
        int width;
        int tab;
        int depth;
    };
    // The desktop opens the pane on Chats; narrow pushes over Data.
    for (const Case c : { Case { 1200, HomeController::chats, 1 }, Case { 800, HomeController::data, 2 } }) {
        SCOPED_TRACE(c.width);
        addAna();
        loadHome(c.width);
        // Both requests are made before the event loop runs again, so the home meets them
        // together. At 1200 px the chat wins and the tab is Chats at depth 1; at 800 px the Data
        // tab stays selected and the chat lies over it at depth 2. last() is Ana, as each round
        // starts with no conversations.
        state().chats().openDataFor(state().conversations().last().contact());
        tapNotification(kAna);
        VELKANI_WAIT_TRUE(c.width >= 880 ? shown("pane-c-ana") : depth() == 2);
        settle();
        EXPECT_EQ(home().currentTab(), c.tab);
        EXPECT_EQ(depth(), c.depth);
        if (c.depth == 2) {
            EXPECT_EQ(topPage(), u"page.ChatDetailScreen"_s);
        }
        // The state outlives the window of this round, so the chat is removed before the next
        // addAna() would add it a second time.
        home().closePane();
        state().conversations().clear();
    }
}

TEST_F(HomeTest, a_conversation_request_older_than_a_minute_is_dropped_and_logged)
{
    test::ManualClock clock;
    Clock::setInstance(&clock);
    addAna();
    // The tap comes before any home exists, so the request waits in the state. It is stamped on
    // the manual clock, which therefore has to be installed first; 61 s later it is just past the
    // minute.
    tapNotification(kAna);
    clock.advance(61s);
    // Taken before the home loads, so that only events logged from here on are counted.
    const size_t mark = test::logMark();
    loadHome(1200);
    VELKANI_WAIT_TRUE(!test::eventsOf(u"notif"_s, mark).empty());
    settle();
    const auto events = test::eventsOf(u"notif"_s, mark);
    EXPECT_EQ(events.front().action, u"open_target_expired"_s);
    EXPECT_TRUE(shown("detail-placeholder"));
    // The screen goes first, while the clock it schedules its timers on is still installed and
    // alive; the clock is a local of this test.
    m_window.reset();
    Clock::setInstance(nullptr);
}

TEST_F(HomeTest, a_tap_while_locked_waits_for_the_unlock_and_still_dies_a_minute_after_the_tap)
{
    test::ManualClock clock;
    addAna();
    loadHome(1200);
    // Sets the lock through an ordinary state update, so the home learns of the unlock as of any
    // other change.
    const auto setLocked = [this](bool on) { state().update([on](AppStateValues& v) { v.locked = on; }); };
    setLocked(true);
    tapNotification(kAna);
    settle();
    EXPECT_FALSE(shown("pane-c-ana"));
    clock.advance(59s);
    setLocked(false);
    VELKANI_WAIT_TRUE(shown("pane-c-ana"));

    // Without this the pane of the first half would still be open and the last check could not
    // tell whether the second tap had opened it.
    home().closePane();
    setLocked(true);
    tapNotification(kAna);
    clock.advance(61s);
    // Marked right before the unlock, so the logged event must come from the unlock and not from
    // the tap.
    const size_t mark = test::logMark();
    setLocked(false);
    VELKANI_WAIT_TRUE(!test::eventsOf(u"notif"_s, mark).empty());
    settle();
    EXPECT_EQ(test::eventsOf(u"notif"_s, mark).front().action, u"open_target_expired"_s);
    EXPECT_FALSE(shown("pane-c-ana"));
    m_window.reset();
}

TEST_F(HomeTest, the_refresh_and_question_timers_keep_running_and_end_with_the_screen)
{
    test::ManualClock clock;
    Clock::setInstance(&clock);
    // Loaded after the clock is installed, so that the screen's timers are scheduled on it.
    loadHome(1200);
    // The ring question after 6 s, the first Echo refresh after 8 s and the
    // periodic one every 180 s, which schedules its next run each time.
    clock.advance(8s);
    clock.advance(180s);
    VELKANI_WAIT_TRUE(clock.pending() >= 1);
    clock.advance(180s);
    VELKANI_WAIT_TRUE(clock.pending() >= 1);
    // The presence round logs its summary, which the event log writes 2 s
    // later: that goes first, so what stays pending is the screen's.
    clock.advance(2s);
    m_window.reset();
    // Exactly zero: a timer that outlived the window would still be counted here and could call
    // into a destroyed screen.
    EXPECT_EQ(clock.pending(), 0u) << "nothing of the screen fires after it is gone";
    Clock::setInstance(nullptr);
}

TEST_F(HomeTest, the_echo_pill_counts_to_99_and_then_reads_99_plus)
{
    struct Case {
        int activity;
        QString pill;
    };
    // 99 and 100 are the two sides of the cap. Zero gives an empty text, not "0". The function is
    // static, so no window is needed.
    for (const Case& c : { Case { 0, QString() }, Case { 1, u"1"_s }, Case { 99, u"99"_s }, Case { 100, u"99+"_s },
             Case { 4321, u"99+"_s } })
        EXPECT_EQ(HomeTabMarks::echoPillText(c.activity), c.pill) << c.activity;
}

TEST_F(HomeTest, a_tap_on_a_bottom_bar_item_selects_its_tab_and_the_rail_unfolds_the_list)
{
    addAna();
    loadHome(800);
    // The number in the object name is the tab's own number, on the bottom bar as on the rail: 3
    // is Data, 4 is Settings and 0 is Chats.
    QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, centreOf("nav-tab-3"));
    VELKANI_WAIT_EQ(home().currentTab(), int(HomeController::data));

    // The window is resized, not loaded again, so the running home has to change its layout in
    // place.
    m_window->resize(1200, 700);
    settle();
    HomeRoutes::instance()->openConversation(insideTabs(), kAna);
    state().chats().setDesktopListHidden(true);
    VELKANI_WAIT_TRUE(home().listHidden());
    VELKANI_WAIT_EQ(find("desktop-master")->width(), 0);
    QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, centreOf("rail-tab-4"));
    VELKANI_WAIT_EQ(home().currentTab(), int(HomeController::settings));
    // The tap has to reset the flag in the state; widening the list alone would leave it to be
    // hidden again.
    EXPECT_FALSE(state().chats().desktopListHidden());
    EXPECT_EQ(home().pane()->selectedId(), kAna) << "the open conversation stays";
}

TEST_F(HomeTest, a_tab_is_made_the_first_time_it_shows_and_kept_with_its_page_after)
{
    loadHome(800);
    // A tab's `item` is null until its page is made, which is how the test tells an unmade page
    // from one that is only hidden.
    const auto page = [&](const char* tab) { return find(tab)->property("item").value<QQuickItem*>(); };
    ASSERT_NE(page("home-tab-0"), nullptr) << "the chat list is the first tab shown";
    for (const char* tab : { "home-tab-1", "home-tab-3", "home-tab-4" })
        EXPECT_EQ(page(tab), nullptr) << tab << " is made before its tab shows";

    QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, centreOf("nav-tab-4"));
    VELKANI_WAIT_TRUE(shown("settings-screen"));
    // A QPointer turns null when its object is destroyed. If the page were dropped and rebuilt,
    // the last comparison would fail even if the new one landed at the same address.
    const QPointer<QQuickItem> settings = page("home-tab-4");
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(page("home-tab-1"), nullptr);

    QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, centreOf("nav-tab-0"));
    VELKANI_WAIT_EQ(home().currentTab(), int(HomeController::chats));
    EXPECT_FALSE(shown("settings-screen"));
    QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, centreOf("nav-tab-4"));
    VELKANI_WAIT_TRUE(shown("settings-screen"));
    EXPECT_EQ(page("home-tab-4"), settings.data()) << "the settings page is kept, with its state";
}

TEST_F(HomeTest, the_group_call_screen_opens_once_named_after_its_group)
{
    struct Case {
        std::optional<QString> groupName;
        QString shown;
    };
    // Without a name no conversation is added, so the home finds no group for g1 and falls back to
    // "Group".
    for (const Case& c : { Case { std::nullopt, u"Group"_s }, Case { u"Book club"_s, u"Book club"_s } }) {
        SCOPED_TRACE(c.shown.toStdString());
        state().conversations().clear();
        if (c.groupName)
            addChat(Conversation(Contact(Group::convIdFor(u"g1"_s), *c.groupName, u"group:g1"_s), {}, 0, true,
                Group(u"g1"_s, *c.groupName, {}, {}, 1, u"me"_s)));
        loadHome(800);
        // The page leaves again at once, so neither the depth nor the top page can prove that it
        // opened; the spy on the signal can. It is made anew in each round because each load has
        // its own controller, and before the request so that it misses nothing.
        QSignalSpy pushes(m_window->findChild<HomeController*>(), &HomeController::pushRequested);
        state().update([](AppStateValues& v) { v.groupCallPhase = GroupCallPhase::active; });
        state().chats().requestGroupCallScreen(u"g1"_s);
        VELKANI_WAIT_EQ(pushes.size(), 1);
        EXPECT_EQ(pushes.at(0).at(0).toString(), u"GroupCallScreen"_s);
        EXPECT_EQ(pushes.at(0).at(1).toMap().value(u"callName"_s), c.shown);
        // The page leaves on its first frame: no group call runs in this engine.
        VELKANI_WAIT_EQ(depth(), 1);
        // Later builds find the request taken.
        notify();
        settle();
        notify();
        settle();
        // Two more updates have passed and the count is still 1: the request is used up by the
        // home that serves it.
        EXPECT_EQ(pushes.size(), 1);
    }
}

TEST_F(HomeTest, echo_requests_open_their_page_on_the_echoes_tab_at_any_width)
{
    for (const int width : { 1200, 800 }) {
        SCOPED_TRACE(width);
        state().conversations().clear();
        addEcho(0);
        loadHome(width);
        tapNotification(Group::convIdFor(u"e1"_s));
        VELKANI_WAIT_EQ(topPage(), u"private-echo-screen"_s);
        EXPECT_EQ(topValue("contactId"), Group::convIdFor(u"e1"_s));
        EXPECT_EQ(home().currentTab(), int(HomeController::echoes));
        EXPECT_EQ(home().pane()->selectedId(), QString()) << "a private Echo never opens in the pane";

        // A fresh home starts on the chat list with nothing pushed, so the page and the tab below
        // must come from the second request and not be left over from the first.
        loadHome(width);
        // Sent directly because tapNotification() would put "msg:" in front. The page receives the
        // id without its "echo:" prefix.
        state()._handleMessageAction(u"open"_s, u"echo:pub-7"_s, std::nullopt);
        VELKANI_WAIT_EQ(topPage(), u"echo-screen"_s);
        EXPECT_EQ(topValue("echoId"), u"pub-7"_s);
        EXPECT_EQ(home().currentTab(), int(HomeController::echoes));
    }
}

TEST_F(HomeTest, the_echo_count_shows_on_the_bottom_bar_and_never_on_the_rail)
{
    addEcho(100);
    loadHome(800);
    VELKANI_WAIT_TRUE(shown("echo-pill"));
    // findChild() without a name returns the first item below the pill, so this relies on the text
    // being that item.
    EXPECT_EQ(find("echo-pill")->findChild<QQuickItem*>()->property("text").toString(), u"99+"_s);
    m_window->resize(1200, 700);
    settle();
    // Proves that the desktop layout is in place before the pill is looked for; otherwise its
    // absence would say nothing.
    ASSERT_TRUE(shown("rail-tab-2"));
    EXPECT_FALSE(shown("echo-pill"));
}

TEST_F(HomeTest, the_calls_dot_shows_an_unseen_missed_call_until_the_calls_tab_is_seen)
{
    struct Case {
        const char* what;
        bool connected;
        bool dot;
    };
    // Both rounds share the call log, and nothing here removes the missed call. The first round
    // therefore ends by visiting the calls tab; left unseen, that call would light the dot in the
    // second.
    for (const Case& c : { Case { "missed", false, true }, Case { "answered", true, false } }) {
        SCOPED_TRACE(c.what);
        loadHome(800);
        CallLogEntry call;
        call.peer = kAna;
        call.incoming = true;
        call.connected = c.connected;
        call.ts = Clock::instance().nowMs();
        state().chats().calls().add(call);
        VELKANI_WAIT_EQ(shown("tab-dot-1"), c.dot);
        // For the answered call the wait above succeeds at once, as there is no dot to begin with.
        // Settling and checking again catches a dot that turns up late.
        settle();
        EXPECT_EQ(shown("tab-dot-1"), c.dot);
        EXPECT_FALSE(shown("tab-dot-4"));
        if (!c.dot)
            continue;
        QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, centreOf("nav-tab-1"));
        VELKANI_WAIT_TRUE(!state().chats().hasUnseenMissedCall());
        VELKANI_WAIT_TRUE(!shown("tab-dot-1"));
    }
}

TEST_F(HomeTest, the_settings_dot_shows_a_known_update_even_before_onboarding)
{
    relay::RelayServer server;
    // Answers with {"windows":{"build":99999}}, a build number high enough to count as an update.
    server.route("GET", u"/downloads/latest.json"_s, [](const relay::RelayRequest&) {
        return relay::RelayResponse::text(
            200, QByteArray::fromStdString(Json { { "windows", { { "build", 99999 } } } }.dump()), "application/json");
    });
    // The port is picked at run time and goes into the service's address below; 0 means that
    // listening failed.
    const quint16 port = server.listen(QHostAddress::LocalHost);
    ASSERT_NE(port, 0);
    UpdateService updates(UpdateService::Settings { u"http://127.0.0.1:"_s + QString::number(port), m_home.path() });
    ASSERT_FALSE(state().onboarded());

    loadHome(1200);
    auto* marks = m_window->findChild<HomeTabMarks*>();
    marks->setUpdates(&updates);
    settle();
    // Having an update service is not enough for the dot: it appears only after a check has found
    // something.
    EXPECT_FALSE(shown("tab-dot-4"));
    ASSERT_TRUE(await(updates.checkNotify()).has_value());
    VELKANI_WAIT_TRUE(shown("tab-dot-4"));
    EXPECT_FALSE(shown("tab-dot-1"));
    // The service is a local and is destroyed at the end of this test, while the window belongs to
    // the fixture and lives on. The marks must let go of it first.
    marks->setUpdates(nullptr);
}

TEST_F(HomeTest, the_first_run_discovery_opens_once_and_only_its_buttons_leave_it)
{
    loadHome(1200);
    state().chats().requests().setDiscoveryAfterTour(true);
    notify();
    VELKANI_WAIT_EQ(topPage(), u"discovery-screen"_s);
    EXPECT_EQ(topValue("firstRun"), true);
    // The home clears the request as it opens the page. Setting it again must not stack a second
    // page, so the depth stays 2: the home and one discovery.
    EXPECT_FALSE(state().chats().discoveryAfterTour());
    state().chats().requests().setDiscoveryAfterTour(true);
    notify();
    settle();
    settle();
    EXPECT_EQ(depth(), 2) << "this screen shows it once";

    // With the transition over, an unchanged depth after Escape means that the page refused to go
    // back, not that the key came too early.
    VELKANI_WAIT_TRUE(!navigator().property("busy").toBool());
    QTest::keyClick(m_window.get(), Qt::Key_Escape);
    settle();
    EXPECT_EQ(depth(), 2) << "going back does nothing in the first-run form";
    // Only leaving through the button records that discovery was asked; the failed attempt to go
    // back must not.
    EXPECT_FALSE(state().chats().discoveryAsked());
    QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, centreOf("discovery-skip"));
    VELKANI_WAIT_EQ(depth(), 1);
    EXPECT_TRUE(state().chats().discoveryAsked());
}

TEST_F(HomeTest, routes_push_named_pages_and_replace_a_page_with_the_conversation)
{
    addAna();
    loadHome(1200);
    // A name with no screen behind it still pushes a page, which keeps the arguments in `args` so
    // that they can be checked.
    HomeRoutes::instance()->pushPage(insideTabs(), u"NotYetBuiltScreen"_s, { { u"from"_s, u"avatar"_s } });
    VELKANI_WAIT_EQ(topPage(), u"page.NotYetBuiltScreen"_s);
    // This is the NotYetBuiltScreen page just pushed, whatever the variable is called. It is
    // passed on as the page to be replaced.
    auto* settingsPage = navigator().property("currentItem").value<QQuickItem*>();
    EXPECT_EQ(topArgs().value(u"from"_s), u"avatar"_s);

    VELKANI_WAIT_TRUE(!navigator().property("busy").toBool());
    HomeRoutes::instance()->replaceWithConversation(settingsPage, kAna);
    VELKANI_WAIT_EQ(topPage(), u"page.ChatDetailScreen"_s);
    // Still 2: the conversation took the place of the page. This holds at 1200 px too, where
    // openConversation() would have used the pane.
    EXPECT_EQ(depth(), 2);
    EXPECT_EQ(topValue("contactId"), kAna);

    // A built page is pushed itself, not its placeholder.
    VELKANI_WAIT_TRUE(!navigator().property("busy").toBool());
    HomeRoutes::instance()->pushPage(insideTabs(), u"CreateGroupScreen"_s);
    VELKANI_WAIT_EQ(topPage(), u"create-group"_s);
    EXPECT_EQ(depth(), 3);
    VELKANI_WAIT_TRUE(!navigator().property("busy").toBool());
    HomeRoutes::instance()->pushPage(insideTabs(), u"SettingsScreen"_s);
    VELKANI_WAIT_EQ(topPage(), u"settings-screen"_s);
}

// The chat screens' secondary sheets open as one centred panel over the
// two-pane home, which stays in place beneath; the corner button closes it.
TEST_F(HomeTest, secondary_sheets_open_as_centred_panels_over_the_two_pane_home)
{
    addAna();
    // The chat actions are a person's with an account.
    addChat(Conversation(Contact(u"c-bo"_s, u"Bo"_s, u"bo"_s, false, u"acct-bo"_s), {}));
    loadHome(1280);
    const QVariantMap chat { { u"contactId"_s, kAna } };
    // For the sheets about a single message; the others need only the chat.
    const QVariantMap message { { u"contactId"_s, kAna }, { u"messageId"_s, u"m-1"_s } };
    const struct {
        QString name;
        QVariantMap args;
        QString page; // the sheet's own object name
    } sheets[] = {
        { u"ChatActionsSheet"_s, { { u"contactId"_s, u"c-bo"_s } }, u"chat-actions"_s },
        { u"BlockSheet"_s, chat, u"block-sheet"_s },
        { u"LabelSheet"_s, message, u"label-sheet"_s },
        { u"FocusPicker"_s, message, u"focus-picker"_s },
        { u"AddToCircleSheet"_s, chat, u"add-to-circle"_s },
        { u"ChatSearchSheet"_s, chat, u"chat-search-sheet"_s },
        { u"ScrollToDateSheet"_s, chat, u"scroll-to-date-sheet"_s },
        { u"PinnedSheet"_s, chat, u"pinned-sheet"_s },
        { u"DisappearingSheet"_s, chat, u"disappearing-sheet"_s },
        { u"MessageInfoScreen"_s, message, u"message-info"_s },
    };
    for (const auto& sheet : sheets) {
        SCOPED_TRACE(sheet.name.toStdString());
        HomeRoutes::instance()->pushPage(insideTabs(), sheet.name, sheet.args);
        QQuickItem* panel = nullptr;
        // The assignment inside the condition is intended: it runs at each poll and leaves the
        // panel found in `panel`.
        VELKANI_WAIT_TRUE((panel = visibleNamed(u"desktop-sheet"_s)));
        settle();
        const QRectF rect(panel->mapToScene(QPointF(0, 0)), panel->size());
        EXPECT_EQ(rect.width(), 720);
        EXPECT_GT(rect.height(), 0);
        EXPECT_LE(rect.height(), 640);
        // The panel is centred on the whole window, not on the detail pane: 1280 x 700 has its
        // centre at 640, 350. At 720 wide it spans x from 280 to 1000, and the height limit of 640
        // leaves at least 30 px above and below.
        EXPECT_EQ(rect.center().x(), 640);
        EXPECT_EQ(rect.center().y(), 350);
        EXPECT_EQ(depth(), 1) << "nothing is pushed over the home";
        EXPECT_TRUE(shown("desktop-master"));
        // The panel holds the real sheet, inside it.
        QQuickItem* page = visibleNamed(sheet.page);
        ASSERT_NE(page, nullptr);
        // A visible sheet alone would not do, as it could have opened somewhere else in the
        // window.
        EXPECT_TRUE(panel->isAncestorOf(page));
        if (sheet.name == u"ChatActionsSheet") {
            // Its content shows: the chat's name and its entries.
            QQuickItem* star = nullptr;
            VELKANI_WAIT_TRUE((star = visibleNamed(u"chat-actions.star"_s)) != nullptr);
            EXPECT_GT(star->height(), 0);
            EXPECT_FALSE(find<QObject>("chat-actions-title")->property("english").toString().isEmpty());
            test::saveScreenShots(m_window.get(), u"sheet-panel-over-home"_s);
        }
        tapShown("corner-close");
        // The panel must be gone before the next round, or visibleNamed() would find the old one
        // and measure that.
        VELKANI_WAIT_TRUE(!visibleNamed(u"desktop-sheet"_s));
    }
}

} // namespace
} // namespace velkani
