// Hand-over of protocol links between launches, over real local sockets in a
// private runtime folder.
#include "app/platform/app_link_instance.h"

#include "tests/support/manual_clock.h"
#include "tests/support/scoped_runtime_dir.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

using namespace Qt::StringLiterals;

namespace velkani {
namespace {

// Checks how a second launch passes a link to the instance already running, using AppLinkListener
// on one side and sendAppLinkToInstance() on the other. Both meet at the socket that
// appLinkSocketPath() names inside a private runtime folder. Raw client sockets play the launches
// that misbehave, and a manual clock triggers the read limit. Signal spies count what the listener
// reports: a request to bring the window forward, and a link if there was one.
TEST(AppLinkOf, takes_the_first_argument_with_a_real_scheme)
{
    struct Row {
        const char* name;
        QStringList arguments;
        std::optional<QUrl> link;
    };
    const Row rows[] = {
        { "no arguments", {}, std::nullopt },
        { "options and paths are skipped",
            { u"--minimized"_s, u"/home/me/a.txt"_s, u"velkani:share?x=1"_s, u"velkani:second"_s },
            QUrl(u"velkani:share?x=1"_s) },
        { "a drive letter is a path", { u"C:\\Users\\me\\a.txt"_s }, std::nullopt },
        { "an option that looks like a link", { u"-x:y"_s }, std::nullopt },
        { "text that is no URL", { u"not a link"_s }, std::nullopt },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(appLinkOf(row.arguments), row.link);
    }
}

// A socket file nobody listens on, as a crashed instance leaves it.
void leaveStaleSocket(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    // Strictly less, so a zero byte of the cleared structure remains after the copied path and
    // ends it.
    ASSERT_LT(size_t(name.size()), sizeof address.sun_path);
    std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    // bind() creates the socket file and closing the descriptor does not remove it. As listen()
    // was never called, a later connect finds the file but is refused.
    ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
}

class AppLinkHandOver : public ::testing::Test {
protected:
    // Connects as a launch would, writes `bytes` and waits until the
    // listener has let the connection go.
    void sendRaw(const QByteArray& bytes, bool thenClose)
    {
        QLocalSocket client;
        client.connectToServer(appLinkSocketPath());
        ASSERT_TRUE(client.waitForConnected(2000));
        client.write(bytes);
        // When the client closes by itself, its state says nothing about the listener, so the
        // events are simply given time to run. Otherwise the disconnect has to come from the other
        // end.
        if (thenClose) {
            client.disconnectFromServer();
            settle();
            return;
        }
        EXPECT_TRUE(QTest::qWaitFor([&] { return client.state() == QLocalSocket::UnconnectedState; }, 5000));
    }

