// The About hub and what it opens, over a quick-started account at the
// local relay under a real window, the maker's web origin served on
// loopback: the manual update check and its notices, the update layer and
// its release notes, the diagnostics screen with its probe of the relay,
// and the version card's developer unlock. The wording tables alone first.

#include "app/diag/event_log.h"
#include "app/net/update/update_gate.h"
#include "app/net/update/update_service.h"
#include "app/screens/about/about_card.h"
#include "app/screens/about/diagnostics_screen.h"
#include "app/screens/about/update_screen.h"
#include "app/screens/settings/about_hub.h"
#include "app/screens/settings/settings_hub_list.h"
#include "app/state/chats/chats_family.h"
#include "app/state/prefs/prefs_family.h"
#include "relay/relay_server.h"
#include "tests/screens/screen_shots.h"
#include "tests/screens/security/account_control_fixture.h"
#include "tests/screens/update_origin.h"
#include "tests/support/await.h"

#include <QClipboard>
#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QTest>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace velkani::test {
namespace {

using Phase = UpdateScreenController::Phase;

// Each expectation calls a static function with its inputs spelled out, so no window or relay runs
// here. The running build, 397, is written into the expected strings, here and in the window tests
// below, so a new build number has to be carried into all of them.
TEST(AboutTexts, update_texts_name_the_build_the_progress_and_the_page)
{
    // The first 38 characters end with the full stop after "397)", so the instructions that follow
    // that sentence are left unchecked here.
    EXPECT_EQ(UpdateScreenController::message(std::nullopt).left(38), u"A newer build is ready (you have 397)."_s);
    EXPECT_TRUE(UpdateScreenController::message(400).startsWith(
        u"Build 400 is ready (you have 397). This version needs it before it can carry on. Download the new build"_s));
    // The download itself fills the bar only up to 0.9, so 0.45 reads as 0.45 / 0.9 = 50%. From
    // 0.9 on the label speaks of checking. Zero and negative progress both mean nothing has
    // arrived yet, while 0.0009 is already a download, at 0.1%, and shows as 0%.
    const struct {
        double progress;
        const char16_t* label;
    } labels[] = { { 0.45, u"Downloading \u2014 50%" }, { 0.9, u"Checking the download\u2026" },
        { 0.95, u"Checking the download\u2026" }, { 0, u"Connecting to example.org\u2026" },
        { -1, u"Connecting to example.org\u2026" }, { 0.0009, u"Downloading \u2014 0%" } };
    for (const auto& row : labels) {
        SCOPED_TRACE(row.progress);
        EXPECT_EQ(UpdateScreenController::progressLabel(row.progress, u"example.org"_s), QString::fromUtf16(row.label));
    }
    EXPECT_EQ(UpdateScreenController::buttonLabelFor(Phase::ready), u"Open the download page"_s);
    EXPECT_EQ(UpdateScreenController::buttonLabelFor(Phase::failed), u"Try again"_s);
    EXPECT_EQ(UpdateScreenController::buttonLabelFor(Phase::downloading), u"Updating\u2026"_s);
    EXPECT_EQ(UpdateScreenController::bodyTextFor(Phase::failed, {}, u"M"_s), u"M"_s);
    // These two take the route from the build itself, so they also pin that this build updates
    // through the download page and not by another route.
    EXPECT_EQ(UpdateScreenController::notOpenedSentence(UpdateGate::route(), u"example.org"_s),
        u"Open example.org/get and get the new build."_s);
    EXPECT_EQ(UpdateScreenController::routeName(UpdateGate::route()), u"downloadPage"_s);
    EXPECT_EQ(AboutHubController::updateSubtitleFor(std::nullopt, u"example.org"_s),
        u"You are on build 397 \u00b7 updates from example.org"_s);
    EXPECT_EQ(AboutHubController::updateSubtitleFor(9001, u"example.org"_s),
        u"Build 9001 is ready \u00b7 you are on build 397 \u00b7 updates from example.org"_s);
}

TEST(AboutTexts, diagnostics_verdicts_times_and_data_lines)
{
    // The rows stand on both sides of each limit: 149 ms is the last good value, 150 the first
    // fair one, 399 the last fair one and 400 the first poor one.
    const struct {
        int warm;
        const char16_t* verdict;
    } verdicts[] = { { 149, u"good \u2014 nothing here needs adapting" },
        { 150, u"fair \u2014 messaging fine, large media will feel it" },
        { 399, u"fair \u2014 messaging fine, large media will feel it" },
        { 400, u"poor \u2014 this is the network Velkani's adaptations are for" } };
    for (const auto& row : verdicts) {
        SCOPED_TRACE(row.warm);
        EXPECT_EQ(DiagnosticsController::verdict(row.warm), QString::fromUtf16(row.verdict));
    }
    // The report's numbers are cold, warm and jitter, in that order. A warm time of 12 ms is below
    // 150, which gives the good verdict at the end of the line.
    EXPECT_EQ(DiagnosticsController::netTextFor(NetQualityReport { 30, 12, 4 }, false),
        u"Relay round trip: cold 30 ms \u00b7 warm 12 ms \u00b7 jitter 4 ms \u2014 good \u2014 nothing here needs adapting"_s);
    EXPECT_EQ(DiagnosticsController::netTextFor(std::nullopt, true),
        u"Relay unreachable from here \u2014 the chat banner explains which kind of unreachable."_s);

    // The time is built in the local zone and turned into milliseconds since the epoch, so the
    // result has to come back in local time, whatever zone the machine is in. Hours, minutes and
    // seconds keep their leading zero and the 420 ms are dropped.
    const QDateTime morning(QDate(2026, 3, 4), QTime(7, 5, 9, 420));
    EXPECT_EQ(DiagnosticsController::hhmmss(std::chrono::milliseconds(morning.toMSecsSinceEpoch())), u"07:05:09"_s);
    // Keys stay in the order they were given, route before ok before n, and strings lose their
    // quotes.
    EXPECT_EQ(DiagnosticsController::dataText(Json { { "route", "downloadPage" }, { "ok", false }, { "n", 3 } }),
        u"{route: downloadPage, ok: false, n: 3}"_s);
    EXPECT_EQ(DiagnosticsController::tone(u"contact"), u"amber"_s);
    EXPECT_EQ(DiagnosticsController::tone(u"update"), u"muted"_s);
}

// Takes the web pages the app opens instead of a browser.
class PageRecorder : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public Q_SLOTS:
    // QDesktopServices calls this slot by its name, so renaming it means changing the "handle"
    // string in each setUrlHandler call too. The class has Q_OBJECT inside a .cpp file, which is
    // why the file ends by including its own .moc.
    void handle(const QUrl& url) { opened.append(url); }
};

