// The app bar's Home mark and the search field in a real offscreen window.
#include "app/state/app_scope.h"
#include "app/state/app_state.h"
#include "tests/kit/kit_widget_fixture.h"
#include "tests/support/wait.h"

#include <QQmlEngine>

using namespace velkani;
using namespace Qt::StringLiterals;

namespace {

class AppBarTest : public test::KitWidgetTest {
protected:
    // This static function hides the one of the base class, so the base setup must be called by
    // hand or it would not run. The registration sits in a function-local static and so happens
    // once per process, even if the suite is set up again.
    static void SetUpTestSuite()
    {
        KitWidgetTest::SetUpTestSuite();
        // As the app registers it: the bars read the state through AppScope.
        static const int registered
            = qmlRegisterSingletonInstance("Velkani.State", 1, 0, "AppScope", &AppScope::instance());
        Q_UNUSED(registered);
    }
};

// A root navigator with two pages pushed over its first route; each page has
// a bar. `hasState` false leaves the bars without a state.
const char* const kShell = R"(
    import QtQuick
    import QtQuick.Controls.Basic
    import Velkani.Kit
    Window {
        width: 500; height: 400
        property alias navigator: nav
        property bool hasState: true
        QtObject {
            id: shellState
            objectName: "state"
            property bool onboarded: true
            property bool locked: false
            property int homes: 0
            function goHome() { homes++ }
        }
        Component {
            id: page
            Item {
                property string name
                objectName: "page-" + name
                VelkaniAppBar {
                    objectName: "bar-" + parent.name
                    width: parent.width
                    appState: hasState ? shellState : null
                    navigator: nav
                }
            }
        }
        StackView { id: nav; anchors.fill: parent }
        function toFirst() { nav.pop(null, StackView.Immediate) }
        Component.onCompleted: {
            nav.push(page, { name: "first" }, StackView.Immediate)
            nav.push(page, { name: "second" }, StackView.Immediate)
            nav.push(page, { name: "third" }, StackView.Immediate)
        }
    })";

} // namespace

// The mark needs four things at once: a state, onboarding done, no lock, and a page above the
// first route. Each is taken away by itself and the others stay in place, so each failing check
// points at one condition.
TEST_F(AppBarTest, home_mark_shows_only_above_the_first_route_of_an_onboarded_unlocked_state)
{
    load(kShell);
    QObject* state = find<QObject>("state");
    // The bar is looked up and its property read anew on each call, so the result follows the
    // latest change.
    auto markOf = [&](const char* bar) { return find(bar)->property("showsMark").toBool(); };
    EXPECT_TRUE(markOf("bar-third"));

    state->setProperty("onboarded", false);
    EXPECT_FALSE(markOf("bar-third"));
    state->setProperty("onboarded", true);
    state->setProperty("locked", true);
    EXPECT_FALSE(markOf("bar-third"));
    // Unlocked again before the state is withdrawn; otherwise the lock alone would explain the
    // missing mark.
    state->setProperty("locked", false);
    m_window->setProperty("hasState", false);
    EXPECT_FALSE(markOf("bar-third"));
    m_window->setProperty("hasState", true);
    EXPECT_TRUE(markOf("bar-third"));
    EXPECT_TRUE(find("home-mark", find("bar-third"))->isVisible());

    // pop(null) goes down to the bottom page, and without a transition, so the bar of the first
    // page can be checked at once.
    QMetaObject::invokeMethod(m_window.get(), "toFirst");
    EXPECT_FALSE(markOf("bar-first"));
}

// One click has to go from depth 3 straight to 1, past the second page, and call goHome() exactly
// once.
TEST_F(AppBarTest, home_mark_pops_to_the_first_route_and_requests_the_chats)
{
    load(kShell);
    auto* nav = m_window->property("navigator").value<QQuickItem*>();
    ASSERT_EQ(nav->property("depth").toInt(), 3);
    // All three pages have a bar with the same inner names, so the search is limited to the bar of
    // the top page.
    click(find("home-mark", find("bar-third")));
    VELKANI_WAIT_EQ(nav->property("depth").toInt(), 1);
    EXPECT_EQ(find<QObject>("state")->property("homes").toInt(), 1);
}

