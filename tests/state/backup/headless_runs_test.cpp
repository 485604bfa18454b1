// The background runs' entry points over an installation after quick start
// on the local relay, its backups going to a folder place: the lost task's
// quiet check, a backup handed to the window's state in this process, the
// due test that keeps a run from building a state of its own, and a stored
// last run that counts as never.

#include "app/backup/backup_plan.h"
#include "app/state/backup/backup_family.h"
#include "app/state/boot/backup_scheduler.h"
#include "app/state/later_families.h"
#include "app/util/json_parse.h"
#include "tests/state/account/lifecycle_fixture.h"
#include "tests/support/await.h"
#include "tests/support/wait.h"

#include <QDir>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace velkani::test {
namespace {

class HeadlessRunsTest : public LifecycleTest {
protected:
    // A weekly plan to the folder, never run, so a backup is due now.
    void SetUp() override
    {
        LifecycleTest::SetUp();
        if (HasFatalFailure())
            return;
        AppState& s = quickStarted();
        m_place = await(s.backup().addBackupPlace(u"folder"_s, { { u"path"_s, m_folder.path() } }, std::nullopt));
        await(s.backup().setBackupPlan(BackupPlan {}.copyWith({ .freq = BackupFrequency::weekly })));
        stop();
    }
    void TearDown() override
    {
        // The process slot a window's state filled.
        LaterFamilies::scheduledBackupHook() = {};
        LifecycleTest::TearDown();
    }
    bool dispatch(const QString& task) { return await(backupCallbackDispatcher()(task, Json::object())); }
    qsizetype backups() const { return QDir(m_folder.path()).entryList(QDir::Files).size(); }
    void putPlan(BackupFrequency freq)
    {
        put(u"velkani.backup_plan"_s, QString::fromStdString(BackupPlan {}.copyWith({ .freq = freq }).toJson().dump()));
    }

    QTemporaryDir m_folder;
    BackupPlace m_place;
};

TEST_F(HeadlessRunsTest, the_lost_task_runs_the_quiet_check_and_never_backs_up)
{
    const size_t checks = count(u"lost"_s, u"check");
    EXPECT_TRUE(dispatch(u"velkani.lost"_s));
    EXPECT_EQ(count(u"lost"_s, u"check"), checks + 1);
    const std::vector<std::string> checked = logged(u"lost"_s, u"check");
    ASSERT_FALSE(checked.empty());
    EXPECT_EQ(parseJson(checked.back()).value("why", ""), "push_headless");
    EXPECT_EQ(backups(), 0) << "the lost task backed up";
}

TEST_F(HeadlessRunsTest, with_the_window_state_in_this_process_it_backs_up_and_no_second_state_is_built)
{
    AppState window(StateRole::app);
    await(window.loadSettings());
    ASSERT_TRUE(waitUntil([&] { return window.values().dataReady; }));
    ASSERT_TRUE(LaterFamilies::scheduledBackupHook()) << "the window's state did not fill the slot";
    EXPECT_TRUE(dispatch(u"velkani.backup"_s));
    EXPECT_EQ(backups(), 1);
    EXPECT_EQ(count(u"backup"_s, u"headless_ready"), 0u) << "a second state was loaded";
    await(window.shutdown());
}

TEST_F(HeadlessRunsTest, a_run_that_is_not_due_builds_no_state)
{
    struct Case {
        const char* name;
        std::function<void()> store;
    };
    BackupPlace off = m_place;
    off.on = false;
    const std::vector<Case> cases {
        { "a retry ten minutes ahead",
            [&] { put(u"velkani.backup_retry_at"_s, QString::number(m_clock.nowMs() + 600'000)); } },
        { "an off plan", [&] { putPlan(BackupFrequency::off); } },
        { "no place on", [&] { put(u"velkani.backup_places"_s, BackupPlace::listToJson({ off })); } },
    };
    const std::optional<QString> plan = stored(u"velkani.backup_plan"_s);
    const std::optional<QString> places = stored(u"velkani.backup_places"_s);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.store();
        EXPECT_TRUE(dispatch(u"velkani.backup"_s));
        EXPECT_EQ(count(u"backup"_s, u"headless_ready"), 0u) << "a state was loaded";
        EXPECT_EQ(backups(), 0);
        put(u"velkani.backup_plan"_s, *plan);
        put(u"velkani.backup_places"_s, *places);
        put(u"velkani.backup_retry_at"_s, QString());
    }
}

TEST_F(HeadlessRunsTest, a_stored_last_run_of_abc_or_0_counts_as_never)
{
    size_t runs = 0;
    for (const QString& lastRun : { u"abc"_s, u"0"_s }) {
        SCOPED_TRACE(lastRun.toStdString());
        put(u"velkani.backup_run_at"_s, lastRun);
        m_clock.advance(2s);
        EXPECT_TRUE(dispatch(u"velkani.backup"_s));
        EXPECT_EQ(count(u"backup"_s, u"headless_ready"), ++runs);
        EXPECT_EQ(stored(u"velkani.backup_run_at"_s), QString::number(m_clock.nowMs())) << "no run was recorded";
    }
    EXPECT_EQ(backups(), 1);
    // The run stored its time: the next one is not due before next week.
    EXPECT_TRUE(dispatch(u"velkani.backup"_s));
    EXPECT_EQ(count(u"backup"_s, u"headless_ready"), runs);
}

} // namespace
} // namespace velkani::test