// The helpers build on each other: openAbout makes the window and must come before tapRow,
// openDiagnostics and the door readers. Tests of the update screen skip it and load that screen
// alone.
class AboutScreensTest : public AccountControlTest {
protected:
    void SetUp() override
    {
        AccountControlTest::SetUp();
        // The origin and the update service are shared by the whole process, so a build found by
        // an earlier test could still be pending. Serving an empty document and then running a
        // check clears it. The check comes last, because a hook left in place could hold or alter
        // its answer.
        UpdateOrigin::get().document = "{}";
        UpdateOrigin::get().server.clearHooks();
        await(UpdateService::instance().checkNotify());
    }
    void TearDown() override
    {
        UpdateOrigin::get().server.clearHooks();
        AccountControlTest::TearDown();
    }

    // The About hub open in its settings panel over the hub list.
    void openAbout()
    {
        const QString qml = uR"(
            import QtQuick
            import QtQuick.Controls.Basic
            import Velkani.Screens
            Window {
                width: 720; height: 900; visible: true
                StackView {
                    objectName: "navigator"
                    anchors.fill: parent
                    initialItem: SettingsScreen {}
                }
            })"_s;
        m_engine.addImportPath(u"qrc:/qt/qml"_s);
        // create() gives null when the QML does not compile, and the cast gives null when its root
        // is not a window. Both end at the assertion, which prints the component's errors. The
        // window belongs to m_window from here on and outlives the component.
        QQmlComponent component(&m_engine);
        component.setData(qml.toUtf8(), QUrl(u"about.qml"_s));
        m_window.reset(qobject_cast<QQuickWindow*>(component.create()));
        ASSERT_TRUE(m_window) << component.errorString().toStdString();
        m_window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_window.get()));
        reveal(u"settings-door.about"_s);
        tap(u"settings-door.about"_s);
        VELKANI_WAIT_TRUE(shown(u"settings-hub.about"_s) != nullptr);
        runAnimationsFor(400);
    }
    // The page called `name` shown in the About hub's panel, its push done.
    void atRest(const QString& name)
    {
        VELKANI_WAIT_TRUE(shown(name) != nullptr);
        // Climbs from the page to the nearest StackView around it, which is the one that pushed
        // it, and waits for its transition to end. The class is matched by name, so no private Qt
        // Quick header is needed.
        QQuickItem* navigator = shown(name)->parentItem();
        while (navigator && !navigator->inherits("QQuickStackView"))
            navigator = navigator->parentItem();
        ASSERT_TRUE(navigator);
        VELKANI_WAIT_TRUE(!navigator->property("busy").toBool());
    }
    void openDiagnostics()
    {
        tapRow(u"about.diagnostics"_s);
        atRest(u"diagnostics-screen"_s);
    }
    // Scrolls the settings page holding `name` until it shows.
    void reveal(const QString& name)
    {
        QQuickItem* item = shown(name);
        ASSERT_TRUE(item) << name.toStdString();
        QQuickItem* scroll = item->parentItem();
        while (scroll && scroll->objectName() != u"settings-scroll")
            scroll = scroll->parentItem();
        ASSERT_TRUE(scroll);
        auto* content = scroll->property("contentItem").value<QQuickItem*>();
        // The position is taken inside the content item, which moves with the scrolling, so it is
        // the same wherever the page stands now.
        const qreal y = item->mapToItem(content, QPointF()).y();
        const qreal most = scroll->property("contentHeight").toReal() - scroll->height();
        // Leaves 40 pixels above the item where the page is long enough. With an item at 1000,
        // content of 1500 and a view of 900, the target 960 is cut to the furthest scroll, 600.
        // Content shorter than the view makes that limit negative, and the inner max lifts it to 0
        // because std::clamp needs its lower bound not to exceed the upper.
        scroll->setProperty("contentY", std::clamp(y - 40, 0.0, std::max(0.0, most)));
        settle();
    }
    // Taps a row of a settings page once it is scrolled into view.
    void tapRow(const QString& name)
    {
        reveal(name);
        tap(name);
    }
    // Reads what the hub list's controller offers, not the drawn text, so the door need not be in
    // view. The list exists once openAbout has run. An unknown hub gives an empty string.
    QString doorSubtitle(const QString& hub) const
    {
        for (const QVariant& d : m_window->findChild<SettingsHubList*>()->doors())
            if (d.toMap().value(u"hub"_s) == hub)
                return d.toMap().value(u"subtitle"_s).toString();
        return {};
    }
    // A hub that is not in the list counts as having no dot, so a test expecting the dot also
    // fails when the door itself is gone.
    bool doorDot(const QString& hub) const
    {
        for (const QVariant& d : m_window->findChild<SettingsHubList*>()->doors())
            if (d.toMap().value(u"hub"_s) == hub)
                return d.toMap().value(u"dot"_s).toBool();
        return false;
    }
    void shoot(const QString& name)
    {
        settle();
        saveScreenShots(m_window.get(), name);
    }
    void tapVersion()
    {
        tapRow(u"about.version"_s);
        settle();
    }
};

