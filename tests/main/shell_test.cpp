// The root, the app widget and its layers as the window shows them: a real
// QML engine on an offscreen window, the secure store in memory.
#include "app/data/account_slots.h"
#include "app/data/db/cipher_library.h"
#include "app/data/keyring_wait.h"
#include "app/data/message_store.h"
#include "app/data/secure_store.h"
#include "app/kit/accounts/account_switch.h"
#include "app/kit/kit_scopes.h"
#include "app/main/boot_hint.h"
#include "app/main/deep_links.h"
#include "app/main/qml_types.h"
#include "app/main/velkani_app.h"
#include "app/main/velkani_root.h"
#include "app/net/transport/deployment.h"
#include "app/screens/home/home_controller.h"
#include "app/screens/home/home_routes.h"
#include "app/state/app_scope.h"
#include "app/state/prefs/prefs_family.h"
#include "app/theme/theme_qml.h"
#include "app/util/clock.h"

#include "shell_fixture.h"
#include "tests/support/await.h"
#include "tests/support/built_files.h"
#include "tests/support/manual_clock.h"
#include "tests/support/memory_secure_backend.h"
#include "tests/support/wait.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QtTest/QTest>

#include <algorithm>
#include <functional>
#include <optional>
#include <utility>

using namespace velkani;
using velkani::test::await;

namespace {

// How long the platform's secure storage takes to answer a read-all in these tests.
constexpr std::chrono::milliseconds kSlowReadAll { 200 };

// Secure storage that takes a moment to answer its first read-all, as the
// platform's does, so the first frame comes before the settings.
class SlowStartBackend : public test::MemorySecureBackend {
public:
    QCoro::Task<Entries> readAll() override
    {
        // The wait goes through delayFor, so a test with a manual clock can hold the answer back
        // until it moves the time on.
        co_await delayFor(kSlowReadAll);
        co_return co_await test::MemorySecureBackend::readAll();
    }
};

// Mounts a real root in a window of 800 by 600 over a store in memory. A test sets up hints, links
// or store entries first, calls mount() and then waits for readiness, because what the state loads
// is read while it starts. Slots, hint and links live in process-wide objects, so SetUp puts them
// back for each test.
class ShellTest : public test::ShellFixture {
protected:
    void SetUp() override
    {
        // The base comes first: it points the data folder at this test's own directory before
        // anything looks for files there.
        ShellFixture::SetUp();
        // Must be in place before the slots are loaded and before a root starts reading settings.
        SecureBackend::setInstance(&m_backend);
        registerAppQmlTypes();
        m_engine.addImportPath(u"qrc:/qt/qml"_qs);
        await(AccountSlots::load());
        BootHint::set(false, false);
        DeepLinks::instance().setLaunchArguments({});
        m_window.resize(800, 600);
        // Shown, so that the navigator's transitions run.
        m_window.show();
        // Clicks and transitions need a window that is really exposed, so no test starts before
        // that.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_window));
    }
    void TearDown() override
    {
        // The root goes while the backend is still installed, and ahead of the window and engine
        // it was mounted with.
        m_root.reset();
        SecureBackend::setInstance(nullptr);
    }
    void mount()
    {
        m_root = std::make_unique<VelkaniRoot>(&m_engine);
        ASSERT_TRUE(m_root->mount(m_window.contentItem()));
        // Same size as the window, so the point (400, 300) used by the tests is the middle of the
        // app.
        m_root->item()->setSize(QSizeF(800, 600));
    }
    // The app item's children that stand for screens and layers, bottom to top.
    QStringList stack() const
    {
        // The screen is looked for at any depth, since the navigator holds it, but the layers just
        // among the app item's direct children. The children come in drawing order, which gives
        // the list its bottom-to-top meaning.
        QStringList names;
        if (auto* screen = m_root->appItem()->findChildren<QQuickItem*>(QRegularExpression(u"^screen\\."_qs)).value(0))
            names.append(screen->objectName());
        for (QQuickItem* child : m_root->appItem()->childItems())
            if (child->isVisible() && child->objectName().startsWith(u"layer."))
                names.append(child->objectName());
        return names;
    }
    void waitReady() { VELKANI_WAIT_TRUE(m_root->app()->state().values().dataReady); }
    // Ready, and the launch overlay has faded away.
    void waitSplashGone()
    {
        waitReady();
        VELKANI_WAIT_TRUE(!stack().contains(u"layer.LaunchOverlay"_qs));
    }

    // The first frame before the settings have loaded. The backend lives as
    // long as the process, as the platform's does, since a dropped state's
    // read may still be waiting on it when the test ends.
    void startSlowly()
    {
        // Being static, it still holds what an earlier test stored, so its entries are cleared.
        // Call this before mount(), or the state reads from the quick backend.
        static SlowStartBackend slow;
        slow.entries().clear();
        SecureBackend::setInstance(&slow);
    }

