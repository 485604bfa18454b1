// The settings load's decisions over a store in memory: a first start, a
// locked start, a reinstall behind the welcome-back gate, a store that never
// answers, a step that fails, and the connection decision.

#include "app/state/account/account_family.h"
#include "app/state/account/lost_device.h"
#include "app/state/boot/startup_load.h"
#include "app/state/prefs/prefs_family.h"
#include "tests/state/load_fixture.h"
#include "tests/support/manual_clock.h"
#include "tests/support/wait.h"

#include <QFile>

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace velkani {
namespace {

// A well-known BIP-39 test phrase whose checksum holds, so the load can derive an identity from
// it.
const QString kPhrase
    = u"abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about"_s;

class StartupLoadTest : public test::LoadTest {
protected:
    // Leaves the file by which the load recognises an earlier start of this installation. Without
    // it, a stored phrase makes the start look like a reinstall. The folder is made first, because
    // the test's private data folder begins empty.
    void makeMarker()
    {
        const auto marker = StartupLoad::installMarker();
        ASSERT_TRUE(marker);
        QDir().mkpath(QFileInfo(*marker).absolutePath());
        QFile file(*marker);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
};

TEST_F(StartupLoadTest, a_first_start_takes_every_default_and_makes_the_install_marker)
{
    const AppState& s = load();
    const AppStateValues& v = s.values();
    EXPECT_EQ(v.themeMode, ThemeMode::system);
    EXPECT_EQ(v.themeId, u"velkani");
    EXPECT_FALSE(v.onboarded);
    EXPECT_FALSE(v.locked);
    EXPECT_FALSE(s.identity());
    EXPECT_TRUE(v.connected);
    EXPECT_TRUE(v.bootReady);
    EXPECT_TRUE(v.dataReady);
    EXPECT_TRUE(QFile::exists(*StartupLoad::installMarker()));
    // The missing marker alone makes this a fresh install; with no phrase stored there is nothing
    // to welcome back, so the gate stays shut.
    EXPECT_EQ(
        logged(u"lifecycle"_s, u"fresh_install"), (std::vector<std::string> { R"({"gate":false,"vault":false})" }));
    EXPECT_EQ(logged(u"lifecycle"_s, u"data_ready"), (std::vector<std::string> { R"({"convos":0})" }));
    // The connection is asked for; without a relay client it only says so.
    EXPECT_EQ(count(u"relay"_s, u"connect_skip"), 1u);
    EXPECT_EQ(count(u"error"_s, u"load_step"), 0u);
}

// The marker is what separates this start from the reinstall below: app lock, onboarding and
// phrase are the same in both.
TEST_F(StartupLoadTest, lock_on_and_onboarded_starts_locked_with_the_store_closed_and_no_connection)
{
    makeMarker();
    put(u"velkani.app_lock"_s, u"1"_s);
    put(u"velkani.onboarded"_s, u"1"_s);
    put(u"velkani.mnemonic"_s, kPhrase);
    const AppState& s = load();
    EXPECT_TRUE(s.values().locked);
    // Data counts as ready although the message store was not opened; otherwise the start would
    // never get as far as the lock.
    EXPECT_TRUE(s.values().dataReady);
    EXPECT_EQ(logged(u"security"_s, u"boot_locked"), (std::vector<std::string> { R"({"store":"not opened"})" }));
    // Not even a skipped connection is logged, so a locked start does not ask for one, unlike the
    // first start above.
    EXPECT_EQ(count(u"relay"_s, u"connect_skip"), 0u);
    EXPECT_TRUE(s.account().lostDevice().lockedTickArmed());
    // The identity comes from the phrase in the secure store, so it is there while the app is
    // still locked.
    ASSERT_TRUE(s.identity());
    EXPECT_EQ(s.phraseWords().size(), 12);
    EXPECT_EQ(s.values().myId, s.identity()->fingerprint());
}

// No marker is made here, so the stored phrase and the recovery setting count as left by an
// earlier installation. The gate then takes the place of the lock, although app_lock is on.
TEST_F(StartupLoadTest, a_reinstall_with_phrase_and_recovery_on_opens_the_gate_instead_of_the_lock)
{
    put(u"velkani.app_lock"_s, u"1"_s);
    put(u"velkani.onboarded"_s, u"1"_s);
    put(u"velkani.mnemonic"_s, kPhrase);
    put(u"velkani.bio_recovery"_s, u"1"_s);
    const AppState& s = load();
    EXPECT_TRUE(s.values().welcomeBackGate);
    EXPECT_FALSE(s.values().locked);
    EXPECT_EQ(
        logged(u"lifecycle"_s, u"fresh_install"), (std::vector<std::string> { R"({"gate":true,"vault":false})" }));
}

// Lists nothing and answers no read within a day.
class SilentBackend : public test::MemorySecureBackend {
public:
    QCoro::Task<std::optional<QString>> read(QString) override
    {
        // The test moves its clock by 4 s in all, so this wait does not end while the test runs.
        co_await delayFor(24h);
        co_return std::nullopt;
    }
    QCoro::Task<Entries> readAll() override
    {
        co_await delayFor(24h);
        co_return Entries {};
    }
};

TEST_F(StartupLoadTest, a_store_that_never_answers_is_left_at_4_s_and_the_start_goes_on_with_defaults)
{
    static SilentBackend silent; // its waits may outlive the test
    SecureBackend::setInstance(&silent);
    test::ManualClock clock;
    AppState state(StateRole::headless);
    // The task is kept, not awaited: the load cannot go on until the clock is moved further down,
    // so awaiting it here would hang.
    auto load = state.loadSettings();
    // Lets the load reach its waits before the clock moves, so that the 4 s count from the start.
    test::drainEvents();
    // One millisecond short of the limit nothing may have been given up; the single millisecond
    // added below brings the total to exactly 4000 ms.
    clock.advance(3999ms);
    test::drainEvents();
    EXPECT_FALSE(state.values().bootReady);
    EXPECT_EQ(count(u"lifecycle"_s, u"vault_unresponsive_degraded"), 0u);
    clock.advance(1ms);
    VELKANI_WAIT_TRUE(state.values().dataReady);
    EXPECT_EQ(count(u"lifecycle"_s, u"vault_unresponsive_degraded"), 1u);
    EXPECT_EQ(state.values().themeId, u"velkani");
    EXPECT_TRUE(state.values().connected);
    // The limit on the store ends the wait by itself; the boot watchdog must not be what rescues
    // the start.
    EXPECT_EQ(count(u"lifecycle"_s, u"boot_watchdog_fired"), 0u);
}

// Lists nothing, so every read asks the platform; refuses one name.
class RefusingBackend : public test::MemorySecureBackend {
public:
    // Compared with the key as the backend sees it, so it has to be built with SecureStore::_k()
    // and not given as the bare setting name.
    QString refused;
    QCoro::Task<std::optional<QString>> read(QString key) override
    {
        if (key == refused)
            throw std::runtime_error("read refused");
        auto reading = MemorySecureBackend::read(key);
        std::optional<QString> value = co_await std::move(reading);
        co_return value;
    }
    QCoro::Task<Entries> readAll() override
    {
        throw std::runtime_error("listing refused");
        // Never reached, but a co_return makes this function a coroutine. The exception then
        // travels in the task to whoever awaits it, instead of leaving the call itself.
        co_return Entries {};
    }
};

TEST_F(StartupLoadTest, a_failing_loader_is_one_error_naming_its_step_and_later_settings_still_load)
{
    RefusingBackend refusing;
    SecureBackend::setInstance(&refusing);
    refusing.refused = SecureStore::_k(u"velkani.echo_public");
    refusing.entries()[SecureStore::_k(u"velkani.ringtone")] = u"phone"_s;
    refusing.entries()[SecureStore::_k(u"velkani.calm_mode")] = u"1"_s;
    AppState state(StateRole::headless);
    test::await(state.loadSettings());
    const auto errors = logged(u"error"_s, u"load_step");
    // Exactly one error: the refused listing does not count as a failed step, and the refused read
    // counts once.
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find(R"("step":"echo_public")"), std::string::npos) << errors[0];
    EXPECT_EQ(state.settings().sounds.ringtone, u"phone");
    EXPECT_TRUE(state.values().calmMode);
    EXPECT_TRUE(state.values().bootReady);
    EXPECT_TRUE(state.values().dataReady);
    // The instance is a bare pointer to a local object, so the fixture's backend is put back
    // before `refusing` goes out of scope.
    SecureBackend::setInstance(&m_backend);
}

// Answers every read but holds one until released.
class GatedBackend : public test::MemorySecureBackend {
public:
    QString gated;
    bool released = false;
    // Tells the test that the load now stands in the middle, at the held key.
    bool reached = false;
    QCoro::Task<std::optional<QString>> read(QString key) override
    {
        if (key == gated) {
            reached = true;
            // Waiting in short delays leaves the event loop running, so the test can change a
            // setting while the load is held.
            while (!released)
                co_await delayFor(10ms);
        }
        auto reading = MemorySecureBackend::read(key);
        std::optional<QString> value = co_await std::move(reading);
        co_return value;
    }
    QCoro::Task<Entries> readAll() override
    {
        // With the listing refused, the load has to ask for keys through read(), where the gate
        // is.
        throw std::runtime_error("listing refused");
        co_return Entries {};
    }
};

TEST_F(StartupLoadTest, a_confirm_deletes_choice_made_during_the_load_is_kept)
{
    GatedBackend gated;
    SecureBackend::setInstance(&gated);
    gated.gated = SecureStore::_k(u"velkani.npk");
    gated.entries()[SecureStore::_k(u"velkani.confirm_deletes")] = u"1"_s;
    AppState state(StateRole::headless);
    auto load = state.loadSettings();
    VELKANI_WAIT_TRUE(gated.reached);
    // The choice is made while the load is suspended and the store still began with "1". When the
    // load resumes, its older value must not replace the new one, neither in memory nor in the
    // store.
    test::await(state.prefs().setConfirmDeletes(false));
    gated.released = true;
    VELKANI_WAIT_TRUE(state.values().dataReady);
    EXPECT_FALSE(state.settings().chat.confirmDeletes);
    EXPECT_EQ(gated.entries()[SecureStore::_k(u"velkani.confirm_deletes")], u"0");
    SecureBackend::setInstance(&m_backend);
}

TEST_F(StartupLoadTest, a_stored_account_and_token_reconnect_and_turn_connected_mode_back_on)
{
    makeMarker();
    put(u"velkani.account_id"_s, u"acct-123456789"_s);
    put(u"velkani.token"_s, u"tok"_s);
    // Connected mode is stored as off, yet a stored account and token outweigh it: the load sets
    // it to on and writes "1" back.
    put(u"velkani.connected"_s, u"0"_s);
    const AppState& s = load();
    EXPECT_EQ(s.relayStatus(), RelayStatus::registered);
    EXPECT_TRUE(s.values().connected);
    EXPECT_EQ(stored(u"velkani.connected"_s), u"1");
    EXPECT_EQ(count(u"relay"_s, u"reconnect_on_launch"), 1u);
}

TEST_F(StartupLoadTest, the_relay_url_is_the_trimmed_setting_or_the_default)
{
    put(u"velkani.relay_url"_s, u"  https://relay.example  "_s);
    EXPECT_EQ(load().relayBaseUrl(), u"https://relay.example");
    // Spaces alone trim to nothing, which counts as no setting, so the deployment's default is
    // used.
    put(u"velkani.relay_url"_s, u"   "_s);
    EXPECT_EQ(load().relayBaseUrl(), Deployment::current().relayBaseUrl);
}

} // namespace
} // namespace velkani
