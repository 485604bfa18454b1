// The sentences of account control, exactly: refusals, times and notice lines.

#include "app/net/relay/relay_exception.h"
#include "app/state/account/security_texts.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace Qt::StringLiterals;

namespace velkani {
namespace {

// Builds the moment in the machine's own time zone, so the hour and minute the rows expect hold
// wherever the test runs.
QDateTime localAt(int year, int month, int day, int hour, int minute)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute), Qt::LocalTime);
}

TEST(SecurityTexts, times_read_at_hour_minute_on_day_month_year_or_later)
{
    // Hour and minute are padded to two digits on a 24-hour clock, while day and month are not:
    // 9:05 on the 7th of March reads "09:05 on 7/3/2026".
    EXPECT_EQ(whenSentence(localAt(2026, 3, 7, 9, 5)), u"at 09:05 on 7/3/2026"_s);
    EXPECT_EQ(whenSentence(localAt(2026, 12, 24, 23, 59)), u"at 23:59 on 24/12/2026"_s);
    EXPECT_EQ(whenSentence(std::nullopt), u"later"_s);
}

TEST(SecurityTexts, refusal_sentences_are_exact)
{
    const QDateTime at = localAt(2026, 3, 7, 9, 5);
    // Shared start of the three too-new rows. It stops after "try here in ", so a row adds just
    // the remaining wait and the full stop.
    const QString tooNew = u"This device joined your account less than 72 hours ago, so it cannot do that yet. Use "
                           u"another of your devices, or try here in "_s;
    // One refusal and the sentence it must give. The error comes from a factory returning a
    // pointer to the base class, so one table can hold unrelated exception types without slicing
    // them.
    struct Row {
        const char* name;
        std::function<std::unique_ptr<std::exception>()> error;
        // Empty means that account control has no sentence for this error, which is different from
        // an empty text.
        std::optional<QString> sentence;
    };
    // The rows sit on the edges of the wording. The wait rounds up to whole hours: 3601 s reads "2
    // hours", 3600 s reads "an hour", and 0 s still reads "an hour" rather than none. Tries left
    // go from plural to singular to no count at 0. The last three rows expect no sentence, though
    // two of them are relay exceptions.
    const Row rows[] = {
        { "blocked", [] { return std::make_unique<RelayDeviceBlocked>(); },
            u"This device was blocked from the account from another device."_s },
        { "auth required", [] { return std::make_unique<RelayDeviceAuthRequired>(); },
            u"This device could not prove itself to the relay. Check your connection and try again."_s },
        { "too new by 3601 s", [] { return std::make_unique<RelayDeviceTooNew>(3601); }, tooNew + u"2 hours."_s },
        { "too new by 3600 s", [] { return std::make_unique<RelayDeviceTooNew>(3600); }, tooNew + u"an hour."_s },
        { "too new by 0 s", [] { return std::make_unique<RelayDeviceTooNew>(0); }, tooNew + u"an hour."_s },
        { "no reset", [] { return std::make_unique<RelayPinNoReset>(); },
            u"The PIN reset was cancelled from one of your devices."_s },
        { "reset not due", [at] { return std::make_unique<RelayPinResetNotDue>(at); },
            u"Your PIN reset is under way. You can choose a new PIN at 09:05 on 7/3/2026."_s },
        { "reset not due, no time", [] { return std::make_unique<RelayPinResetNotDue>(std::nullopt); },
            u"Your PIN reset is under way. You can choose a new PIN later."_s },
        { "locked", [at] { return std::make_unique<RelayPinLocked>(at); },
            u"Too many wrong PINs. Try again at 09:05 on 7/3/2026. Every device of yours has been told."_s },
        { "wrong, 2 left", [] { return std::make_unique<RelayPinWrong>(2); },
            u"That Velkani PIN is not right. 2 tries left before it locks."_s },
        { "wrong, 1 left", [] { return std::make_unique<RelayPinWrong>(1); },
            u"That Velkani PIN is not right. 1 try left before it locks."_s },
        { "wrong, 0 left", [] { return std::make_unique<RelayPinWrong>(0); }, u"That Velkani PIN is not right."_s },
        { "required", [] { return std::make_unique<RelayPinRequired>(); }, u"Enter your Velkani PIN."_s },
        { "reset started", [] { return std::make_unique<RelayPinResetStarted>(std::nullopt); }, std::nullopt },
        { "other relay error", [] { return std::make_unique<RelayException>(u"devices 500"_s); }, std::nullopt },
        { "not a relay error", [] { return std::make_unique<std::runtime_error>("socket"); }, std::nullopt },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The temporary pointer lives until the end of this statement, so the reference passed in
        // stays valid during the call.
        EXPECT_EQ(accountControlSentence(*row.error()), row.sentence);
    }
}

TEST(SecurityTexts, notice_lines_read_later_without_a_time_and_use_their_details)
{
    // This notice carries a detail object but no time, so the line must choose its wording from
    // the lane and still fall back to "later".
    const Json slow { { "kind", "lost_reported" }, { "detail", { { "lane", "slow" } } } };
    EXPECT_EQ(securityNoticeLine(slow),
        u"The reported devices erase later. If you did not report them, cancel it with your PIN."_s);
    EXPECT_EQ(securityNoticeLine(Json { { "kind", "device_added" } }),
        u"A device joined later. If it was not you, tap Not me."_s);
    // Here the detail is a string where an object is usual. The line must still be built, with 7
    // days as the length of the reset.
    EXPECT_EQ(securityNoticeLine(Json { { "kind", "pin_reset_done" }, { "detail", "not an object" } }),
        u"A new PIN was chosen later after a 7-day reset."_s);
    // For a kind it does not know, the line shrinks to the time alone and the title to a general
    // sentence, so a new kind of notice can still be shown.
    EXPECT_EQ(securityNoticeLine(Json { { "kind", "something_new" } }), u"later"_s);
    EXPECT_EQ(securityNoticeTitle(Json { { "kind", "something_new" } }), u"Your account changed"_s);
    EXPECT_EQ(securityNoticeTitle(slow), u"A lost-device report was filed"_s);
}

} // namespace
} // namespace velkani
