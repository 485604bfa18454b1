/*
 * Places one window per installation side by side on a shared virtual display, drives the windows
 * through requests to the peer programs and reads back what they draw. The display has to be up
 * before the installations start, because they take it from this process's environment. Starting
 * it also sets the window width, the open flags and the screenshot folder, which opening a window
 * and taking screenshots depend on.
 */
#include "tests/e2e/windows_fixture.h"

#include "tests/support/prerequisite.h"

#include <QDateTime>
#include <QDir>

#include <iostream>

using namespace Qt::StringLiterals;

namespace velkani::test {

namespace {

// The status icon's current image is keyed "status-" and its status, the
// one fading out after a change "status-leaving"; the struck-through clock
// "expired".
constexpr char kStatusPrefix[] = "status-";
constexpr char kStatusLeaving[] = "status-leaving";

} // namespace

void WindowsTest::startWindows(int count, int width)
{
    startDisplay(count, width);
    // A fatal failure or a skip in startDisplay returns only from that function, so without this
    // check the installations would start with no display.
    if (HasFatalFailure() || IsSkipped())
        return;
    startInstallations(count);
}

void WindowsTest::startDisplay(int count, int width)
{
    m_width = width;
    // With two windows of width 400 the screen is 800 wide: window 0 starts at x 0 and window 1 at
    // x 400, so neither covers the other.
    m_display = std::make_unique<VirtualDisplay>(QSize(count * width, kWindowHeight));
    if (!m_display->missing().isEmpty())
        VELKANI_SKIP_OR_FAIL(m_display->missing().toStdString());
    m_open.assign(size_t(count), false);
    ASSERT_TRUE(makeShotFolder());
}

void WindowsTest::openWindow(int index, const Json& chat)
{
    const Json place { { "x", index * m_width }, { "y", 0 }, { "width", m_width }, { "height", kWindowHeight } };
    const Json opened = ask(peer(index), "window", chat, place);
    // Marked open before the answer is checked, because shoot passes over windows not marked: the
    // picture of a failed opening would otherwise lack this one.
    m_open.at(size_t(index)) = true;
    if (opened != ok())
        shoot("not-opened");
    ASSERT_EQ(opened, ok()) << "window of installation " << index;
}

void WindowsTest::openApp(int index)
{
    const Json opened = peer(index).ask(Json {
        { "op", "app" }, { "x", index * m_width }, { "y", 0 }, { "width", m_width }, { "height", kWindowHeight } });
    m_open.at(size_t(index)) = true;
    if (opened != ok())
        shoot("not-opened");
    ASSERT_EQ(opened, ok()) << "app window of installation " << index;
}

// A folder named by VELKANI_SCREENSHOT_DIR is used as it stands. Otherwise the test's name and the
// UTC time to the millisecond keep the pictures of separate runs apart.
testing::AssertionResult WindowsTest::makeShotFolder()
{
    QString folder = qEnvironmentVariable("VELKANI_SCREENSHOT_DIR");
    const auto* test = testing::UnitTest::GetInstance()->current_test_info();
    if (folder.isEmpty()) {
        folder = qEnvironmentVariable("VELKANI_BINARY_DIR") + u"/e2e-screenshots/"_s + QString::fromLatin1(test->name())
            + u'-' + QDateTime::currentDateTimeUtc().toString(u"yyyyMMdd-HHmmss-zzz"_s);
    }
    if (!QDir().mkpath(folder))
        return testing::AssertionFailure() << "cannot make " << folder.toStdString();
    m_shots = QDir(folder).absolutePath();
    std::cout << "[ screenshots ] " << m_shots.toStdString() << std::endl;
    RecordProperty("screenshots", m_shots.toStdString());
    return testing::AssertionSuccess();
}

// Pictures taken in one call share a stage number, and the last letter tells the installation:
// stage 2, "sent", installation 1 gives "2-sent-b.png". A stopped program is passed over, since it
// cannot answer. An answer without a width counts as 0 and fails the expectation, but the
// remaining windows are still taken.
void WindowsTest::shoot(const std::string& stage)
{
    ++m_stage;
    for (size_t i = 0; i < m_open.size(); ++i) {
        if (!m_open[i] || !peer(int(i)).running())
            continue;
        const QString file = u"%1/%2-%3-%4.png"_s.arg(m_shots).arg(m_stage).arg(qstr(stage), QChar(u'a' + int(i)));
        const Json saved = peer(int(i)).ask(Json { { "op", "shot" }, { "path", file.toStdString() } });
        EXPECT_EQ(saved.value("width", 0), m_width) << stage << ' ' << i << ": " << saved.dump();
    }
}

bool WindowsTest::activated(PeerProcess& program)
{
    return program.ask(Json { { "op", "activate" } }) == Json { { "active", true } };
}

Json WindowsTest::click(PeerProcess& program, const std::string& name)
{
    return program.ask(Json { { "op", "click" }, { "name", name } });
}

Json WindowsTest::typeText(PeerProcess& program, const QString& text)
{
    return program.ask(Json { { "op", "keys" }, { "text", text.toStdString() } });
}

Json WindowsTest::press(PeerProcess& program, const char* key)
{
    return program.ask(Json { { "op", "key" }, { "key", key } });
}

// An answer without "shown", such as an error, reads as an empty list, so callers cannot tell a
// failed request from nothing being shown.
Json WindowsTest::shownOf(PeerProcess& program, const Json& names, const QString& under)
{
    Json request { { "op", "shown" }, { "names", names } };
    if (!under.isEmpty())
        request["under"] = under.toStdString();
    return program.ask(request).value("shown", Json::array());
}

bool WindowsTest::shows(PeerProcess& program, const QString& name, const QString& under)
{
    return shownOf(program, Json::array({ name.toStdString() }), under).size() == 1;
}

bool WindowsTest::textShown(PeerProcess& program, const QString& text, const QString& under)
{
    const Json request { { "op", "textShown" }, { "under", under.toStdString() }, { "text", text.toStdString() } };
    return program.ask(request).value("shown", false);
}

bool WindowsTest::drawsMovingBall(PeerProcess& program, const QString& name)
{
    const Json request { { "op", "picture" }, { "name", name.toStdString() } };
    // A missing "changed" counts as 0. The first wait passes -2, so there only the dark and bright
    // shares decide; the second needs real movement. A look with dark 0.9, bright 0.001 and
    // changed 0.002 passes the first and not the second.
    const auto ball = [&](double moved) {
        const Json seen = program.ask(request);
        return seen.value("dark", 0.0) > 0.5 && seen.value("bright", 0.0) > 0.0005
            && seen.value("changed", 0.0) > moved;
    };
    // The ball moves: a later look differs from the first by more than a running clock's digits.
    return eventually([&] { return ball(-2); }, kStageWait) && eventually([&] { return ball(0.003); }, kStageWait);
}

bool WindowsTest::drawsLitPicture(PeerProcess& program, const QString& name, const QString& under)
{
    Json request { { "op", "picture" }, { "name", name.toStdString() } };
    if (!under.isEmpty())
        request["under"] = under.toStdString();
    // More than a twentieth of the picture must not be dark: dark 0.9 passes, 0.97 does not. A
    // missing value counts as wholly dark, so the wait goes on.
    return eventually([&] { return 1.0 - program.ask(request).value("dark", 1.0) > 0.05; }, kStageWait);
}

std::string WindowsTest::statusIcon(PeerProcess& program, const QString& id)
{
    static const Json keys = Json::array(
        { "status-sending", "status-sent", "status-delivered", "status-read", "expired", kStatusLeaving });
    const Json shown = shownOf(program, keys, u"row-"_s + id);
    // The leaving key also begins with the prefix, so it is ruled out before stripping or it would
    // read as a status "leaving". "status-read" becomes "read", while "expired" has no prefix and
    // stays whole. During a change two keys can show; the dumped list then equals no status name,
    // and a caller that polls simply looks again.
    if (shown.size() == 1 && shown.front() != kStatusLeaving)
        return qstr(shown.front().get<std::string>()).remove(QString::fromLatin1(kStatusPrefix)).toStdString();
    return shown.empty() ? "none" : shown.dump();
}

Json WindowsTest::drawnBubbles(PeerProcess& program)
{
    const Json answer = program.ask(Json { { "op", "bubbles" } });
    EXPECT_TRUE(answer.contains("bubbles")) << answer.dump();
    return answer.value("bubbles", Json::array());
}

// The id is empty both when no copy is stored and when there are several, so a non-empty id also
// says that the text is stored exactly once.
QString WindowsTest::storedId(PeerProcess& program, const Json& chat, const QString& text)
{
    const std::vector<Json> copies = storedWithText(program, chat, text);
    return copies.size() == 1 ? qstr(copies.front().value("id", "")) : QString();
}

} // namespace velkani::test