    // Members are destroyed from the last to the first, so the root would go before the window,
    // the engine and the backend even without TearDown.
    test::MemorySecureBackend m_backend;
    QQmlEngine m_engine;
    QQuickWindow m_window;
    std::unique_ptr<VelkaniRoot> m_root;
};

TEST_F(ShellTest, boot_hint_chooses_home_before_the_state_is_ready)
{
    // The hint claims an onboarded account while the store is empty, so the screen before
    // readiness and the one after it must differ.
    BootHint::set(true, false);
    startSlowly();
    mount();
    // Holds because the read-all still has its 200 ms to wait.
    ASSERT_FALSE(m_root->app()->bootReady());
    EXPECT_EQ(stack(), (QStringList { u"screen.HomeScreen"_qs, u"layer.LaunchOverlay"_qs }));
    waitReady();
    // Without an account yet: the first-run screen, once the launch overlay has faded.
    VELKANI_WAIT_EQ(stack(), QStringList { u"screen.EulaScreen"_qs });
}

TEST_F(ShellTest, the_window_says_what_it_waits_for_while_the_keyring_keeps_a_call)
{
    mount();
    auto* note = m_root->appItem()->findChild<QQuickItem*>(u"keyring-wait"_qs);
    ASSERT_NE(note, nullptr);
    EXPECT_FALSE(note->isVisible());
    {
        // A secure-storage call the keyring does not answer, as the backend counts it.
        const KeyringWait::Pending call;
        EXPECT_FALSE(note->isVisible()) << "not for a call that has only just started";
        // The note comes after a delay of its own, so the limit is a generous ten seconds.
        VELKANI_WAIT_TRUE_FOR(note->isVisible(), 10000);
        auto* text = note->findChild<QObject*>(u"keyring-wait-text"_qs);
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(text->property("english").toString(),
            u"Waiting for your desktop\u2019s keyring. If it asks for a password, answer it to go on."_qs);
        EXPECT_GT(note->height(), 0);
    }
    // The pending call ended with the block above, and the note is gone at once, without a wait.
    EXPECT_FALSE(note->isVisible());
}

TEST_F(ShellTest, two_layers_stand_in_order_over_the_first_screen)
{
    mount();
    waitSplashGone();
    // One update sets all the fields, so the layers are worked out once from the finished state.
    m_root->app()->state().update([](AppStateValues& v) {
        v.onboarded = v.appLock = v.locked = true;
        v.answerOverLock = true;
        v.callPhase = CallPhase::incoming;
    });
    // Read without waiting: the layers are already in place when update returns.
    EXPECT_EQ(stack(), (QStringList { u"screen.HomeScreen"_qs, u"layer.LockScreen"_qs, u"layer.CallHost"_qs }));
    // The last child is drawn on top: the call answered over the lock.
    QQuickItem* top = m_root->appItem()->childAt(400, 300);
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(top->objectName(), u"layer.CallHost"_qs);
    // Swaps the two layers while both stay shown, so the order has to change without either
    // leaving.
    m_root->app()->state().update([](AppStateValues& v) { v.answerOverLock = false; });
    EXPECT_EQ(stack(), (QStringList { u"screen.HomeScreen"_qs, u"layer.CallHost"_qs, u"layer.LockScreen"_qs }));
    EXPECT_EQ(m_root->appItem()->childAt(400, 300)->objectName(), u"layer.LockScreen"_qs);
}

TEST_F(ShellTest, without_a_hint_the_splash_shows_the_launch_picture)
{
    // The hint is still false for both flags from SetUp, which leads to the splash.
    startSlowly();
    mount();
    ASSERT_FALSE(m_root->app()->bootReady());
    ASSERT_EQ(stack().first(), u"screen.Splash"_qs);
    // Compares just the start of the class name, because QML may add a suffix of its own to the
    // name of a C++ type.
    bool pictureShown = false;
    for (QQuickItem* item : m_root->appItem()->findChildren<QQuickItem*>())
        pictureShown |= QString::fromLatin1(item->metaObject()->className()).startsWith(u"velkani::LaunchFrame");
    EXPECT_TRUE(pictureShown);
}

TEST_F(ShellTest, a_restart_while_the_settings_load_waits_leaves_the_old_load_harmless)
{
    // Created before the root, so that the store's delay runs on this clock and both loads stay
    // pending until the test moves it.
    test::ManualClock clock;
    // Counts lifecycle events since the fixture's mark, so starts from earlier tests don't add to
    // it.
    auto logged = [this](QStringView action) {
        const auto events = eventsSince(u"lifecycle");
        return std::count_if(events.begin(), events.end(), [action](const DiagEvent& e) { return e.action == action; });
    };
    startSlowly();
    mount();
    VELKANI_WAIT_EQ(logged(u"app_start"), 1); // the first load now waits for the store's read-all
    // Drops the first state while its load is still suspended in the store.
    await(VelkaniRoot::restart());
    VELKANI_WAIT_EQ(logged(u"app_start"), 2);
    // Both read-alls answer now, the first one's after its state is gone.
    clock.advance(kSlowReadAll);
    waitReady();
    test::drainEvents();
    EXPECT_EQ(m_root->appItem()->objectName(), u"boot-1"_qs);
    // Two starts but one ready event: the first load got its answer too, yet had to stop because
    // its state was gone.
    EXPECT_EQ(logged(u"boot_ready"), 1) << "the dropped state's load went on";
}

TEST_F(ShellTest, tapping_the_group_call_pill_opens_its_screen_on_the_root_navigator)
{
    mount();
    waitSplashGone();
    AppState& state = m_root->app()->state();
    state.update([](AppStateValues& v) {
        v.groupCallMinimized = true;
        v.groupCallPhase = GroupCallPhase::active;
        v.groupCallName = u"Book club"_qs;
    });
    ASSERT_TRUE(stack().contains(u"layer.GroupCallPill"_qs));
    // Near the top edge, where the pill's band lies, and halfway across.
    QTest::mouseClick(&m_window, Qt::LeftButton, {}, QPoint(400, 20));
    // The screen counts itself mounted, which clears the minimised mark; no
    // group call runs in this state's engine, so it leaves on its first frame.
    VELKANI_WAIT_TRUE(!state.values().groupCallMinimized);
    auto* navigator = m_root->appItem()->findChild<QQuickItem*>(u"navigator"_qs);
    // Depth 1 means that just the first screen is left, so the pushed call screen has gone again;
    // the count below shows that it also signed itself off.
    VELKANI_WAIT_EQ(navigator->property("depth").toInt(), 1);
    VELKANI_WAIT_EQ(state.values().groupCallScreens, 0);
}

TEST_F(ShellTest, a_layer_keeps_its_own_state_while_its_condition_holds)
{
    mount();
    // The child named after the layer is a holder; its "item" property gives the content, whose
    // identity this test is about.
    auto splash = [this] {
        for (QQuickItem* row : m_root->appItem()->childItems())
            if (row->objectName() == u"layer.LaunchOverlay")
                return qobject_cast<QQuickItem*>(row->property("item").value<QObject*>());
        return static_cast<QQuickItem*>(nullptr);
    };
    // Taken right after mounting, while the launch overlay still stands. The guarded pointer turns
    // null if the item is deleted, so a rebuilt overlay could not pass by reusing the old address.
    QPointer<QQuickItem> first = splash();
    ASSERT_NE(first, nullptr);
    // Brings a second layer in and takes it out again; the launch overlay's condition holds
    // throughout, so its item must be the very same.
    m_root->app()->state().update([](AppStateValues& v) { v.callPhase = CallPhase::incoming; });
    m_root->app()->state().update([](AppStateValues& v) { v.callPhase = CallPhase::idle; });
    EXPECT_EQ(splash(), first.data());
}

TEST_F(ShellTest, restart_for_another_slot_rebuilds_with_a_fresh_state_and_that_slots_hint)
{
    await(VelkaniRoot::restart()); // before mounting: nothing happens
    mount();
    waitReady();
    // A guarded pointer, so that its turning null below proves the old app was destroyed and not
    // just hidden.
    QPointer<VelkaniApp> first = m_root->app();
    EXPECT_EQ(m_root->appItem()->objectName(), u"boot-0"_qs);

    await(AccountSlots::setActive(u"a23abcd"_qs, true));
    // The other slot's account: onboarded, with the app lock on.
    await(AccountSlots::load());
    await(SecureStore().saveOnboarded());
    await(SecureStore().saveAppLock(true));
    // Written by hand into the other slot's file, while the flags in memory still belong to the
    // first slot. If the restart did not load this file, both flags would stay false.
    QDir().mkpath(appSupport());
    QFile other(BootHint::filePath(appSupport(), u"a23abcd"_qs));
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.write("o=1;l=1");
    other.close();

    await(VelkaniRoot::restart());
    // The counter starts at 0 and is part of the app item's name, so one restart gives "boot-1"
    // and the next "boot-2".
    EXPECT_EQ(m_root->counter(), 1);
    EXPECT_EQ(m_root->appItem()->objectName(), u"boot-1"_qs);
    EXPECT_TRUE(first.isNull());
    EXPECT_EQ(AccountSlots::current(), u"a23abcd"_qs);
    EXPECT_TRUE(BootHint::onboarded());
    EXPECT_TRUE(BootHint::appLock());
    await(VelkaniRoot::restart());
    EXPECT_EQ(m_root->appItem()->objectName(), u"boot-2"_qs);
    // The active slot outlives the test, so it is put back to the empty first slot.
    await(AccountSlots::setActive(QString(), true));
    await(AccountSlots::load());
}

TEST_F(ShellTest, app_scope_hands_screens_the_fresh_state_of_each_restart)
{
    mount();
    waitReady();
    EXPECT_EQ(AppScope::instance().state(), &m_root->app()->state());
    // Attached after the first state entered the scope, so it counts just the changes made by the
    // restart.
    QSignalSpy changes(&AppScope::instance(), &AppScope::stateChanged);
    await(VelkaniRoot::restart());
    // The old state leaves the scope before the fresh one enters it.
    ASSERT_EQ(changes.size(), 2);
    EXPECT_EQ(AppScope::instance().state(), &m_root->app()->state());
    // Without a root the scope must be empty, or screens would keep a pointer to a destroyed
    // state.
    m_root.reset();
    EXPECT_EQ(AppScope::instance().state(), nullptr);
}

TEST_F(ShellTest, share_link_at_launch_and_while_running_reach_the_app)
{
    // The plain option among the arguments must not count as a link: one poll from building the
    // state and one from the share link make the 2 expected below.
    DeepLinks::instance().setLaunchArguments({ u"--verbose"_qs, u"velkani://share"_qs });
    mount();
    // The state polls once as it is built, then once per share link.
    VELKANI_WAIT_EQ(m_root->app()->state().shareInPolls(), 2);
    // Upper case works as well, since QUrl turns scheme and host into lower case.
    DeepLinks::instance().deliver(QUrl(u"VELKANI://SHARE"_qs));
    VELKANI_WAIT_EQ(m_root->app()->state().shareInPolls(), 3);
    DeepLinks::instance().deliver(QUrl(u"file:///tmp/x"_qs));
    // Lets a wrongly queued poll run before the count is compared, since a wait for "no change"
    // would pass at once.
    test::drainEvents();
    EXPECT_EQ(m_root->app()->state().shareInPolls(), 3);
}

TEST_F(ShellTest, invite_links_are_deferred_until_ready_and_name_the_contact)
{
    mount();
    VelkaniApp* app = m_root->app();
    QStringList notices;
    QObject::connect(app, &VelkaniApp::noticeShown, [&](const QString& text, const QString&) { notices.append(text); });
    const QUrl bob(u"velkani://add?a=0badc0de-0000-4000-8000-000000000001&h=bob&p=tok"_qs);
    const QUrl anonymous(u"https://relay.example/i?a=0cafe0ca-fe00-4000-8000-000000000002"_qs);
    // Before the data is ready the newest link waits and is handled once.
    await(app->handleUri(anonymous));
    // Replaces the anonymous invite still waiting, so it is bob's id, name and token that are
    // expected in the state below.
    await(app->handleUri(bob));
    waitReady();
    // Not onboarded yet: the invite waits in the state, no notice.
    VELKANI_WAIT_TRUE(app->state().values().pendingInvite.has_value());
    EXPECT_EQ(*app->state().values().pendingInvite,
        (VelkaniInvite { u"0badc0de-0000-4000-8000-000000000001"_qs, u"bob"_qs, u"tok"_qs }));
    EXPECT_TRUE(notices.isEmpty());

    app->state().update([](AppStateValues& v) {
        v.onboarded = true;
        // The same id as in the first link further down, which is how the app can tell that the
        // link is the user's own.
        v.accountId = u"0aaaaaaa-0000-4000-8000-000000000003"_qs;
    });
    // An onboarded account has its chats loaded and its database open; the
    // invites add to them.
    app->state().setConversations({});
    // The variable has to be set before the cipher library is first asked for, and the library
    // must be there before the store is opened.
    qputenv(kDbCipherLibraryEnv, velkani::test::dbCipherLibrary());
    ASSERT_TRUE(ensureCipherLibrary());
    await(app->state().messageStore().open(u"x'00112233445566778899aabbccddeeff0123456789abcdef0f1e2d3c4b5a6978'"_qs));
    ASSERT_TRUE(app->state().messageStore().isOpen());
    // No relay answers here (a closed loopback port): an account it has not
    // confirmed is never added, however often its link comes.
    await(app->state().prefs().setRelayUrl(u"http://127.0.0.1:9"_qs));
    await(app->handleUri(QUrl(u"velkani://add?a=0aaaaaaa-0000-4000-8000-000000000003"_qs)));
    // Sent twice on purpose: a failed check must not leave anything behind that lets the second
    // try through.
    await(app->handleUri(anonymous));
    await(app->handleUri(anonymous));
    await(app->handleUri(bob));
    // Carries no account id and adds no notice, so five links give four: one for the own link,
    // then two for the anonymous one and one for bob's.
    await(app->handleUri(QUrl(u"velkani://add?h=nobody"_qs)));
    const QString unchecked = u"Could not reach the relay to check this account. Try again when you are online."_qs;
    EXPECT_EQ(notices,
        (QStringList {
            u"That's your own invite link — share it with a friend instead."_qs, unchecked, unchecked, unchecked }));
    EXPECT_FALSE(app->state().hasContact(u"0cafe0ca-fe00-4000-8000-000000000002"_qs));
    EXPECT_FALSE(app->state().hasContact(u"0badc0de-0000-4000-8000-000000000001"_qs));
}

TEST_F(ShellTest, echo_links_wait_for_the_data_and_need_onboarding)
{
    mount();
    VelkaniApp* app = m_root->app();
    QStringList notices;
    QObject::connect(app, &VelkaniApp::noticeShown, [&](const QString& text, const QString&) { notices.append(text); });
    // Deferred before the data is ready even though it is not a valid key.
    await(app->handleUri(QUrl(u"velkani://echo?g=g1"_qs)));
    waitReady();
    test::drainEvents();
    // The first link was held back and then dropped quietly once the data was ready, as it lacks
    // the key's other parts.
    EXPECT_TRUE(notices.isEmpty());
    const QUrl echo(u"velkani://echo?g=g1&c=c1&k=k1&h=Night_Owls"_qs);
    // The same link is sent before and after onboarding; the first is refused for want of an
    // account, the second for want of a relay connection.
    await(app->handleUri(echo));
    app->state().update([](AppStateValues& v) { v.onboarded = true; });
    await(app->handleUri(echo));
    EXPECT_EQ(notices,
        (QStringList {
            u"Set up Velkani first, then tap the Acoustic Key again."_qs, u"Connect to the relay first."_qs }));
}

TEST_F(ShellTest, pin_prompts_push_pages_on_the_navigator_and_answer_when_they_leave)
{
    mount();
    waitReady();
    AppState& state = m_root->app()->state();
    // Both asks are started before either is answered, so the second has to queue behind the
    // first.
    auto first = state.pinAsker(PinAsk { PinAskKind::confirm });
    auto second = state.pinAsker(PinAsk { PinAskKind::choose });
    auto* navigator = m_root->appItem()->findChild<QQuickItem*>(u"navigator"_qs);
    ASSERT_NE(navigator, nullptr);
    // Depth 2 is the first screen plus one prompt page; a second page shown at once would make it
    // 3.
    VELKANI_WAIT_EQ(navigator->property("depth").toInt(), 2);
    test::drainEvents();
    EXPECT_EQ(navigator->property("depth").toInt(), 2); // the second waits its turn
    auto currentPage = [navigator] { return navigator->property("currentItem").value<QQuickItem*>(); };
    QQuickItem* page = currentPage();
    ASSERT_EQ(page->objectName(), u"page.PinAskPage"_qs);
    // Answers as the page's own QML would: the first text says which kind of answer it is, the
    // second carries the typed PIN.
    QMetaObject::invokeMethod(page, "closeWith", Q_ARG(QString, u"typed"_qs), Q_ARG(QString, u"246810"_qs));
    EXPECT_EQ(await(std::move(first)), PinAnswer(PinTyped { u"246810"_qs }));
    // The second page closes without an answer.
    VELKANI_WAIT_TRUE(currentPage() && currentPage()->property("promptId").toInt() == 2);
    // Two empty texts stand for a page closed without an answer, which the caller gets as
    // cancelled.
    QMetaObject::invokeMethod(currentPage(), "closeWith", Q_ARG(QString, QString()), Q_ARG(QString, QString()));
    EXPECT_EQ(await(std::move(second)), PinAnswer(PinCancelled {}));
}

TEST_F(ShellTest, closing_an_invite_sheet_declines_once_and_a_later_invite_opens_it_again)
{
    mount();
    waitReady();
    VelkaniApp* app = m_root->app();
    QStringList opened;
    QObject::connect(app, &VelkaniApp::sheetRequested, [&](const QString& name) { opened.append(name); });
    // Setting the invite in the state is enough to make the app ask for its sheet.
    app->state().update([](AppStateValues& v) { v.pendingSyncInvite = Json { { "label", "Work PC" } }; });
    app->state().update([](AppStateValues& v) { v.calmMode = true; }); // another change: still one sheet
    ASSERT_EQ(opened, QStringList { u"SyncInviteSheet"_qs });
    QObject* sheet = nullptr;
    // Looked up from the window's content item, not the app item, since that is where popups are
    // found.
    VELKANI_WAIT_TRUE((sheet = m_window.contentItem()->findChild<QObject*>(u"sheet.SyncInviteSheet"_qs)));
    // The sheet slides in, so keys and clicks wait until it counts as opened; earlier ones would
    // prove nothing.
    VELKANI_WAIT_TRUE(sheet->property("opened").toBool());
    auto* title = m_window.contentItem()->findChild<QObject*>(u"sync-invite.title"_qs);
    ASSERT_TRUE(title);
    EXPECT_EQ(title->property("english").toString(), u"Sync with your Work PC?"_qs);
    // Neither Escape nor a click beside the sheet closes it; Reject does.
    QTest::keyClick(&m_window, Qt::Key_Escape);
    QTest::mouseClick(&m_window, Qt::LeftButton, {}, QPoint(4, 4));
    test::drainEvents();
    EXPECT_TRUE(sheet->property("opened").toBool());
    EXPECT_TRUE(app->state().values().pendingSyncInvite.has_value());
    auto* reject = m_window.contentItem()->findChild<QQuickItem*>(u"sync-invite.reject"_qs);
    ASSERT_TRUE(reject);
    QMetaObject::invokeMethod(reject, "clicked");
    VELKANI_WAIT_TRUE(!app->state().values().pendingSyncInvite.has_value());
    // The first invite has been cleared, so this counts as a new one and the sheet is requested a
    // second time.
    app->state().update([](AppStateValues& v) { v.pendingSyncInvite = Json { { "from", "tablet" } }; });
    EXPECT_EQ(opened, (QStringList { u"SyncInviteSheet"_qs, u"SyncInviteSheet"_qs }));
    // Answered meanwhile: closing the sheet declines nothing.
    QObject* again = nullptr;
    VELKANI_WAIT_TRUE((again = m_window.contentItem()->findChild<QObject*>(u"sheet.SyncInviteSheet"_qs)));
    // Reports the closing straight to the app without pressing a button; the invite is gone from
    // the state when the call returns, so no wait is needed.
    app->sheetClosed(u"SyncInviteSheet"_qs);
    EXPECT_FALSE(app->state().values().pendingSyncInvite.has_value());
}

TEST_F(ShellTest, accepting_the_sync_invite_opens_the_sync_screen)
{
    mount();
    waitReady();
    VelkaniApp* app = m_root->app();
    app->state().update([](AppStateValues& v) { v.pendingSyncInvite = Json { { "label", "Work PC" } }; });
    QObject* route = nullptr;
    VELKANI_WAIT_TRUE((route = m_window.contentItem()->findChild<QObject*>(u"sheet.SyncInviteSheet"_qs)));
    // The button is pressed only once the sheet has fully opened.
    VELKANI_WAIT_TRUE(route->property("opened").toBool());
    auto* accept = m_window.contentItem()->findChild<QQuickItem*>(u"sync-invite.accept"_qs);
    ASSERT_TRUE(accept);
    QMetaObject::invokeMethod(accept, "clicked");
    auto* navigator = m_root->appItem()->findChild<QQuickItem*>(u"navigator"_qs);
    ASSERT_TRUE(navigator);
    // The current item can be null while the navigator changes pages, so it is checked before its
    // name is read.
    VELKANI_WAIT_TRUE(navigator->property("currentItem").value<QQuickItem*>()
        && navigator->property("currentItem").value<QQuickItem*>()->objectName() == u"device-sync-screen"_qs);
    // Accepting has to clear the invite as well, or the sheet would be due again.
    EXPECT_FALSE(app->state().values().pendingSyncInvite.has_value());
}

TEST_F(ShellTest, the_transfer_invite_sheet_is_answered_only_by_its_buttons)
{
    mount();
    waitReady();
    VelkaniApp* app = m_root->app();
    // The kind decides the wording: for "pull" the other device wants the chats, so the title asks
    // whether to send them.
    app->state().update([](AppStateValues& v) {
        v.pendingTransferInvite
            = Json { { "sid", "s1" }, { "dev", "dev-work" }, { "label", "Work PC" }, { "kind", "pull" } };
    });
    QObject* route = nullptr;
    VELKANI_WAIT_TRUE((route = m_window.contentItem()->findChild<QObject*>(u"sheet.TransferInviteSheet"_qs)));
    VELKANI_WAIT_TRUE(route->property("opened").toBool());
    auto* title = m_window.contentItem()->findChild<QObject*>(u"transfer-invite.title"_qs);
    ASSERT_TRUE(title);
    EXPECT_EQ(title->property("english").toString(), u"Send my chats?"_qs);
    // Neither Escape nor a click beside the sheet closes it.
    QTest::keyClick(&m_window, Qt::Key_Escape);
    QTest::mouseClick(&m_window, Qt::LeftButton, {}, QPoint(4, 4));
    test::drainEvents();
    EXPECT_TRUE(route->property("opened").toBool());
    EXPECT_TRUE(app->state().values().pendingTransferInvite.has_value());
    auto* reject = m_window.contentItem()->findChild<QQuickItem*>(u"transfer-invite.reject"_qs);
    ASSERT_TRUE(reject);
    QMetaObject::invokeMethod(reject, "clicked");
    VELKANI_WAIT_TRUE(!app->state().values().pendingTransferInvite.has_value());
    // Passes if the closed sheet was destroyed, and also if it is still kept but no longer open.
    VELKANI_WAIT_TRUE(!m_window.contentItem()->findChild<QObject*>(u"sheet.TransferInviteSheet"_qs)
        || !m_window.contentItem()->findChild<QObject*>(u"sheet.TransferInviteSheet"_qs)->property("opened").toBool());
}

TEST_F(ShellTest, the_ready_point_saves_the_accounts_boot_hint_and_the_theme_follows_the_state)
{
    // Stored before mounting, so the state finds the account and the theme when it loads.
    await(SecureStore().saveOnboarded());
    await(SecureStore().saveThemeMode(u"dark"_qs));
    mount();
    waitReady();
    QFile hint(BootHint::currentPath());
    // The file can only come from the app: SetUp sets the flags in memory but writes nothing, and
    // the folder is new. Onboarded without a lock gives "o=1;l=0".
    VELKANI_WAIT_TRUE(hint.exists());
    ASSERT_TRUE(hint.open(QIODevice::ReadOnly));
    EXPECT_EQ(hint.readAll(), QByteArray("o=1;l=0"));
    EXPECT_EQ(stack().first(), u"screen.HomeScreen"_qs);
    EXPECT_TRUE(ThemeQml::instance()->dark());
}

TEST_F(ShellTest, lifecycle_changes_are_recorded_with_the_time_since_the_last)
{
    mount();
    VelkaniApp* app = m_root->app();
    // Called directly, since a test can't make the platform suspend the app. The events are there
    // on return, so nothing is awaited.
    app->lifecycleChanged(Qt::ApplicationSuspended);
    app->lifecycleChanged(Qt::ApplicationActive);
    const auto events = eventsSince(u"lifecycle");
    std::vector<DiagEvent> changes;
    // The category also holds start-up events, which would upset the count of two.
    for (const auto& e : events)
        if (e.action == u"paused" || e.action == u"resumed")
            changes.push_back(e);
    ASSERT_EQ(changes.size(), 2u);
    // The first change has none before it and so carries no data; the second names the state it
    // came from and the seconds since.
    EXPECT_FALSE(changes[0].data.has_value());
    EXPECT_EQ(changes[1].data->value("was", std::string()), "paused");
    EXPECT_TRUE(changes[1].data->contains("after_s"));
    EXPECT_FALSE(app->state().paused());
}

TEST_F(ShellTest, the_home_publishes_its_pane_only_while_the_window_is_wide)
{
    mount();
    waitSplashGone();
    m_root->app()->state().update([](AppStateValues& v) { v.onboarded = true; });
    ASSERT_EQ(stack().first(), u"screen.HomeScreen"_qs);
    auto* loader = m_root->appItem()->findChild<QQuickItem*>(u"screen.HomeScreen"_qs);
    // The named item is a holder for the screen; the home itself is its "item".
    auto* home = qobject_cast<QQuickItem*>(loader->property("item").value<QObject*>());
    ASSERT_NE(home, nullptr);
    EXPECT_EQ(home->objectName(), u"home-screen"_qs);
    // A tab below the home, where the chat rows ask for the pane.
    auto* inside = home->findChild<QQuickItem*>(u"home-tab-1"_qs);
    ASSERT_NE(inside, nullptr);
    EXPECT_EQ(KitScopes::twoPaneOf(inside), nullptr) << "800 px is the narrow layout";

    // Widens just the root item; the window keeps its 800 pixels, as the layout goes by the item's
    // size.
    m_root->item()->setSize(QSizeF(1200, 800));
    TwoPaneScope* pane = KitScopes::twoPaneOf(inside);
    ASSERT_NE(pane, nullptr);
    QSignalSpy selections(pane, &TwoPaneScope::selectedIdChanged);
    QSignalSpy opens(pane, &TwoPaneScope::opened);
    // The same conversation twice, first with a message to jump to: two opened signals, but one
    // change of selection.
    pane->open(u"p1"_qs, u"m7"_qs);
    pane->open(u"p1"_qs);
    EXPECT_EQ(pane->selectedId(), u"p1"_qs);
    EXPECT_EQ(selections.size(), 1) << "opening the shown conversation again tells nobody";
    ASSERT_EQ(opens.size(), 2);
    // The first opened signal's second argument, the message id.
    EXPECT_EQ(opens.at(0).at(1).toString(), u"m7"_qs);

    // The selection outlives a narrow spell, where no pane is published.
    m_root->item()->setSize(QSizeF(800, 600));
    EXPECT_EQ(KitScopes::twoPaneOf(inside), nullptr);
    m_root->item()->setSize(QSizeF(1200, 800));
    // The very same object, so rows that connected to it before the narrow spell are still
    // connected.
    ASSERT_EQ(KitScopes::twoPaneOf(inside), pane);
    EXPECT_EQ(pane->selectedId(), u"p1"_qs);
    pane->close();
    EXPECT_EQ(pane->selectedId(), QString());
    // One change for opening and one for closing; going narrow and wide again added none.
    EXPECT_EQ(selections.size(), 2);
}

TEST_F(ShellTest, the_home_mark_of_a_pushed_page_pops_home_and_asks_for_the_chats)
{
    mount();
    waitSplashGone();
    AppState& state = m_root->app()->state();
    state.update([](AppStateValues& v) { v.onboarded = true; });
    // A page not built yet stands in with the kit's bar.
    VELKANI_WAIT_TRUE(m_root->appItem()->findChild<HomeController*>() != nullptr);
    // Pushed from the app item, from which the route finds the navigator.
    HomeRoutes::instance()->pushPage(m_root->appItem(), u"LinkedDevicesScreen"_qs);
    auto* navigator = m_root->appItem()->findChild<QQuickItem*>(u"navigator"_qs);
    VELKANI_WAIT_EQ(navigator->property("depth").toInt(), 2);
    // While the transition runs the page is still moving, and a click worked out from its position
    // would miss the mark.
    VELKANI_WAIT_TRUE(!navigator->property("busy").toBool());
    auto* page = navigator->property("currentItem").value<QQuickItem*>();
    auto* mark = page->findChild<QQuickItem*>(u"home-mark"_qs);
    ASSERT_NE(mark, nullptr);
    ASSERT_TRUE(mark->isVisible()) << "the bar reads the onboarded, unlocked state through AppScope";

    auto* home = m_root->appItem()->findChild<HomeController*>();
    ASSERT_NE(home, nullptr);
    // Leaves the chats tab first, so that finding it selected afterwards proves the request was
    // carried out.
    home->selectTab(HomeController::data);
    // The middle of the mark in window coordinates, which is what mouseClick expects.
    QTest::mouseClick(
        &m_window, Qt::LeftButton, {}, mark->mapToScene(QPointF(mark->width() / 2, mark->height() / 2)).toPoint());
    VELKANI_WAIT_EQ(navigator->property("depth").toInt(), 1);
    // The home takes the request on its next build.
    VELKANI_WAIT_EQ(home->currentTab(), int(HomeController::chats));
    // Taking the request also clears it, so false here shows that the home has already taken it.
    EXPECT_FALSE(state.takeNavToChats()) << "the request is taken once";
    const auto events = eventsSince(u"nav");
    EXPECT_EQ(
        std::count_if(events.begin(), events.end(), [](const DiagEvent& e) { return e.action == u"home_mark"; }), 1);
}

TEST_F(ShellTest, switching_accounts_leaves_the_signed_in_one_remembered_and_restarts_in_the_slot)
{
    mount();
    waitReady();
    const QString started = AccountSlots::current();
    // Switching to the slot already in use must neither restart nor log a move; the list of moves
    // below would show it.
    await(m_root->app()->state().switchFromSignedIn(started));
    EXPECT_EQ(m_root->counter(), 0) << "the slot this session started in is no move";

    m_root->app()->state().update([](AppStateValues& v) { v.onboarded = true; });
    // Through the switcher's own entry point, as the kit's menu calls it.
    AccountSwitch::instance()->switchTo(u"a23abcd"_qs);
    // switchTo gives nothing to await, so the test watches the restart counter instead.
    VELKANI_WAIT_EQ(m_root->counter(), 1);
    EXPECT_EQ(AccountSlots::current(), u"a23abcd"_qs);
    EXPECT_TRUE(AccountSlots::signedIn());
    const auto entries = AccountSlots::entries();
    EXPECT_TRUE(std::any_of(entries.begin(), entries.end(), [&](const AccountEntry& e) { return e.s == started; }))
        << "the account left is remembered";
    QStringList moves;
    for (const DiagEvent& e : eventsSince(u"lifecycle"))
        if (e.action.startsWith(u"account_"))
            moves.append(e.action);
    // The leave must be logged before the switch, and just once each.
    EXPECT_EQ(moves, (QStringList { u"account_leave"_qs, u"account_switch"_qs }));

    AccountSwitch::instance()->addAccount();
    VELKANI_WAIT_EQ(m_root->counter(), 2);
    // Adding an account has to pick an unused slot, neither the one just left nor the first one.
    EXPECT_NE(AccountSlots::current(), u"a23abcd"_qs);
    EXPECT_NE(AccountSlots::current(), started);
    await(AccountSlots::setActive(QString(), true));
    await(AccountSlots::load());
}

TEST_F(ShellTest, after_an_identity_restore_the_restore_backup_screen_holds_until_started_fresh)
{
    // An account just brought back by its 12 words: the offer of its backups is due.
    qputenv(kDbCipherLibraryEnv, velkani::test::dbCipherLibrary());
    // Needed before mounting, because this account has a mnemonic and an id and its state will
    // want the message database.
    ASSERT_TRUE(ensureCipherLibrary());
    // Written straight into the backend under the store's own keys, as if an earlier run had saved
    // them; this has to happen before the state loads.
    for (const auto& [name, value] : { std::pair { u"velkani.mnemonic"_qs,
                                           u"abandon abandon abandon abandon abandon abandon abandon abandon abandon "
                                           u"abandon abandon about"_qs },
             std::pair { u"velkani.account_id"_qs, u"0b5e7c2a-1f3d-4e6a-9b8c-7d6e5f4a3b2c"_qs },
             std::pair { u"velkani.onboarded"_qs, u"1"_qs }, std::pair { u"velkani.restore_offer_due"_qs, u"1"_qs } })
        m_backend.entries()[SecureStore::_k(name)] = value;
    // A visible item called `name` anywhere under the window, popups included.
    const std::function<QQuickItem*(QQuickItem*, const QString&)> shown
        = [&](QQuickItem* item, const QString& name) -> QQuickItem* {
        // An item inside a hidden one can't be seen either, so the whole branch is skipped. That
        // makes a null result mean "not on screen", which the checks for missing back controls
        // rely on.
        if (!item->isVisible())
            return nullptr;
        if (item->objectName() == name)
            return item;
        for (QQuickItem* child : item->childItems())
            if (QQuickItem* found = shown(child, name))
                return found;
        return nullptr;
    };
    const auto tap = [&](const QString& name) {
        std::optional<QPoint> at;
        // Found twice in one place: a sheet still sliding in would take the tap elsewhere.
        const auto steady = [&] {
            QQuickItem* item = shown(m_window.contentItem(), name);
            const std::optional<QPoint> now = item
                ? std::optional(item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint())
                : std::nullopt;
            // exchange stores the new point and returns the one before. The first sighting at,
            // say, (400, 500) is compared with nothing and fails; a second one at the same point
            // succeeds, and one at (400, 480) starts the comparison afresh.
            return now && std::exchange(at, now) == now;
        };
        VELKANI_WAIT_TRUE(steady());
        // The point is set by now, since steady() can only succeed after storing it.
        QTest::mouseClick(&m_window, Qt::LeftButton, {}, *at);
    };
    // value(0) gives an empty name when nothing is stacked, so a wait during a restart just goes
    // on.
    const auto screenName = [&] { return stack().value(0); };

    mount();
    waitSplashGone();
    VELKANI_WAIT_EQ(screenName(), u"screen.RestoreBackupScreen"_qs);
    VELKANI_WAIT_TRUE(shown(m_window.contentItem(), u"restore-fresh"_qs));
    // No way back: no arrow, no home mark, and the back keys leave it standing.
    EXPECT_FALSE(shown(m_window.contentItem(), u"app-bar-back"_qs));
    EXPECT_FALSE(shown(m_window.contentItem(), u"home-mark"_qs));
    for (const Qt::Key key : { Qt::Key_Back, Qt::Key_Escape })
        QTest::keyClick(&m_window, key);
    // Lets any navigation caused by the keys happen before the screen is looked at again.
    test::drainEvents();
    EXPECT_EQ(screenName(), u"screen.RestoreBackupScreen"_qs);

    // Closed and opened again before finishing: the screen again.
    await(VelkaniRoot::restart());
    waitSplashGone();
    VELKANI_WAIT_EQ(screenName(), u"screen.RestoreBackupScreen"_qs);

    // Starting fresh has to be confirmed in a dialog, whose button is tapped next; tap() waits
    // until it has come to rest.
    tap(u"restore-fresh"_qs);
    tap(u"dialog-confirm"_qs);
    VELKANI_WAIT_EQ(screenName(), u"screen.HomeScreen"_qs);
    VELKANI_WAIT_TRUE(shown(m_window.contentItem(), u"restore-notice-card"_qs));
    // Cleared together with the change of screen; the restart below shows that this was also
    // stored.
    EXPECT_FALSE(m_root->app()->state().values().restoreOfferDue);

    // Left for good: the next start opens on the home, its welcome-back card still there.
    await(VelkaniRoot::restart());
    waitSplashGone();
    VELKANI_WAIT_EQ(screenName(), u"screen.HomeScreen"_qs);
    VELKANI_WAIT_TRUE(shown(m_window.contentItem(), u"restore-notice-card"_qs));
}

// Takes the web pages the app opens instead of a browser.
class PageRecorder : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public Q_SLOTS:
    // Has to be a slot, since QDesktopServices calls it by name.
    void handle(const QUrl& url) { opened.append(url); }
};