TEST_F(AboutScreensTest, the_about_hub_draws_two_panels_and_the_version_unlocks_the_testing_tools_on_the_seventh_tap)
{
    AppState& s = ready();
    openAbout();
    EXPECT_NE(shown(u"about.panel"_s), nullptr);
    EXPECT_NE(shown(u"check-for-updates"_s), nullptr);
    EXPECT_EQ(shown(u"about.testing-tools"_s), nullptr) << "the testing tools row shows while they are off";
    EXPECT_TRUE(textShown(u"You are on build 397 \u00b7 updates from 127.0.0.1"_s));
    EXPECT_TRUE(textShown(u"Velkani 1.0.0 :B397"_s));
    shoot(u"about-hub"_s);

    // Five taps, then a gap of 2.5 s: the next tap starts a new series.
    for (int i = 1; i <= 5; ++i) {
        // After the fifth tap 7 - 5 = 2 are left, which is the number the notice names. The half
        // second between taps keeps them in one series.
        tapVersion();
        advance(std::chrono::milliseconds(500));
    }
    EXPECT_EQ(noticeText(), u"2 more to unlock developer options"_s);
    // The loop has already moved the clock 500 ms past the fifth tap, so these 2000 ms complete
    // the gap of 2.5 s.
    advance(std::chrono::milliseconds(2000));
    // Its 900 ms end on the app clock; it then slides out over 220 ms of real time.
    VELKANI_WAIT_TRUE(noticeText().isEmpty());

    // The first three taps of a series say nothing, and from the fourth on the notice counts 7 - 4
    // = 3, then 2, then 1. Had the five earlier taps still counted, the first tap here would be
    // the sixth and would say "1 more".
    const QString expected[] = { {}, {}, {}, u"3 more to unlock developer options"_s,
        u"2 more to unlock developer options"_s, u"1 more to unlock developer options"_s };
    for (const QString& notice : expected) {
        tapVersion();
        EXPECT_EQ(noticeText(), notice);
        if (notice == u"3 more to unlock developer options")
            shoot(u"about-unlock-count"_s);
        // One second between taps is still short enough to stay in the series. It is also longer
        // than the 900 ms a count notice lasts, so each expected text comes from its own tap.
        advance(std::chrono::milliseconds(1000));
        EXPECT_FALSE(s.chats().testingTools());
    }
    tapVersion();
    EXPECT_EQ(noticeText(), u"Developer options unlocked \u2014 see Testing tools in Settings"_s);
    VELKANI_WAIT_TRUE(s.chats().testingTools());
    EXPECT_EQ(count(u"ui"_s, u"devtools_unlocked"), 1u);
    EXPECT_EQ(stored(u"velkani.testing_tools"_s), u"1"_s);
    VELKANI_WAIT_TRUE(shown(u"about.testing-tools"_s) != nullptr);
    shoot(u"about-hub-testing-tools"_s);

    // Already on: taps change nothing and say nothing.
    advance(std::chrono::milliseconds(5000));
    // Seven taps would make a full series, so this shows that the switch is not thrown a second
    // time and no second unlock event is recorded.
    for (int i = 0; i < 7; ++i)
        tapVersion();
    EXPECT_EQ(noticeText(), QString());
    EXPECT_EQ(count(u"ui"_s, u"devtools_unlocked"), 1u);

    // The row is also the way to turn the tools off, and it disappears with them. The stored value
    // becomes "0"; it is not removed.
    tapRow(u"about.testing-tools"_s);
    VELKANI_WAIT_TRUE(!s.chats().testingTools());
    VELKANI_WAIT_TRUE(shown(u"about.testing-tools"_s) == nullptr);
    EXPECT_EQ(stored(u"velkani.testing_tools"_s), u"0"_s);
}

