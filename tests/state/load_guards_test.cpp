// What the settings load installs: the 8 s boot watchdog, which boots a
// state whose load hangs on the secure store, and the sealed-read reporter,
// which logs each failure reason once per run.

#include "app/data/velkani_storage.h"
#include "app/state/app_state.h"
#include "tests/state/state_fixture.h"
#include "tests/support/manual_clock.h"
#include "tests/support/wait.h"

#include <stdexcept>

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace velkani {
namespace {

// Lists nothing (so nothing is cached) and never answers a read.
class SilentBackend : public test::MemorySecureBackend {
public:
    QCoro::Task<std::optional<QString>> read(QString) override
    {
        co_await delayFor(24h);
        co_return std::nullopt;
    }
    QCoro::Task<Entries> readAll() override
    {
        throw std::runtime_error("listing refused");
        co_return Entries {};
    }
};

class LoadGuardsTest : public test::StateTest { };

TEST_F(LoadGuardsTest, a_store_that_never_answers_is_booted_by_the_watchdog_at_8_s)
{
    static SilentBackend silent; // a hanging read may outlive the test
    SecureBackend::setInstance(&silent);
    test::ManualClock clock;
    AppState state(StateRole::headless);
    auto load = state.loadSettings();
    VELKANI_WAIT_EQ(count(u"lifecycle"_s, u"app_start"), 1u);
    test::drainEvents();
    clock.advance(7999ms);
    test::drainEvents();
    EXPECT_FALSE(state.values().bootReady);
    EXPECT_EQ(count(u"lifecycle"_s, u"boot_watchdog_fired"), 0u);
    clock.advance(1ms);
    EXPECT_TRUE(state.values().bootReady);
    EXPECT_EQ(count(u"lifecycle"_s, u"boot_watchdog_fired"), 1u);
}

TEST_F(LoadGuardsTest, the_watchdog_stays_quiet_after_a_finished_load)
{
    test::ManualClock clock;
    AppState state(StateRole::headless);
    auto load = state.loadSettings();
    VELKANI_WAIT_TRUE(state.values().dataReady);
    clock.advance(10s);
    EXPECT_EQ(count(u"lifecycle"_s, u"boot_watchdog_fired"), 0u);
}

TEST_F(LoadGuardsTest, a_sealed_read_reason_is_logged_once_per_run)
{
    AppState state(StateRole::headless);
    auto load = state.loadSettings();
    VELKANI_WAIT_TRUE(state.values().dataReady);
    const auto& report = VelkaniStorage::instance().onReadFail;
    ASSERT_TRUE(report);
    report(u"no_key"_s);
    report(u"read_io"_s);
    report(u"no_key"_s);
    EXPECT_EQ(logged(u"media"_s, u"sealed_read_fail"),
        (std::vector<std::string> { R"({"why":"no_key"})", R"({"why":"read_io"})" }));
}

} // namespace
} // namespace velkani