TEST_F(ShellTest, a_relay_demanded_upgrade_covers_the_app_and_its_button_opens_the_download_page)
{
    mount();
    waitSplashGone();
    m_root->app()->state().update([](AppStateValues& v) {
        v.onboarded = true;
        v.upgradeRequired = true;
    });
    ASSERT_TRUE(stack().contains(u"layer.UpdateScreen"_qs));
    // The layer covers the middle of the app, so a tap there can't reach the home below.
    EXPECT_EQ(m_root->appItem()->childAt(400, 300)->objectName(), u"layer.UpdateScreen"_qs);
    // An item called `name` under `item`, by the item tree.
    const std::function<QQuickItem*(QQuickItem*, const QString&)> below
        = [&](QQuickItem* item, const QString& name) -> QQuickItem* {
        // Unlike the search in the restore test this one also finds hidden items, which is why the
        // visibility is checked separately.
        if (item->objectName() == name)
            return item;
        for (QQuickItem* child : item->childItems())
            if (QQuickItem* found = below(child, name))
                return found;
        return nullptr;
    };
    QQuickItem* gate = below(m_root->appItem(), u"update-gate"_qs);
    ASSERT_TRUE(gate);
    EXPECT_TRUE(gate->isVisible());
    // The full height of the app: the layer fills the window instead of taking the top band.
    EXPECT_EQ(gate->height(), 600);
    const QString body = gate->property("text").toString();
    EXPECT_TRUE(
        body.startsWith(u"A newer build is ready (you have 397). This version needs it before it can carry on."_qs))
        << body.toStdString();

    PageRecorder pages;
    // Catches links with this scheme alone, so the page's address must begin with http to be
    // recorded here.
    QDesktopServices::setUrlHandler(u"http"_qs, &pages, "handle");
    QQuickItem* button = below(gate, u"brand-gate-action"_qs);
    ASSERT_TRUE(button);
    VELKANI_WAIT_TRUE(m_window.isExposed());
    QTest::mouseClick(&m_window, Qt::LeftButton, {},
        button->mapToScene(QPointF(button->width() / 2, button->height() / 2)).toPoint());
    // Taken out before the next assertion, which may leave the test early; the handler must not
    // outlive the local recorder.
    QDesktopServices::unsetUrlHandler(u"http"_qs);
    ASSERT_EQ(pages.opened.size(), 1);
    EXPECT_EQ(pages.opened.front(), QUrl(Deployment::current().webOrigin + u"/get"_qs));
    // The same gate changes its text once the page was opened, telling the user how to go on.
    EXPECT_TRUE(gate->property("text").toString().endsWith(u"When the new build is installed, open Velkani again."_qs));
}

} // namespace

// A restart builds a new engine while the old one may still be going; the
// state's scope must reach both.
TEST(AppQmlTypes, the_state_scope_reaches_two_engines_alive_at_once)
{
    registerAppQmlTypes();
    // Declared before the objects made in them, so those objects are destroyed while both engines
    // still exist.
    QQmlEngine engines[2];
    std::unique_ptr<QObject> made[2];
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        QQmlComponent component(&engines[i]);
        component.setData("import QtQml\nimport Velkani.State\nQtObject { property QtObject scope: AppScope }", QUrl());
        made[i].reset(component.create());
        ASSERT_TRUE(made[i]) << component.errorString().toStdString();
        // Both engines must hand out the one C++ instance and not a copy each, or a screen in the
        // newer engine would miss changes of state.
        EXPECT_EQ(made[i]->property("scope").value<QObject*>(), &AppScope::instance());
    }
}

#include "shell_test.moc"