// The counterpart of the Home mark: back goes from depth 3 to 2 and leaves the state's homes at 0.
TEST_F(AppBarTest, a_pushed_page_leads_with_a_back_arrow_that_pops_it_alone)
{
    load(kShell);
    auto* nav = m_window->property("navigator").value<QQuickItem*>();
    ASSERT_EQ(nav->property("depth").toInt(), 3);
    QQuickItem* back = find("app-bar-back", find("bar-third"));
    ASSERT_NE(back, nullptr);
    EXPECT_TRUE(back->isVisible());
    EXPECT_FALSE(find("bar-first")->property("showsBack").toBool()) << "the first route has nowhere to go back to";
    find("bar-third")->setProperty("implyLeading", false);
    EXPECT_FALSE(back->isVisible()) << "a page drawing its own way back";
    // The arrow has to be visible again before it can be clicked.
    find("bar-third")->setProperty("implyLeading", true);
    click(back);
    VELKANI_WAIT_EQ(nav->property("depth").toInt(), 2);
    EXPECT_EQ(find<QObject>("state")->property("homes").toInt(), 0) << "back is no way home";
}

// The bars here are given no appState, so each step checks that they notice a change made through
// AppScope or in the state itself: first none, then one that isn't onboarded, then onboarded,
// locked and unlocked.
TEST_F(AppBarTest, a_bar_given_no_state_follows_the_state_of_app_scope)
{
    load(R"(
        import QtQuick
        import QtQuick.Controls.Basic
        import Velkani.Kit
        Window {
            width: 500; height: 400
            Component {
                id: page
                Item { VelkaniAppBar { objectName: "bar"; width: 500; navigator: nav } }
            }
            StackView { id: nav; objectName: "nav"; anchors.fill: parent }
            Component.onCompleted: {
                nav.push(page, {}, StackView.Immediate)
                nav.push(page, {}, StackView.Immediate)
            }
        })");
    auto* nav = find("nav");
    // The bars of both pages share one name. The last found belongs to the page pushed last, the
    // first to the first route.
    auto showsMark = [&] { return all("bar").last()->property("showsMark").toBool(); };
    EXPECT_FALSE(showsMark()) << "no state in the scope";
    {
        AppState state(StateRole::headless);
        AppScope::instance().setState(&state);
        EXPECT_FALSE(showsMark()) << "not onboarded";
        state.update([](AppStateValues& v) { v.onboarded = true; });
        EXPECT_TRUE(showsMark());
        state.update([](AppStateValues& v) { v.locked = true; });
        EXPECT_FALSE(showsMark());
        // Unlocked again because the mark must be showing for the click that follows.
        state.update([](AppStateValues& v) { v.locked = false; });

        click(find("home-mark", all("bar").last()));
        VELKANI_WAIT_EQ(nav->property("depth").toInt(), 1);
        // With a real AppState the mark leaves its request for the chats on the state, and the
        // test collects it here.
        EXPECT_TRUE(state.takeNavToChats());
        // The state is a local of this block while AppScope outlives it. It must be released
        // before the closing brace, or the bars would be left reading a destroyed object.
        AppScope::instance().release(&state);
    }
    EXPECT_FALSE(all("bar").first()->property("showsMark").toBool());
}

// Each edit reports the whole text and not just the new character, so typing "a" and "b" gives "a"
// and "ab". Clearing must add a single empty entry: a second report, from the field's own text
// change for instance, would make the list longer.
TEST_F(AppBarTest, search_clear_empties_hides_and_reports_empty_once)
{
    load(R"(
        import QtQuick
        import Velkani.Kit
        Window {
            width: 400; height: 100
            property var edits: []
            VelkaniSearchField {
                width: parent.width
                hint: "Search"
                onEdited: text => edits = edits.concat([text])
            }
        })");
    // Key events go to the item with the focus, so without this the typed letters would not reach
    // the field.
    find("search-input")->forceActiveFocus();
    QTest::keyClick(m_window.get(), 'a');
    QTest::keyClick(m_window.get(), 'b');
    EXPECT_EQ(m_window->property("edits").toStringList(), QStringList({ u"a"_s, u"ab"_s }));
    ASSERT_TRUE(find("search-clear")->isVisible());

    click("search-clear");
    EXPECT_EQ(text("search-input"), QString());
    EXPECT_FALSE(find("search-clear")->isVisible());
    EXPECT_EQ(m_window->property("edits").toStringList(), QStringList({ u"a"_s, u"ab"_s, QString() }));
}
