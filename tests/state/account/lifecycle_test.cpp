// The account gone at the relay and the erase that follows, shutdown,
// resume, the account switch and AppScope, against the local relay, the
// real encrypted database and the files of the private folder.

#include "app/data/account_slots.h"
#include "app/data/db/db_thread.h"
#include "app/data/message_store.h"
#include "app/data/secure_store.h"
#include "app/data/velkani_storage.h"
#include "app/state/account/account_family.h"
#include "app/state/account/lost_device.h"
#include "app/state/account/own_devices.h"
#include "app/state/app_scope.h"
#include "app/state/relay/relay_family.h"
#include "tests/state/account/lifecycle_fixture.h"
#include "tests/support/wait.h"

#include <QDir>
#include <QStandardPaths>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace velkani::test {

namespace {

const QString kNoticeKey = SecureStore::kFlavorPrefix.toString() + u"g:fresh_start_notice"_s;

class AccountGoneTest : public LifecycleTest {
protected:
    // The slot's keys left in the secure store.
    QStringList slotKeys()
    {
        QStringList keys;
        for (const auto& [key, value] : m_backend.entries()) {
            if (SecureStore::_mine(key))
                keys << key;
        }
        return keys;
    }
};

TEST_F(AccountGoneTest, an_account_gone_at_the_relay_keeps_everything_until_this_device_is_erased)
{
    AppState& first = quickStarted();
    const QString accountId = first.values().accountId.value();
    ASSERT_TRUE(await(VelkaniStorage::instance().sealAndWrite(u"files"_s, u"note.txt"_s, QByteArray("kept"))));
    const QString storageRoot = VelkaniStorage::instance().root().value().mid(m_home.path().size());
    stop();
    deleteAccountAtRelay(accountId);
    const QStringList filesBefore = files();
    const std::map<QString, QString> storedBefore = m_backend.entries();

    AppState& s = boot();
    VELKANI_WAIT_TRUE(s.account().freshStartNotice());
    EXPECT_EQ(logged(u"lifecycle"_s, u"account_gone"), std::vector<std::string> { R"({"why":"me"})" });
    EXPECT_EQ(m_backend.entries()[kNoticeKey], u"1"_s);
    EXPECT_FALSE(s.relay().channel());
    EXPECT_TRUE(s.identity());
    EXPECT_TRUE(s.onboarded());
    // A second report, and asking to connect again, change nothing.
    await(s._onAccountGone(u"handshake"_s));
    await(s.relay().connectChannel());
    EXPECT_EQ(count(u"lifecycle"_s, u"account_gone"), 1u);
    EXPECT_EQ(statuses("GET", u"/api/me"_s), std::vector<int> { 401 });
    for (const auto& [key, value] : storedBefore)
        EXPECT_EQ(m_backend.entries()[key], value) << key.toStdString();
    for (const QString& file : filesBefore)
        EXPECT_TRUE(files().contains(file)) << file.toStdString();
    EXPECT_EQ(count(u"lifecycle"_s, u"identity_wiped"), 0u);

    const QString deviceId = s.account().ownDevices().deviceId().value();
    EXPECT_EQ(await(s.eraseThisDevice()), std::nullopt);
    EXPECT_EQ(statuses("DELETE", u"/api/devices/"_s + deviceId).size(), 1u);
    // The relay choice is kept; the preview key is the next account's, made afresh.
    EXPECT_EQ(slotKeys(), (QStringList { SecureStore::_k(u"velkani.npk"), SecureStore::_k(u"velkani.relay_url") }));
    EXPECT_EQ(m_backend.entries()[SecureStore::_k(u"velkani.relay_url")], u"https://"_s + relay().cellHost(3));
    EXPECT_NE(m_backend.entries()[SecureStore::_k(u"velkani.npk")], storedBefore.at(SecureStore::_k(u"velkani.npk")));
    EXPECT_EQ(m_backend.entries()[kNoticeKey], u"1"_s);
    // The file store is emptied; the emptied database and the installation marker stay.
    for (const QString& file : filesBefore)
        EXPECT_EQ(files().contains(file), !file.startsWith(storageRoot + u'/')) << file.toStdString();
    EXPECT_TRUE(filesBefore.contains(storageRoot + u"/files/note.txt"_s)) << storageRoot.toStdString();
    EXPECT_EQ(count(u"lifecycle"_s, u"identity_wiped"), 1u);
    EXPECT_FALSE(s.identity());
    EXPECT_FALSE(s.onboarded());
    EXPECT_FALSE(s.values().accountId);
    EXPECT_FALSE(s.account().ownDevices().deviceId());
    EXPECT_EQ(s.relayStatus(), RelayStatus::offline);
    EXPECT_TRUE(s.account().freshStartNotice());
    // Wire ids of the next account must not collide with ids peers already hold.
    EXPECT_EQ(s.ids().wireCounter(), IdCounters::wireSecondsNow());
    EXPECT_GT(s.ids().wireCounter(), 0);
    EXPECT_EQ(s.ids().localCounter(), IdCounters::kFirstLocalId);

    stop();
    AppState& after = boot();
    EXPECT_TRUE(after.account().freshStartNotice()) << "the notice shows again after a restart";
    EXPECT_FALSE(after.onboarded());
    await(after.account().dismissFreshStartNotice());
    EXPECT_FALSE(after.account().freshStartNotice());
    EXPECT_EQ(m_backend.entries().count(kNoticeKey), 0u);
}

TEST_F(LifecycleTest, a_refused_handshake_of_a_deleted_account_reports_it_gone_once)
{
    AppState& s = quickStarted();
    deleteAccountAtRelay(s.values().accountId.value());
    relay().live->closeSockets();
    // The reconnect waits for its backoff on the clock.
    VELKANI_WAIT_EQ(count(u"relay"_s, u"channel_reconnecting"), 1u);
    for (int second = 0; second < 30 && count(u"lifecycle"_s, u"account_gone") == 0; ++second)
        advanceLive(1s);
    VELKANI_WAIT_EQ(count(u"lifecycle"_s, u"account_gone"), 1u);
    EXPECT_EQ(logged(u"lifecycle"_s, u"account_gone"), std::vector<std::string> { R"({"why":"handshake"})" });
    EXPECT_FALSE(s.relay().channel());
    const size_t opens = liveOpens();
    advanceLive(30s);
    EXPECT_EQ(liveOpens(), opens) << "the channel kept reconnecting";
    EXPECT_TRUE(s.identity());
}

TEST_F(LifecycleTest, shutdown_stops_every_timer_and_closes_the_store)
{
    AppState& s = quickStarted();
    ASSERT_TRUE(s.sweepTimer().running());
    ASSERT_TRUE(s.relay().redriveTimerRunning());
    await(s.shutdown());
    settle();
    EXPECT_FALSE(s.messageStore().isOpen());
    EXPECT_FALSE(s.relay().channel());
    EXPECT_FALSE(s.channelLive());
    // The clock also carries the process-wide log flush and traffic meter,
    // so the state's own timers are asked one by one.
    EXPECT_FALSE(s.sweepTimer().running());
    EXPECT_FALSE(s.relay().redriveTimerRunning());
    EXPECT_FALSE(s.account().lostDevice().lockedTickArmed());
    const size_t opens = liveOpens();
    advance(std::chrono::hours(1));
    settle();
    EXPECT_EQ(liveOpens(), opens) << "a timer left running reconnected";
    EXPECT_FALSE(s.relay().channel());
}

// Shut down while its store still opens: the opening ends first, so nothing
// is written into the private folder once the shutdown has returned.
TEST_F(LifecycleTest, a_shutdown_during_the_store_opening_writes_nothing_after_it)
{
    AppState& s = state();
    auto opening = s.initStore();
    Q_UNUSED(opening);
    await(s.shutdown());
    const QDir folder(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
    const QStringList atShutdown = folder.entryList(QDir::Files, QDir::Name);
    for (int pass = 0; pass < 5; ++pass) {
        databaseThread().drain();
        settle();
    }
    EXPECT_EQ(folder.entryList(QDir::Files, QDir::Name), atShutdown) << "the store was written after the shutdown";
    EXPECT_FALSE(s.messageStore().isOpen());
}

TEST_F(LifecycleTest, a_locked_state_connects_nothing_on_resume_and_stops_its_lost_device_tick_at_shutdown)
{
    put(u"velkani.mnemonic"_s, m_phrase);
    put(u"velkani.onboarded"_s, u"1"_s);
    put(u"velkani.app_lock"_s, u"1"_s);
    AppState& s = boot();
    ASSERT_TRUE(s.locked());
    ASSERT_TRUE(s.account().lostDevice().lockedTickArmed());
    s.onAppResumed();
    advanceLive(3s);
    EXPECT_EQ(liveOpens(), 0u);
    EXPECT_EQ(count(u"relay"_s, u"resume_reconnect"), 0u);
    EXPECT_TRUE(statuses("GET", u"/api/me"_s).empty());
    await(s.shutdown());
    settle();
    // Log lines landing late under load arm the process-wide flush on this
    // clock, so the state's own timers are asked one by one.
    EXPECT_FALSE(s.account().lostDevice().lockedTickArmed());
    EXPECT_FALSE(s.sweepTimer().running());
    EXPECT_FALSE(s.relay().redriveTimerRunning());
}

TEST_F(LifecycleTest, resume_without_a_channel_reconnects)
{
    AppState& s = state();
    s.onAppResumed();
    VELKANI_WAIT_TRUE(s.channelLive());
    EXPECT_EQ(count(u"relay"_s, u"resume_reconnect"), 1u);
    s.onAppResumed();
    settle();
    EXPECT_EQ(count(u"relay"_s, u"resume_reconnect"), 1u) << "a live channel is only checked";
}

TEST_F(LifecycleTest, a_switch_shuts_the_state_down_before_the_root_restarts)
{
    AppState& s = quickStarted();
    std::optional<bool> storeOpenAtRestart;
    bool channelAtRestart = true;
    s.restartRoot = [&]() -> QCoro::Task<> {
        storeOpenAtRestart = s.messageStore().isOpen();
        channelAtRestart = s.relay().channel() != nullptr;
        co_return;
    };
    const QString slot = AccountSlots::newSlot();
    await(s.switchToAccount(slot));
    EXPECT_EQ(storeOpenAtRestart, false);
    EXPECT_FALSE(channelAtRestart);
    EXPECT_EQ(AccountSlots::active(), slot);
    EXPECT_TRUE(AccountSlots::signedIn());
    EXPECT_EQ(logged(u"lifecycle"_s, u"account_switch"), std::vector<std::string> { "{}" });
    s.restartRoot = nullptr;
    await(AccountSlots::setActive(QString(), true));
}

class Screen : public QObject {
public:
    void rebuild() { ++rebuilds; }
    int rebuilds = 0;
};

TEST_F(LifecycleTest, app_scope_of_registers_its_caller_once_for_every_change_and_for_the_next_state)
{
    Screen screen;
    EXPECT_THROW(AppScope::of(&screen, &Screen::rebuild), NoAppScope);
    EXPECT_EQ(AppScope::maybeOf(&screen, &Screen::rebuild), nullptr);
    AppState first(StateRole::headless);
    AppScope::instance().setState(&first);
    EXPECT_EQ(screen.rebuilds, 1) << "maybeOf without a state still waits for one";
    EXPECT_EQ(&AppScope::of(&screen, &Screen::rebuild), &first);
    EXPECT_EQ(&AppScope::of(&screen, &Screen::rebuild), &first);
    first.update([](AppStateValues&) {});
    EXPECT_EQ(screen.rebuilds, 2);
    AppState second(StateRole::headless);
    AppScope::instance().setState(&second);
    EXPECT_EQ(screen.rebuilds, 3);
    EXPECT_EQ(AppScope::maybeOf(&screen, &Screen::rebuild), &second);
    second.update([](AppStateValues&) {});
    EXPECT_EQ(screen.rebuilds, 4) << "the earlier state's changes no longer count, the new one's once";
    // Back to the first state: still one rebuild per change, not one per time it was in scope.
    AppScope::instance().setState(&first);
    EXPECT_EQ(AppScope::maybeOf(&screen, &Screen::rebuild), &first);
    const int before = screen.rebuilds;
    first.update([](AppStateValues&) {});
    EXPECT_EQ(screen.rebuilds, before + 1);
    AppScope::instance().release(&first);
    EXPECT_EQ(AppScope::maybeOf(&screen, &Screen::rebuild), nullptr);
}

// A screen that asks for the state on every rebuild, as the row facts do.
class AskingScreen : public QObject {
public:
    void rebuild()
    {
        ++rebuilds;
        AppScope::maybeOf(this, &AskingScreen::rebuild);
    }
    int rebuilds = 0;
};

TEST_F(LifecycleTest, app_scope_callers_that_ask_on_every_rebuild_still_rebuild_once_per_change_and_go_quietly)
{
    AppState state(StateRole::headless);
    AppScope::instance().setState(&state);
    std::vector<std::unique_ptr<AskingScreen>> screens;
    for (int i = 0; i < 3; ++i) {
        screens.push_back(std::make_unique<AskingScreen>());
        screens.back()->rebuild();
    }
    state.update([](AppStateValues&) {});
    state.update([](AppStateValues&) {});
    for (const auto& screen : screens)
        EXPECT_EQ(screen->rebuilds, 3);
    // A screen that went is forgotten: one made after it starts unregistered.
    screens.erase(screens.begin());
    auto later = std::make_unique<AskingScreen>();
    EXPECT_EQ(AppScope::maybeOf(later.get(), &AskingScreen::rebuild), &state);
    state.update([](AppStateValues&) {});
    EXPECT_EQ(later->rebuilds, 1);
    EXPECT_EQ(screens.front()->rebuilds, 4);
    AppScope::instance().release(&state);
}

} // namespace

} // namespace velkani::test
