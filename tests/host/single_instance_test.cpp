// The velkani program as the user's one instance: real launches of the host
// binary, offscreen, with a throwaway home and runtime folder.
#include "app/platform/app_link_instance.h"
#include "channels/c_messenger.h"
#include "host/single_instance.h"

#include "tests/support/built_files.h"
#include "tests/support/sanitized_build.h"
#include "tests/support/scoped_runtime_dir.h"
#include "tests/support/wait.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace velkani {
namespace {

class SingleInstance : public ::testing::Test {
protected:
    ~SingleInstance() override
    {
        for (auto& launch : m_launches) {
            launch->kill();
            launch->waitForFinished(5000);
        }
    }

    // Starts the host with `arguments` in this test's home and runtime folder.
    QProcess& launch(
        const QStringList& arguments, QProcess::ProcessChannelMode channels = QProcess::ForwardedErrorChannel)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"HOME"_s, home.path());
        env.insert(u"XDG_RUNTIME_DIR"_s, runtime.path());
        env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
        for (const auto& name : { u"XDG_DATA_HOME"_s, u"XDG_CONFIG_HOME"_s, u"XDG_CACHE_HOME"_s,
                 u"DBUS_SESSION_BUS_ADDRESS"_s, u"DISPLAY"_s, u"WAYLAND_DISPLAY"_s })
            env.remove(name);
        auto& process = *m_launches.emplace_back(std::make_unique<QProcess>());
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(channels);
        process.start(velkani::test::hostProgram(), arguments);
        EXPECT_TRUE(process.waitForStarted(5000));
        return process;
    }

    // Waits, with the event loop running, for a launch to end; its exit code.
    static std::optional<int> exitOf(QProcess& process)
    {
        if (!QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, 20000)
            || process.exitStatus() != QProcess::NormalExit)
            return std::nullopt;
        return process.exitCode();
    }

    // A running instance answers on the socket.
    static bool answers()
    {
        return QTest::qWaitFor([] { return sendAppLinkToInstance({}); }, 20000);
    }

    QString lockPath() const { return QDir(runtime.path()).filePath(QStringLiteral(VELKANI_INSTANCE_NAME ".lock")); }

    // The running instance's event log of this session, as written so far.
    QByteArray eventLog() const
    {
        QByteArray text;
        // Folders are listed whatever their name, so the walk goes down them.
        QDirIterator files(home.path(), { u"session_*.log"_s }, QDir::Files | QDir::AllDirs | QDir::NoDotAndDotDot,
            QDirIterator::Subdirectories);
        while (files.hasNext()) {
            QFile file(files.next());
            if (QFileInfo(file).isFile() && file.open(QIODevice::ReadOnly))
                text += file.readAll();
        }
        return text;
    }

    QTemporaryDir home;
    test::ScopedRuntimeDir runtime;

private:
    std::vector<std::unique_ptr<QProcess>> m_launches;
};

TEST_F(SingleInstance, a_later_launch_hands_its_link_to_the_running_instance_and_ends)
{
    // This test is the running instance: it holds the lock and listens.
    QLockFile lock(lockPath());
    ASSERT_TRUE(lock.tryLock(0));
    AppLinkListener listener;
    ASSERT_TRUE(listener.listen());
    QSignalSpy fronts(&listener, &AppLinkListener::frontRequested);
    QSignalSpy links(&listener, &AppLinkListener::linkArrived);

    QProcess& later = launch({ u"--minimized"_s, u"velkani:share?x=1"_s });
    EXPECT_EQ(exitOf(later), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return links.size() == 1; }, 5000));
    EXPECT_EQ(links.front().front().toUrl(), QUrl(u"velkani:share?x=1"_s));
    EXPECT_EQ(fronts.size(), 1);
}

TEST_F(SingleInstance, a_launch_after_a_crash_becomes_the_running_instance)
{
    // A killed instance leaves its lock and its socket behind.
    QProcess& crashed = launch({});
    ASSERT_TRUE(answers());
    crashed.kill();
    ASSERT_TRUE(crashed.waitForFinished(5000));
    ASSERT_TRUE(QFileInfo::exists(appLinkSocketPath()));
    ASSERT_TRUE(QFileInfo::exists(lockPath()));
    ASSERT_FALSE(sendAppLinkToInstance({}));

    QProcess& first = launch({});
    ASSERT_TRUE(answers());
    QProcess& later = launch({ u"velkani:share?x=1"_s });
    EXPECT_EQ(exitOf(later), 0);
    EXPECT_EQ(first.state(), QProcess::Running);
}

TEST_F(SingleInstance, a_later_launch_reaches_the_running_host_within_a_second)
{
    QProcess& first = launch({});
    ASSERT_TRUE(answers()); // alone, it became the running instance

    QElapsedTimer clock;
    clock.start();
    QProcess& later = launch({ u"velkani:invite/x"_s });
    EXPECT_EQ(exitOf(later), 0);
    EXPECT_LT(clock.elapsed(), test::programStartBound(std::chrono::milliseconds { 1000 }).count());
    VELKANI_WAIT_TRUE(eventLog().contains("[app_link] handed_over  {\"link\":true}"));
    EXPECT_EQ(first.state(), QProcess::Running);
}

TEST_F(SingleInstance, a_launch_during_the_first_start_waits_and_then_hands_over)
{
    // This test is the first instance, still starting: it holds the lock
    // and listens only after the later launch has begun trying.
    QLockFile lock(lockPath());
    ASSERT_TRUE(lock.tryLock(0));
    QProcess& later = launch({ u"velkani:invite/x"_s });
    QTest::qWait(700);
    EXPECT_EQ(later.state(), QProcess::Running);
    AppLinkListener listener;
    QSignalSpy links(&listener, &AppLinkListener::linkArrived);
    ASSERT_TRUE(listener.listen());
    EXPECT_EQ(exitOf(later), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return links.size() == 1; }, 5000));
    EXPECT_EQ(links.front().front().toUrl(), QUrl(u"velkani:invite/x"_s));
}

TEST_F(SingleInstance, a_held_lock_that_nobody_answers_for_ends_the_launch_with_a_reason)
{
    QLockFile lock(lockPath());
    ASSERT_TRUE(lock.tryLock(0));
    QProcess& later = launch({ u"velkani:invite/x"_s }, QProcess::SeparateChannels);
    EXPECT_EQ(exitOf(later), 1);
    const QByteArray said = later.readAllStandardError();
    EXPECT_TRUE(said.contains("velkani: another instance holds the lock")) << said.constData();
}

TEST(LaunchArguments, keep_their_places_and_give_text_that_is_not_utf8_as_empty)
{
    const char* argv[] = { "velkani", "a b", "c", "caf\xc3\xa9", "bad\xff", "" };
    const std::vector<QByteArray> args = host::launchArgumentsUtf8(6, argv);
    EXPECT_EQ(args, (std::vector<QByteArray> { "a b", "c", "caf\xc3\xa9", "", "" }));
    EXPECT_TRUE(host::launchArgumentsUtf8(1, argv).empty());
}

} // namespace
} // namespace velkani
