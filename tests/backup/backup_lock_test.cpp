// The backup lock in a real folder: lock files aged with touch(1) either side
// of the two limits, a second take, a release that finds another run's file,
// and other processes: a live holder whose file looks ancient is never
// broken, and of processes racing for one stale lock exactly one takes it.

#include "app/backup/backup_lock.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace velkani {
namespace {

class BackupLockTest : public ::testing::Test {
protected:
    QString lockPath() const { return m_root.path() + u"/backup.lock"_s; }
    void writeLock(const QByteArray& content) const
    {
        QFile file(lockPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
    }
    // Sets the file's modification time as touch -d reads `when`.
    void touch(const QString& when) const
    {
        ASSERT_EQ(QProcess::execute(u"touch"_s, { u"-d"_s, when, lockPath() }), 0) << when.toStdString();
    }
    QByteArray content() const
    {
        QFile file(lockPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    std::optional<BackupLock> take() const { return BackupLock::take(m_root.path()); }

    // A child process that takes the lock when a byte arrives on `go`,
    // reports on `told` whether it got it and then holds it until killed.
    pid_t contender(int go, int told) const
    {
        const pid_t pid = ::fork();
        if (pid == 0) {
            char byte = 0;
            if (::read(go, &byte, 1) != 1)
                ::_exit(3);
            std::optional<BackupLock> lock = take();
            const char got = lock ? '1' : '0';
            if (::write(told, &got, 1) != 1)
                ::_exit(3);
            for (;;)
                ::pause();
        }
        return pid;
    }

    QTemporaryDir m_root;
};

TEST_F(BackupLockTest, files_either_side_of_the_age_limits_are_held_or_broken)
{
    struct Case {
        const char* age;
        bool broken;
    };
    const Case cases[] = {
        { "-10799 seconds", false },
        { "-10801 seconds", true },
        { "-1 day", true },
        { "+295 seconds", false },
        { "+305 seconds", true },
        { "-1 minute", false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.age);
        writeLock("1700000000000");
        touch(QString::fromLatin1(c.age));
        std::optional<BackupLock> lock = take();
        EXPECT_EQ(lock.has_value(), c.broken);
        if (c.broken) {
            // Replaced by this take: the content is its own moment, fresh.
            EXPECT_NE(content(), "1700000000000");
            EXPECT_LT(std::abs(content().toLongLong() - QDateTime::currentMSecsSinceEpoch()), 60000);
            lock->release();
            EXPECT_FALSE(QFileInfo::exists(lockPath()));
        } else {
            EXPECT_EQ(content(), "1700000000000");
        }
        QFile::remove(lockPath());
    }
    // Nothing is left beside the lock under the names stale locks move to.
    EXPECT_EQ(QDir(m_root.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
}

TEST_F(BackupLockTest, a_second_take_gives_none_and_release_leaves_another_runs_file)
{
    EXPECT_FALSE(BackupLock::take(std::nullopt));
    std::optional<BackupLock> first = take();
    ASSERT_TRUE(first);
    EXPECT_FALSE(take());
    first->release();
    EXPECT_FALSE(QFileInfo::exists(lockPath()));
    first->release();

    std::optional<BackupLock> replaced = take();
    ASSERT_TRUE(replaced);
    QFile::remove(lockPath());
    writeLock("1700000000001");
    replaced->release();
    EXPECT_EQ(content(), "1700000000001");
}

TEST_F(BackupLockTest, a_live_holder_is_never_broken_and_one_of_many_takes_a_stale_lock)
{
    int go[2];
    int told[2];
    ASSERT_EQ(::pipe(go), 0);
    ASSERT_EQ(::pipe(told), 0);
    const pid_t holder = contender(go[0], told[1]);
    ASSERT_EQ(::write(go[1], "g", 1), 1);
    char got = 0;
    ASSERT_EQ(::read(told[0], &got, 1), 1);
    ASSERT_EQ(got, '1');
    touch(u"-2 days"_s);
    EXPECT_FALSE(take());
    EXPECT_TRUE(QFileInfo::exists(lockPath()));
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);

    // The dead holder's file is ancient: exactly one contender breaks it.
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        touch(u"-4 hours"_s);
        std::vector<pid_t> racers;
        for (int i = 0; i < 4; ++i)
            racers.push_back(contender(go[0], told[1]));
        ASSERT_EQ(::write(go[1], "gggg", 4), 4);
        int winners = 0;
        for (std::size_t i = 0; i < racers.size(); ++i) {
            ASSERT_EQ(::read(told[0], &got, 1), 1);
            winners += got == '1' ? 1 : 0;
        }
        EXPECT_EQ(winners, 1);
        for (const pid_t racer : racers) {
            ::kill(racer, SIGKILL);
            ::waitpid(racer, nullptr, 0);
        }
    }
    for (const int fd : { go[0], go[1], told[0], told[1] })
        ::close(fd);
}

} // namespace
} // namespace velkani