    static void settle()
    {
        // Runs the event loop for a short while so that unwanted signals would show up; waiting
        // for a count cannot prove that nothing more follows.
        for (int i = 0; i < 20; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }

    bool waitForFronts(qsizetype count)
    {
        // At least `count`, so a surplus signal ends the wait too and is caught by the exact
        // comparison in the test.
        return QTest::qWaitFor([&] { return fronts.size() >= count; }, 5000);
    }

    // The private folder comes before the listener and outlives it, so the socket path stays
    // inside it throughout. The spies come last because they attach to the listener.
    test::ScopedRuntimeDir runtime;
    test::ManualClock clock;
    AppLinkListener listener;
    QSignalSpy fronts { &listener, &AppLinkListener::frontRequested };
    QSignalSpy links { &listener, &AppLinkListener::linkArrived };
};

TEST_F(AppLinkHandOver, every_launch_brings_the_window_forward_and_only_links_arrive)
{
    ASSERT_TRUE(listener.listen());
    struct Row {
        const char* name;
        QStringList arguments;
        std::optional<QUrl> link;
    };
    // The drive-letter path is no link, so that launch and the one without arguments only bring
    // the window forward. The ë checks that a link survives the ASCII-only wire unchanged.
    const Row rows[] = {
        { "a link", { u"--minimized"_s, u"velkani:share?x=1"_s }, QUrl(u"velkani:share?x=1"_s) },
        { "a link beyond ASCII", { u"velkani:invite?id=ab12&h=zoë"_s }, QUrl(u"velkani:invite?id=ab12&h=zoë"_s) },
        { "no link among the arguments", { u"--minimized"_s, u"/home/me/a.txt"_s, u"C:\\a.txt"_s }, std::nullopt },
        { "no arguments", {}, std::nullopt },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        fronts.clear();
        links.clear();
        ASSERT_TRUE(sendAppLinkToInstance(row.arguments));
        ASSERT_TRUE(waitForFronts(1));
        settle();
        EXPECT_EQ(fronts.size(), 1);
        // Stops the test on a wrong count, because front() below needs an entry.
        ASSERT_EQ(links.size(), row.link ? 1 : 0);
        if (row.link) {
            EXPECT_EQ(links.front().front().toUrl(), *row.link);
        }
    }
}

TEST_F(AppLinkHandOver, malformed_messages_are_dropped_and_the_listener_goes_on)
{
    ASSERT_TRUE(listener.listen());
    struct Row {
        const char* name;
        QByteArray bytes;
        bool thenClose;
    };
    // A message is one ASCII line ended by a newline. The last row sends 131082 bytes without a
    // line end; as the clock stands still, the listener must let go because of the size, not the
    // time.
    const Row rows[] = {
        { "text with a space", "velkani:share x\n", false },
        { "no scheme", "plain\n", false },
        { "an option", "-x:y\n", false },
        { "bytes beyond ASCII", "velkani:\xff\n", false },
        { "no line end before the close", "velkani:share", true },
        { "longer than any link", QByteArray(128 * 1024 + 10, 'a'), false },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        sendRaw(row.bytes, row.thenClose);
        // A dropped message does not bring the window forward either, unlike a valid launch
        // without a link.
        EXPECT_EQ(fronts.size(), 0);
        EXPECT_EQ(links.size(), 0);
    }
    ASSERT_TRUE(sendAppLinkToInstance({ u"velkani:share?x=1"_s }));
    ASSERT_TRUE(waitForFronts(1));
    settle();
    EXPECT_EQ(fronts.size(), 1);
    EXPECT_EQ(links.size(), 1);
}

TEST_F(AppLinkHandOver, a_silent_launch_is_let_go_at_the_read_limit)
{
    ASSERT_TRUE(listener.listen());
    QLocalSocket client;
    client.connectToServer(appLinkSocketPath());
    ASSERT_TRUE(client.waitForConnected(2000));
    settle();
    // Saying nothing is no reason to be dropped yet; only the clock step below brings the read
    // limit.
    ASSERT_EQ(client.state(), QLocalSocket::ConnectedState);
    clock.advance(std::chrono::seconds(2));
    EXPECT_TRUE(QTest::qWaitFor([&] { return client.state() == QLocalSocket::UnconnectedState; }, 5000));
    EXPECT_EQ(fronts.size(), 0);
}

TEST_F(AppLinkHandOver, a_socket_that_answers_is_never_taken_over)
{
    ASSERT_TRUE(listener.listen());
    // Only this user may reach the socket.
    const QFileInfo socket(appLinkSocketPath());
    // Masks out the owner's bits, so any right left over for the group or others fails the
    // comparison.
    EXPECT_EQ(socket.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
        QFile::Permissions());

    AppLinkListener second;
    EXPECT_FALSE(second.listen());
    // The link must reach the first listener, which shows that the failed attempt left its socket
    // in place.
    ASSERT_TRUE(sendAppLinkToInstance({ u"velkani:share?x=1"_s }));
    EXPECT_TRUE(waitForFronts(1));
}

TEST_F(AppLinkHandOver, a_crashed_instance_socket_is_replaced)
{
    leaveStaleSocket(appLinkSocketPath());
    ASSERT_TRUE(QFileInfo::exists(appLinkSocketPath()));
    // Nobody answers there, so a launch finds no running instance...
    EXPECT_FALSE(sendAppLinkToInstance({ u"velkani:share?x=1"_s }));
    // ...and the next running instance listens in its place.
    ASSERT_TRUE(listener.listen());
    ASSERT_TRUE(sendAppLinkToInstance({ u"velkani:share?x=1"_s }));
    EXPECT_TRUE(waitForFronts(1));
}

} // namespace
} // namespace velkani
