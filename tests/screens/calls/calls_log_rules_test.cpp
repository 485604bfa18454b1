// How the Calls tab reads a call log entry: its bucket, outcome label,
// length, time and fallback name, and the call log file's outcome.

#include "app/screens/calls/calls_log_rules.h"

#include <QTimeZone>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace velkani {
namespace {

// Feeds made-up call log entries to the static functions of CallsLogRules and compares the results
// with literal values. Entries come from call(), whose direction, connected flag and reason pick
// the bucket, label, tone and export word; peer, length and video vary where a test needs them.
// The other two tests cover lengths, kinds and fallback names, then the wording of a call's time
// against a given now. The tests share no state, so their order does not matter.
CallLogEntry call(bool incoming, bool connected, const QString& reason, qint64 duration = 0)
{
    CallLogEntry entry;
    entry.peer = u"a1b2c3d4e5f6"_s;
    entry.incoming = incoming;
    entry.connected = connected;
    entry.reason = reason;
    entry.duration = duration;
    return entry;
}

TEST(CallsLogRulesTest, every_outcome_has_its_bucket_label_and_export_word)
{
    struct Case {
        const char* name;
        CallLogEntry entry;
        CallBucket bucket;
        QString label;
        CallTone tone;
        QString exported;
    };
    // The reason alone does not settle a row: "declined" lands in cancelled when outgoing but in
    // missed when incoming. Bucket and export word can differ as well, since a call answered
    // elsewhere sits under incoming yet exports as cancelled.
    const Case cases[] = {
        { "declined out", call(false, false, u"declined"_s), CallBucket::cancelled, u"Declined"_s, CallTone::violet,
            u"cancelled"_s },
        { "busy out", call(false, false, u"busy"_s), CallBucket::cancelled, u"Busy"_s, CallTone::violet,
            u"cancelled"_s },
        { "unanswered out", call(false, false, u"noAnswer"_s), CallBucket::cancelled, u"No answer"_s, CallTone::violet,
            u"cancelled"_s },
        { "failed out", call(false, false, u"failed"_s), CallBucket::cancelled, u"Didn't connect"_s, CallTone::violet,
            u"cancelled"_s },
        { "hung up out", call(false, false, u"hangup"_s), CallBucket::cancelled, u"Cancelled"_s, CallTone::violet,
            u"cancelled"_s },
        { "connected out", call(false, true, u"hangup"_s, 12), CallBucket::outgoing, u"Outgoing"_s, CallTone::brand,
            u"connected"_s },
        { "answered elsewhere", call(true, false, u"answeredElsewhere"_s), CallBucket::incoming,
            u"Answered on another device"_s, CallTone::brand, u"cancelled"_s },
        { "connected in", call(true, true, u"hangup"_s, 5), CallBucket::incoming, u"Incoming"_s, CallTone::brand,
            u"connected"_s },
        { "declined missed", call(true, false, u"declined"_s), CallBucket::missed, u"Declined"_s, CallTone::danger,
            u"declined"_s },
        { "missed", call(true, false, u"noAnswer"_s), CallBucket::missed, u"Missed"_s, CallTone::danger, u"missed"_s },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CallsLogRules::bucketOf(c.entry), c.bucket);
        const CallVisual visual = CallsLogRules::visualOf(c.entry);
        EXPECT_EQ(visual.label, c.label);
        EXPECT_EQ(visual.tone, c.tone);
        EXPECT_EQ(CallsLogRules::exportOutcome(c.entry), c.exported);
        // Connected calls are left out because durOrOutcome gives them a length instead of the
        // label: the 12-second outgoing call reads 12s, not Outgoing.
        if (!c.entry.connected) {
            EXPECT_EQ(CallsLogRules::durOrOutcome(c.entry), c.label) << "an unconnected call shows its outcome";
        }
    }
}

TEST(CallsLogRulesTest, lengths_kinds_and_names)
{
    // Minutes do not carry into hours: 187 is 3 * 60 + 7, and 3725 is 62 * 60 + 5, hence 62m 5s.
    // Below 60 the minutes part is dropped, while 60 itself keeps its zero seconds.
    for (const auto& [seconds, text] : std::initializer_list<std::pair<qint64, QString>> {
             { 0, u"0s"_s }, { 59, u"59s"_s }, { 60, u"1m 0s"_s }, { 187, u"3m 7s"_s }, { 3725, u"62m 5s"_s } })
        EXPECT_EQ(CallsLogRules::durOrOutcome(call(false, true, u"hangup"_s, seconds)), text) << seconds;

    CallLogEntry group = call(true, true, u"hangup"_s);
    group.peer = u"g:team"_s;
    // The g: prefix of the peer makes the call a group one, and the video flag then picks the
    // second word.
    EXPECT_EQ(CallsLogRules::kindOf(group), u"Group voice"_s);
    group.video = true;
    EXPECT_EQ(CallsLogRules::kindOf(group), u"Group video"_s);
    EXPECT_EQ(CallsLogRules::kindOf(call(true, true, u"hangup"_s)), u"Voice"_s);

    EXPECT_EQ(CallsLogRules::fallbackName(u"abcdef"_s), u"velkani:abcdef"_s) << "six characters stay whole";
    EXPECT_EQ(CallsLogRules::fallbackName(u"abcdefgh1234"_s), u"velkani:abcdef"_s);
    EXPECT_EQ(CallsLogRules::fallbackName(u"g:team"_s), u"Group call"_s);
}

TEST(CallsLogRulesTest, times_count_calendar_days_across_a_change_of_daylight_saving_time)
{
    const QTimeZone berlin("Europe/Berlin");
    ASSERT_TRUE(berlin.isValid());
    // Builds moments from Berlin wall-clock parts, so the offset of each date comes from that zone
    // and not from the machine running the test.
    const auto at
        = [&](int y, int m, int d, int h, int min) { return QDateTime(QDate(y, m, d), QTime(h, min), berlin); };
    struct Case {
        const char* name;
        QDateTime call;
        QDateTime now;
        QString text;
    };
    const Case cases[] = {
        { "today", at(2025, 6, 10, 7, 5), at(2025, 6, 10, 18, 0), u"07:05"_s },
        { "yesterday late", at(2025, 6, 9, 23, 59), at(2025, 6, 10, 0, 1), u"Yesterday 23:59"_s },
        { "days later", at(2025, 3, 5, 9, 4), at(2025, 3, 9, 12, 0), u"5/3/2025 09:04"_s },
        // Clocks went forward on 30 March 2025: under 24 hours, still the day before.
        { "after spring change", at(2025, 3, 30, 0, 30), at(2025, 3, 31, 0, 10), u"Yesterday 00:30"_s },
        // Clocks went back on 26 October 2025: over 24 hours, still the day before.
        { "after autumn change", at(2025, 10, 26, 0, 5), at(2025, 10, 27, 0, 4), u"Yesterday 00:05"_s },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The call goes in as bare milliseconds, so only now carries the zone. The spring pair
        // lies 22 h 40 min apart and the autumn pair 24 h 59 min; dividing by 24 hours would give
        // 0 and 1, yet both must read Yesterday, so calendar dates have to be compared.
        EXPECT_EQ(CallsLogRules::whenText(c.call.toMSecsSinceEpoch(), c.now), c.text);
    }
}

} // namespace
} // namespace velkani
