// The backup screens' shared wording: backup times on the app clock in a
// zone with daylight-saving changes, the icon of every place kind, and byte
// sizes against an independent evaluation of their table in Python.

#include "app/screens/backup/backup_wording.h"
#include "tests/support/manual_clock.h"
#include "tests/support/python_oracle.h"

#include <gtest/gtest.h>

#include <ctime>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace velkani::test {
namespace {

// Summer time there begins on 29 March 2026 and ends on 25 October 2026.
constexpr char kZone[] = "Europe/Berlin";

class BackupWhenTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_zoneBefore = qgetenv("TZ");
        qputenv("TZ", kZone);
        tzset();
        Clock::setInstance(&m_clock);
    }
    void TearDown() override
    {
        Clock::setInstance(nullptr);
        qputenv("TZ", m_zoneBefore);
        tzset();
    }
    // The app clock at a local time in the zone.
    void nowAt(const QString& local)
    {
        m_clock.set(std::chrono::milliseconds(QDateTime::fromString(local, Qt::ISODate).toMSecsSinceEpoch()));
    }
    static QDateTime at(const QString& local) { return QDateTime::fromString(local, Qt::ISODate); }

    ManualClock m_clock;
    QByteArray m_zoneBefore;
};

TEST_F(BackupWhenTest, reads_as_the_user_says_it_around_now_and_across_daylight_saving_changes)
{
    struct Case {
        const char* name;
        QString now;
        std::optional<QString> time;
        QString words;
    };
    const std::vector<Case> cases {
        { "none", u"2026-06-10T12:00:00"_s, std::nullopt, u"never"_s },
        { "30 s ago", u"2026-06-10T12:00:00"_s, u"2026-06-10T11:59:30"_s, u"just now"_s },
        { "59 min ago", u"2026-06-10T12:00:00"_s, u"2026-06-10T11:01:00"_s, u"59 min ago"_s },
        { "61 min ago", u"2026-06-10T12:00:00"_s, u"2026-06-10T10:59:00"_s, u"today 10:59"_s },
        { "30 s ahead", u"2026-06-10T12:00:00"_s, u"2026-06-10T12:00:30"_s, u"today 12:00"_s },
        { "next date", u"2026-06-10T22:00:00"_s, u"2026-06-11T03:05:00"_s, u"tomorrow 03:05"_s },
        { "previous date", u"2026-06-10T01:00:00"_s, u"2026-06-09T23:40:00"_s, u"yesterday 23:40"_s },
        // A 23-hour day: the same time tomorrow is 23 hours away.
        { "into summer time", u"2026-03-28T23:30:00"_s, u"2026-03-29T23:30:00"_s, u"tomorrow 23:30"_s },
        // A 25-hour day: 48 hours ahead is still the day after tomorrow.
        { "out of summer time", u"2026-10-24T00:30:00"_s, u"2026-10-25T23:30:00"_s, u"tomorrow 23:30"_s },
        { "two days ahead", u"2026-10-24T00:30:00"_s, u"2026-10-26T00:10:00"_s, u"26 Oct 00:10"_s },
        { "last year's 3 March", u"2026-06-10T12:00:00"_s, u"2025-03-03T08:07:00"_s, u"3 Mar 08:07"_s },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        nowAt(c.now);
        const std::optional<QDateTime> time = c.time ? std::optional(at(*c.time)) : std::nullopt;
        EXPECT_EQ(backupWhen(time), c.words);
    }
    nowAt(u"2026-06-10T12:00:00"_s);
    EXPECT_EQ(backupWhenMs(std::nullopt), u"never"_s);
    EXPECT_EQ(backupWhenMs(0), u"never"_s);
    EXPECT_EQ(backupWhenMs(at(u"2026-06-10T11:58:00"_s).toMSecsSinceEpoch()), u"2 min ago"_s);
}

TEST(PlaceIconTest, names_the_kits_icon_of_every_kind_and_the_backup_icon_for_an_unknown_one)
{
    const std::vector<std::pair<QString, PlaceIcon>> cases {
        { u"cloud"_s, { u"cloud_done"_s, u"outlined"_s } },
        { u"icloud"_s, { u"cloud"_s, u"outlined"_s } },
        { u"icloud_folder"_s, { u"cloud"_s, u"outlined"_s } },
        { u"drive"_s, { u"add_to_drive"_s, u"rounded"_s } },
        { u"gdrive_folder"_s, { u"add_to_drive"_s, u"rounded"_s } },
        { u"onedrive_folder"_s, { u"cloud_sync"_s, u"outlined"_s } },
        { u"dropbox_folder"_s, { u"cloud_sync"_s, u"outlined"_s } },
        { u"folder"_s, { u"folder"_s, u"outlined"_s } },
        { u"webdav"_s, { u"dns"_s, u"outlined"_s } },
        { u"s3"_s, { u"dns"_s, u"outlined"_s } },
        { u"sftp"_s, { u"dns"_s, u"outlined"_s } },
        { u"ftp"_s, { u"dns"_s, u"outlined"_s } },
        { u"email"_s, { u"mail_outline"_s, u"rounded"_s } },
        { u"tape"_s, { u"backup"_s, u"outlined"_s } },
        { QString(), { u"backup"_s, u"outlined"_s } },
    };
    for (const auto& [kind, icon] : cases)
        EXPECT_EQ(placeIcon(kind), icon) << kind.toStdString();
}

TEST(BytesLabelTest, equals_an_independent_evaluation_of_the_size_table)
{
    const std::vector<qint64> sizes { -5, 0, 1, 700, 1023, 1500, 52000, 1048575, 1048576, 1100000, 209715200,
        1073741823, 1073741824, 1500000000, 5497558138880 };
    const OracleRun run = runPythonOracle(u"tests/screens/oracles/byte_sizes.py"_s, Json { { "sizes", sizes } });
    ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
    const Json& labels = run.output["labels"];
    ASSERT_EQ(labels.size(), sizes.size());
    for (size_t i = 0; i < sizes.size(); ++i)
        EXPECT_EQ(bytesLabel(sizes[i]).toStdString(), labels[i].get<std::string>()) << sizes[i];
    // The transfer screen's own examples.
    EXPECT_EQ(bytesLabel(1500), u"1 KB"_s);
    EXPECT_EQ(bytesLabel(1048576), u"1.0 MB"_s);
    EXPECT_EQ(bytesLabel(1073741824), u"1.00 GB"_s);
}

} // namespace
} // namespace velkani::test
