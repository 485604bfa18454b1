// The velkani program as the user's one instance: real launches of the host
// binary, offscreen, with a throwaway home and runtime folder.
#include "app/platform/app_link_instance.h"
#include "channels/c_messenger.h"

#include "tests/support/built_files.h"
#include "tests/support/scoped_runtime_dir.h"

#include <QDir>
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
    QProcess& launch(const QStringList& arguments)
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
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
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

} // namespace
} // namespace velkani