TEST_F(AboutScreensTest, the_manual_check_refuses_a_second_while_one_runs_and_names_the_host_it_could_not_reach)
{
    ready();
    openAbout();
    // Holding the request for the build document keeps the first check running, so the second tap
    // surely meets it. Other paths are answered as usual.
    UpdateOrigin::get().server.addHook([](const relay::RelayRequest& request) -> std::optional<relay::HookAction> {
        if (request.path == u"/downloads/latest.json")
            return relay::HookAction::hold();
        return std::nullopt;
    });
    // The log may already hold taps, so the test compares with this starting count. The expected
    // difference of 2 shows that the refused tap is recorded as well.
    const size_t taps = count(u"update"_s, u"tap");
    tapRow(u"about.check-updates"_s);
    VELKANI_WAIT_TRUE(UpdateGate::instance().checking());
    tapRow(u"about.check-updates"_s);
    EXPECT_EQ(noticeText(), u"Already checking \u2014 one moment."_s);
    EXPECT_EQ(count(u"update"_s, u"tap"), taps + 2);

    // Moves the test clock just past the fetch limit, so the held request times out without the
    // test waiting that long in real time.
    advance(UpdateService::kFetchLimit + std::chrono::seconds(1));
    VELKANI_WAIT_TRUE(!UpdateGate::instance().checking());
    VELKANI_WAIT_EQ(noticeText(), u"Could not reach 127.0.0.1 \u2014 check your connection and try again."_s);
    shoot(u"about-update-unreachable"_s);

    // With the hook gone the origin serves the empty document from SetUp again, which names no
    // newer build, so the same row now reports the latest one.
    UpdateOrigin::get().server.clearHooks();
    advance(std::chrono::seconds(5));
    tapRow(u"about.check-updates"_s);
    VELKANI_WAIT_EQ(noticeText(), u"You are on the latest build (397)."_s);
}

