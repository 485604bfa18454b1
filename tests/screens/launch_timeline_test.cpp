/*
 * Drives LaunchTimeline by hand, with no window or running animation, and checks when the splash
 * lifts and for which reason. Lifts are read back from the shared EventLog: a test notes the log's
 * size first, and liftsSince() looks at entries from that mark on, so earlier cases do not count.
 * play() runs the table's cases frame by frame, while the later tests set the time and flags
 * directly.
 */
#include "app/diag/event_log.h"
#include "app/screens/onboarding/launch_overlay.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace velkani;

namespace {

struct SplashCase {
    const char* name;
    bool onboarded;
    // Seconds into the timeline; none: not during it. Once the timeline has
    // ended (6.5 s) the state loads, its data is ready and the user taps.
    std::optional<double> loadedAt;
    std::optional<double> dataReadyAt;
    std::optional<double> tapAt;
    const char* why;
    int ms;
};

// Two rows show the waiting rules: a tap at 0.2 s is kept until 0.4 s and logs 400, and a tap at
// 0.1 s before a load at 0.6 s logs 600. Without ready data a tap does not lift the splash, so the
// 6 s cap does.
const SplashCase kCases[] = {
    { "returning_user_with_data_lifts_at_0_9", true, 0.0, 0.0, std::nullopt, "ready", 900 },
    { "new_user_with_data_lifts_at_1_2", false, 0.0, 0.0, std::nullopt, "ready", 1200 },
    { "early_tap_is_honoured_at_0_4", false, 0.0, 0.0, 0.2, "tap", 400 },
    { "tap_after_0_4_lifts_at_once", false, 0.0, 0.0, 0.7, "tap", 700 },
    { "data_ready_late_lifts_when_it_comes", true, 0.0, 2.0, std::nullopt, "ready", 2000 },
    { "data_never_ready_caps_at_6_and_ignores_taps", true, 0.0, std::nullopt, 0.5, "cap", 6000 },
    { "state_loaded_after_the_timeline_caps_at_6500", true, std::nullopt, 0.0, 0.5, "cap", 6500 },
    { "tap_before_the_load_is_honoured_once_loaded", true, 0.6, 0.0, 0.1, "tap", 600 },
};

struct Lift {
    std::string why;
    long long ms;
};

// `mark` is the log's size before the case began, hence the index of the first entry the case can
// add.
std::vector<Lift> liftsSince(size_t mark)
{
    std::vector<Lift> lifts;
    const auto events = EventLog::instance().events();
    for (size_t i = mark; i < events.size(); ++i) {
        const DiagEvent& e = events[i];
        if (e.cat == u"lifecycle" && e.action == u"splash_done")
            lifts.push_back({ e.data->at("why").get<std::string>(), e.data->at("ms").get<long long>() });
    }
    return lifts;
}

// Plays the timeline in 50 ms animation frames; at each frame the time moves
// first, then the flags and taps due by then arrive.
void play(LaunchTimeline& timeline, const SplashCase& c)
{
    timeline.setOnboarded(c.onboarded);
    // A time that is none is not due at any frame; a set one stays due from its frame onwards.
    auto due = [](const std::optional<double>& at, double t) { return at && *at <= t; };
    bool tapped = false;
    for (int ms = 0; ms <= 6500; ms += 50) {
        // Computed afresh from whole milliseconds, so no rounding error builds up: frame 700 gives
        // the same double as the literal 0.7 and the tap is due on that very frame.
        const double t = ms / 1000.0;
        timeline.setElapsed(t);
        if (due(c.loadedAt, t))
            timeline.setLoaded(true);
        if (due(c.dataReadyAt, t))
            timeline.setDataReady(true);
        // The tap stays due on later frames, so the flag keeps it to a single tap.
        if (due(c.tapAt, t) && !tapped) {
            tapped = true;
            timeline.tap();
        }
    }
    // Past the end the animation has stopped; a late time stays at 6.5 s.
    timeline.setElapsed(9.0);
    // For the row whose state loads after the timeline, this call makes the lift possible, logged
    // at 6500. For the other rows it repeats a flag already set and must not log a second lift.
    timeline.setLoaded(true);
    timeline.setDataReady(true);
    timeline.tap();
}

} // namespace

TEST(LaunchTimeline, lifts_once_for_the_right_reason_at_the_right_time)
{
    for (const SplashCase& c : kCases) {
        SCOPED_TRACE(c.name);
        const size_t mark = EventLog::instance().events().size();
        LaunchTimeline timeline;
        play(timeline, c);
        EXPECT_TRUE(timeline.dismissed());
        const std::vector<Lift> lifts = liftsSince(mark);
        ASSERT_EQ(lifts.size(), 1u);
        EXPECT_EQ(lifts[0].why, c.why);
        EXPECT_EQ(lifts[0].ms, c.ms);
    }
}

TEST(LaunchTimeline, never_lifts_while_the_state_has_not_loaded)
{
    const size_t mark = EventLog::instance().events().size();
    LaunchTimeline timeline;
    timeline.setDataReady(true);
    timeline.setOnboarded(true);
    timeline.tap();
    // Data, user and tap are in place and the time is at the end, so the missing load is what
    // holds the splash.
    timeline.setElapsed(6.5);
    EXPECT_FALSE(timeline.dismissed());
    EXPECT_TRUE(liftsSince(mark).empty());
}

TEST(LaunchTimeline, picture_is_still_until_1_3_s_then_swells_2_percent)
{
    LaunchTimeline timeline;
    struct Row {
        double t;
        double scale;
    };
    // Period 1.6 s: peak 0.4 s after 1.3 s, trough 1.2 s after.
    for (const Row& row :
        { Row { 0.0, 1.0 }, Row { 1.3, 1.0 }, Row { 1.7, 1.02 }, Row { 2.1, 1.0 }, Row { 2.5, 0.98 } }) {
        SCOPED_TRACE(row.t);
        timeline.setElapsed(row.t);
        // 2.1 s is half a period after 1.3 s, where the swell passes through 1.0 again; the
        // tolerance allows for floating-point error there.
        EXPECT_NEAR(timeline.swell(), row.scale, 1e-9);
    }
}
