// The Back-up & Restore screen's sentences from the plan, the places and
// their last outcomes.

#include "app/screens/backup/backup_screen_texts.h"
#include "tests/support/manual_clock.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace velkani {
namespace {

class BackupScreenTextsTest : public ::testing::Test {
protected:
    void SetUp() override { Clock::setInstance(&m_clock); }
    void TearDown() override { Clock::setInstance(nullptr); }
    qint64 minutesAgo(int m) const { return m_clock.nowMs() - qint64(m) * 60000; }

    test::ManualClock m_clock;
    BackupPlace m_on { u"p1"_s, u"folder"_s, true, {} };
};

TEST_F(BackupScreenTextsTest, a_place_row_reads_its_last_outcome)
{
    BackupPlace off = m_on;
    off.on = false;
    struct Case {
        const char* name;
        BackupPlace place;
        std::optional<PlaceStatus> status;
        QString line;
        bool failing;
    };
    const std::vector<Case> cases {
        { "no status, on", m_on, std::nullopt, u"No backup here yet"_s, false },
        { "no status, off", off, std::nullopt, u"Off"_s, false },
        { "failing", m_on, PlaceStatus { .tried = minutesAgo(5), .err = u"No room."_s },
            u"Last try 5 min ago did not go through: No room."_s, true },
        { "a failure older than the last success", m_on,
            PlaceStatus { .ok = minutesAgo(2), .tried = minutesAgo(9), .err = u"No room."_s, .size = 1536 },
            u"Last backup 2 min ago · 2 KB"_s, false },
        { "a success without a size", m_on, PlaceStatus { .ok = minutesAgo(3) }, u"Last backup 3 min ago"_s, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PlaceLine line = placeRowLine(c.place, c.status);
        EXPECT_EQ(line.text, c.line);
        EXPECT_EQ(line.failing, c.failing);
    }
}

TEST_F(BackupScreenTextsTest, the_status_line_the_plan_notes_and_the_notice_after_back_up_now)
{
    BackupPlace off = m_on;
    off.on = false;
    const BackupPlan weekly = BackupPlan {}.copyWith({ .freq = BackupFrequency::weekly, .weekday = 2 });
    EXPECT_EQ(backupNextLine({}, weekly, std::nullopt), u"Add a place below to keep a backup."_s);
    EXPECT_EQ(backupNextLine({ off }, weekly, std::nullopt), u"Add a place below to keep a backup."_s);
    EXPECT_EQ(
        backupNextLine({ m_on }, BackupPlan {}, std::nullopt), u"No schedule: backups run when you tap Back up now."_s);
    EXPECT_EQ(backupFrequencyNote(BackupPlan {}), u"Off · only when you tap Back up now"_s);
    EXPECT_EQ(backupFrequencyNote(weekly), u"Every Tuesday"_s);
    EXPECT_EQ(backupKeepNote({ m_on }), u"The oldest is deleted only after a new backup has arrived safely."_s);
    BackupPlace cloud { u"p2"_s, u"cloud"_s, false, {} };
    EXPECT_TRUE(backupKeepNote({ m_on, cloud }).endsWith(u"Velkani Cloud keeps only the newest."_s));
    EXPECT_EQ(backupKeepLabel(1), u"The newest backup"_s);
    EXPECT_EQ(backupKeepLabel(5), u"The newest 5 backups"_s);

    EXPECT_EQ(backupNowNotice(true, {}).text, u"Backed up ✓"_s);
    EXPECT_EQ(backupNowNotice(true, {}).kind, u"success"_s);
    EXPECT_EQ(backupNowNotice(false, {}).text, u"The backup did not go through. The reason is on each place below."_s);
    const BackupNotice partly = backupNowNotice(true, { u"nas · SFTP"_s, u"Dropbox"_s });
    EXPECT_EQ(partly.text, u"Backed up, but not to nas · SFTP, Dropbox. The reason is on its row."_s);
    EXPECT_EQ(partly.kind, u"error"_s);
}

} // namespace
} // namespace velkani