TEST_F(AboutScreensTest, a_newer_build_found_by_the_check_says_nothing_and_dots_the_about_door_and_the_update_row)
{
    ready();
    openAbout();
    auto* hub = m_window->findChild<AboutHubController*>();
    ASSERT_TRUE(hub);
    EXPECT_FALSE(hub->updateReady());
    // The document changes only after the hub is open, so the build can reach the page only
    // through the tapped check.
    UpdateOrigin::get().document = "{\"windows\":{\"build\":9001}}";
    tapRow(u"about.check-updates"_s);
    // The notice is read only after the build is pending and the window has settled. Read earlier,
    // it would be empty simply because the check had not finished.
    VELKANI_WAIT_EQ(UpdateService::instance().pendingBuild(), std::optional<int>(9001));
    settle();
    EXPECT_EQ(noticeText(), QString());
    EXPECT_TRUE(hub->updateReady());
    EXPECT_TRUE(textShown(u"Build 9001 is ready \u00b7 you are on build 397 \u00b7 updates from 127.0.0.1"_s));
    EXPECT_TRUE(doorDot(u"about"_s));
    EXPECT_EQ(doorSubtitle(u"about"_s), u"Build 9001 is ready to install"_s);
    QQuickItem* row = shown(u"about.check-updates"_s);
    ASSERT_TRUE(row);
    QQuickItem* dot = nullptr;
    // A hidden dot is still a child of the row and would be found here, so its visibility is
    // asserted separately below.
    for (QQuickItem* item : row->findChildren<QQuickItem*>(u"panel-row-dot"_s))
        dot = item;
    ASSERT_TRUE(dot);
    EXPECT_TRUE(dot->isVisible());
    shoot(u"about-hub-update-ready"_s);
}

TEST_F(AboutScreensTest, the_update_layer_opens_the_download_page_and_shows_the_pending_builds_notes)
{
    ready();
    UpdateOrigin::get().document = R"({"windows":{"build":9001},"notes":[{"build":9001,"title":"Calmer sync",
        "notes":["Fixed a crash when a call ended","Faster start"]}]})";
    // The check has to finish before the screen is loaded, so that the screen opens with build
    // 9001 and its notes already known.
    ASSERT_EQ(await(UpdateService::instance().checkNotify()), 9001);
    PageRecorder pages;
    // The origin is plain http on loopback, so that is the scheme to catch. The handler holds for
    // the whole process and points at the local recorder, so it is unset again before the recorder
    // goes out of scope.
    QDesktopServices::setUrlHandler(u"http"_s, &pages, "handle");
    load(u"UpdateScreen { anchors.fill: parent; covering: true }"_s, true);
    auto* update = m_window->findChild<UpdateScreenController*>();
    ASSERT_TRUE(update);
    EXPECT_TRUE(update->relay());
    EXPECT_EQ(logged(u"update"_s, u"gate_shown").size(), 1u);
    EXPECT_TRUE(update->bodyText().startsWith(u"Build 9001 is ready (you have 397)."_s));
    VELKANI_WAIT_TRUE(shown(u"update-release-notes"_s) != nullptr);
    EXPECT_TRUE(textShown(u"What's new in build 9001"_s));
    EXPECT_TRUE(textShown(u"Calmer sync"_s));
    EXPECT_TRUE(textShown(u"Faster start"_s));
    EXPECT_TRUE(textShown(u"Open the download page"_s));
    shoot(u"update-screen"_s);

    tap(u"brand-gate-action"_s);
    ASSERT_EQ(pages.opened.size(), 1);
    // The page is the origin's /get, port included, although the texts name the host alone.
    EXPECT_EQ(pages.opened.front().toString(), u"http://127.0.0.1:"_s + QString::number(kOriginPort) + u"/get"_s);
    EXPECT_EQ(update->phaseName(), u"opened"_s);
    EXPECT_TRUE(update->bodyText().endsWith(u"\n\nWhen the new build is installed, open Velkani again."_s));
    EXPECT_EQ(count(u"update"_s, u"gate_opened"), 1u);
    shoot(u"update-screen-opened"_s);
    QDesktopServices::unsetUrlHandler(u"http"_s);

    // The pending build is withdrawn while the screen is open. The text falls back to the sentence
    // without a build number and the notes disappear, without the screen being loaded again.
    UpdateOrigin::get().document = "{}";
    await(UpdateService::instance().checkNotify());
    settle();
    EXPECT_TRUE(update->bodyText().startsWith(u"A newer build is ready (you have 397)."_s));
    EXPECT_EQ(shown(u"update-release-notes"_s), nullptr);
}

