// What the settings load hands on beyond the state itself: switcher privacy
// to the window's screen security (also on the wipe's reset), the delivery
// health snapshot, and the stored backup plan decoded into plain values.

#include "app/platform/delivery_health.h"
#include "app/platform/screen_security.h"
#include "app/state/prefs/prefs_family.h"
#include "channels/method_channel.h"
#include "tests/state/load_fixture.h"
#include "tests/support/wait.h"

using namespace Qt::StringLiterals;

namespace velkani {
namespace {

// Each test puts raw setting strings into the fixture's store, runs a load and checks what arrives
// elsewhere. That is the flags received at the host end of a channel pipe, the lines written to
// the log, or the plan found in the settings. The window's screen security is registered globally,
// so the host has to exist before the load and unregisters itself when it goes.
class PlatformHandoffTest : public test::LoadTest { };

// Plans are compared as JSON text, so a failed row prints both plans in readable form.
std::string text(const BackupPlan& p)
{
    return p.toJson().dump();
}

// A host serving "velkani/screen_security" for a registered window.
class ScreenSecurityHost {
public:
    ScreenSecurityHost()
    {
        m_host.setHandler([this](const channels::MethodCall& call, channels::MethodChannel::ResultCallback reply) {
            // Any other method is still answered with success but leaves no trace in the list.
            if (call.method == u"setSwitcherPrivacy")
                switcherPrivacy.push_back(call.arguments.map()->find(u"on"_s)->toBool());
            reply(channels::MethodResult::success());
        });
        ScreenSecurity::setOfWindow(&m_security);
    }
    ~ScreenSecurityHost() { ScreenSecurity::setOfWindow(nullptr); }

    std::vector<bool> switcherPrivacy;

private:
    // Declared before the channel and the security object because both are built from its ends,
    // and members are destroyed in reverse order.
    channels::ChannelPipe m_pipe;
    channels::MethodChannel m_host { m_pipe.hostEnd(), u"velkani/screen_security"_s };
    ScreenSecurity m_security { m_pipe.appEnd() };
};

TEST_F(PlatformHandoffTest, switcher_privacy_reaches_the_window_at_load_and_again_on_the_wipe_reset)
{
    ScreenSecurityHost host;
    // The stored "0" gives false while the reset gives true, so the two deliveries can't be
    // mistaken for each other.
    put(u"velkani.switcher_privacy"_s, u"0"_s);
    AppState& s = load();
    // The value crosses a channel, so the test waits for the entry before indexing into the list.
    VELKANI_WAIT_EQ(host.switcherPrivacy.size(), 1u);
    EXPECT_FALSE(host.switcherPrivacy[0]);
    s.prefs().resetSettingsToDefaults();
    VELKANI_WAIT_EQ(host.switcherPrivacy.size(), 2u);
    EXPECT_TRUE(host.switcherPrivacy[1]);
}

TEST_F(PlatformHandoffTest, delivery_health_is_logged_once_per_start_with_the_snapshot_kept)
{
    const std::string empty = DeliverySnapshot().toLog().dump();
    for (int start = 1; start <= 2; ++start) {
        const AppState& s = load();
        // The log is kept across loads: one line is expected after the first start and two equal
        // lines after the second.
        EXPECT_EQ(logged(u"notif"_s, u"delivery_health"), std::vector<std::string>(start, empty));
        EXPECT_TRUE(s.later().deliveryHealth());
    }
}

TEST_F(PlatformHandoffTest, the_stored_backup_plan_decodes_member_by_member_over_its_defaults)
{
    const BackupPlan defaults;
    struct Row {
        const char* name;
        std::optional<QString> stored;
        BackupPlan plan;
    };
    // Each member is judged alone. Hour 24, minute -1, weekday 0 and keep 9 are all dropped while
    // "weekly" beside them is taken, and an unknown frequency still lets hour 4 through. A number
    // must be a JSON integer, so 5.0 is ignored.
    const Row rows[] = {
        { "absent", std::nullopt, defaults },
        { "not_json", u"{freq"_s, defaults },
        { "not_an_object", u"[1]"_s, defaults },
        { "every_member_taken", uR"({"freq":"weekly","h":23,"m":59,"wd":1,"keep":5,"wifi":true,"media":false})"_s,
            BackupPlan { BackupFrequency::weekly, 23, 59, 1, 5, true, false } },
        { "daily_is_weekly_with_defaults", uR"({"freq":"daily"})"_s, BackupPlan { .freq = BackupFrequency::weekly } },
        { "out_of_range_keeps_defaults", uR"({"freq":"weekly","h":24,"m":-1,"wd":0,"keep":9})"_s,
            BackupPlan { .freq = BackupFrequency::weekly } },
        { "other_types_count_as_absent", uR"({"freq":1,"h":"5","m":5.0,"wifi":1,"media":0})"_s, defaults },
        { "unknown_frequency_is_off", uR"({"freq":"hourly","h":4})"_s, BackupPlan { .hour = 4 } },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Without this the plan of the previous row would still be stored when a row without one
        // is loaded.
        m_backend.entries().clear();
        if (row.stored)
            put(u"velkani.backup_plan"_s, *row.stored);
        EXPECT_EQ(text(load().settings().backup.plan), text(row.plan));
    }
}

} // namespace
} // namespace velkani