TEST_F(AboutScreensTest, a_newer_build_alone_is_announced_along_the_top_and_the_band_opens_the_download_page)
{
    ready();
    UpdateOrigin::get().document = "{\"windows\":{\"build\":9001}}";
    ASSERT_EQ(await(UpdateService::instance().checkNotify()), 9001);
    PageRecorder pages;
    QDesktopServices::setUrlHandler(u"http"_s, &pages, "handle");
    load(u"UpdateScreen { width: parent.width; covering: false }"_s);
    auto* update = m_window->findChild<UpdateScreenController*>();
    ASSERT_TRUE(update);
    EXPECT_FALSE(update->relay());
    EXPECT_EQ(shown(u"update-gate"_s), nullptr);
    EXPECT_TRUE(textShown(u"Build 9001 is ready (you have 397)."_s));
    shoot(u"update-band"_s);
    tap(u"update-band.open"_s);
    // Unset before the assertions, because a failed ASSERT leaves the test at once and would skip
    // it.
    QDesktopServices::unsetUrlHandler(u"http"_s);
    ASSERT_EQ(pages.opened.size(), 1);
    EXPECT_TRUE(pages.opened.front().toString().endsWith(u"/get"_s));
}

TEST_F(AboutScreensTest, diagnostics_lists_the_log_and_a_probe_whose_second_request_is_refused_reports_nothing)
{
    ready();
    openAbout();
    openDiagnostics();
    auto* diag = m_window->findChild<DiagnosticsController*>();
    ASSERT_TRUE(diag);
    EXPECT_EQ(diag->count(), int(EventLog::instance().events().size()));
    EXPECT_TRUE(shown(u"diagnostics.copy"_s)->isEnabled());
    EXPECT_NE(shown(u"diagnostics.event"_s), nullptr);
    shoot(u"diagnostics"_s);

    // The hook stays with the relay and keeps its own share of the counter, so the number lives as
    // long as either needs it. Only the second health request is refused, so the later probe
    // succeeds with the hook still in place.
    auto healthAsked = std::make_shared<int>(0);
    relay().server->addHook([healthAsked](const relay::RelayRequest& request) -> std::optional<relay::HookAction> {
        if (request.path == u"/api/health" && ++*healthAsked == 2)
            return relay::HookAction::refuse(503);
        return std::nullopt;
    });
    tap(u"diagnostics.probe"_s);
    VELKANI_WAIT_TRUE(!diag->probing());
    EXPECT_EQ(*healthAsked, 2) << "the probe went on after a refused request";
    EXPECT_TRUE(textShown(u"Relay unreachable from here \u2014 the chat banner explains which kind of unreachable."_s));
    EXPECT_EQ(count(u"net"_s, u"quality_unreachable"), 1u);
    // The first request did succeed, but its time alone is not reported as a quality: a probe ends
    // in one of the two events, not both.
    EXPECT_EQ(count(u"net"_s, u"quality"), 0u);
    shoot(u"diagnostics-unreachable"_s);

    tap(u"diagnostics.probe"_s);
    VELKANI_WAIT_TRUE(!diag->probing());
    EXPECT_TRUE(diag->netText().startsWith(u"Relay round trip: cold "_s)) << diag->netText().toStdString();
    EXPECT_EQ(count(u"net"_s, u"quality"), 1u);
}

TEST_F(AboutScreensTest, diagnostics_says_when_the_export_cannot_be_written_and_an_empty_log_disables_the_buttons)
{
    ready();
    openAbout();
    openDiagnostics();

    // A folder where the export file would go: the file cannot be written.
    EventLog& log = EventLog::instance();
    // This must be the very name the export writes to. With any other name the folder would block
    // nothing and the failure notice would not come.
    const QString blocked = log.diagnosticsDir() + u"/export_"_s + log.sessionId() + u".txt"_s;
    ASSERT_TRUE(QDir().mkpath(blocked));
    tap(u"diagnostics.share"_s);
    VELKANI_WAIT_EQ(noticeText(), u"Could not prepare file"_s);
    QDir(blocked).removeRecursively();

    // Nothing is recorded meanwhile, so the log stays empty once cleared.
    log.setSuspended(true);
    tap(u"diagnostics.clear"_s);
    VELKANI_WAIT_EQ(noticeText(), u"Diagnostics cleared"_s);
    auto* diag = m_window->findChild<DiagnosticsController*>();
    VELKANI_WAIT_EQ(diag->count(), 0);
    settle();
    EXPECT_FALSE(shown(u"diagnostics.copy"_s)->isEnabled());
    EXPECT_FALSE(shown(u"diagnostics.share"_s)->isEnabled());
    EXPECT_FALSE(shown(u"diagnostics.clear"_s)->isEnabled());
    EXPECT_TRUE(textShown(u"0 events"_s));
    EXPECT_TRUE(textShown(u"No events recorded yet."_s));
    EXPECT_EQ(shown(u"diagnostics.event"_s), nullptr);
    shoot(u"diagnostics-empty"_s);
    // The log is shared by the whole process, so recording has to be switched on again for the
    // tests that follow.
    log.setSuspended(false);
}

TEST_F(AboutScreensTest, the_version_card_opens_the_licence_page_naming_the_linked_libraries_and_the_privacy_policy)
{
    ready();
    openAbout();
    tapRow(u"about.licenses"_s);
    atRest(u"licenses-screen"_s);
    EXPECT_TRUE(textShown(u"1.0.0 (build 397)"_s));
    EXPECT_TRUE(textShown(u"OpenSSL 3"_s));
    EXPECT_TRUE(textShown(u"LGPL-3.0-only"_s));
    shoot(u"about-licenses"_s);

    tap(u"app-bar-back"_s);
    // The hub's rows can be tapped again only when the licence page has left, so the test waits
    // for that before going on to the privacy policy.
    VELKANI_WAIT_TRUE(shown(u"licenses-screen"_s) == nullptr);
    tapRow(u"about.privacy"_s);
    atRest(u"legal-screen"_s);
    shoot(u"about-privacy"_s);
}

TEST_F(AboutScreensTest, diagnostics_copies_the_export_and_the_attestation_line_is_copied_whole)
{
    ready();
    openAbout();
    tapRow(u"about.attestation"_s);
    EXPECT_EQ(noticeText(), u"Attestation line copied"_s);
    const QString line = QGuiApplication::clipboard()->text();
    EXPECT_TRUE(line.startsWith(u"Velkani 1.0.0 :B397 \u00b7 commit "_s)) << line.toStdString();
    // Commit, exact Qt version and build date differ from build to build, so only the fixed parts
    // around them are checked.
    EXPECT_TRUE(
        line.contains(u" \u00b7 Qt 6."_s) && line.contains(u" \u00b7 C++20 "_s) && line.contains(u" \u00b7 built "_s))
        << line.toStdString();

    openDiagnostics();
    tap(u"diagnostics.copy"_s);
    EXPECT_EQ(noticeText(), u"Diagnostics copied to clipboard"_s);
    // The export is made afresh for this comparison, so it matches only while nothing new enters
    // the log between the tap and this line.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), EventLog::instance().exportText());
}

} // namespace
} // namespace velkani::test

#include "about_screens_test.moc"
