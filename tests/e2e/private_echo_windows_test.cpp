// A private Echo between two installations in real windows on the local
// relay: A conducts it and B attunes by its link; both open its screen from
// the home shell. A posts from the composer and B's screen shows the card;
// B Amplifies it and A's count follows; B answers in the post's thread, A
// opens the same thread and answers B's Reverb, and B's open sheet shows the
// answer under B's own. A then sets the Echo's picture from its profile
// through the file dialog and the avatar cropper, and B's device holds it.
// Pictures of both windows at each stage go to the folder the test prints.

#include "tests/e2e/windows_fixture.h"

#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;

namespace velkani::test {

namespace {

constexpr int kPrivateEchoWindowWidth = 520;

class PrivateEchoWindowsTest : public WindowsTest {
protected:
    void SetUp() override { startWindows(2, kPrivateEchoWindowWidth); }

    PeerProcess& a() { return peer(0); }
    PeerProcess& b() { return peer(1); }

    static Json echoAsk(PeerProcess& peer, const char* op, const Json& more = Json::object())
    {
        Json request { { "op", op } };
        request.update(more);
        return peer.ask(request);
    }
    // The message of `text` in the Echo as `peer` holds it, or null.
    Json messageAt(PeerProcess& peer, const std::string& text) const
    {
        for (const Json& m : echoAsk(peer, "pechoChat", Json { { "group", m_group } }).value("messages", Json::array()))
            if (m.value("text", "") == text)
                return m;
        return nullptr;
    }
    void openEcho(PeerProcess& peer)
    {
        ASSERT_EQ(peer.ask(Json { { "op", "page" }, { "name", "EchoScreen" },
                      { "properties", { { "contactId", "g:" + m_group } } } }),
            ok());
        ASSERT_TRUE(eventually([&] { return shows(peer, u"private-echo-screen"_s); }, kStageWait));
    }
    static std::vector<std::string> textsOf(PeerProcess& peer, const std::string& name)
    {
        return peer.ask(Json { { "op", "texts" }, { "name", name } })
            .value("texts", Json::array())
            .get<std::vector<std::string>>();
    }
    static bool drawsText(PeerProcess& peer, const std::string& name, const std::string& text)
    {
        const std::vector<std::string> drawn = textsOf(peer, name);
        return std::ranges::any_of(drawn, [&](const std::string& d) { return d.find(text) != std::string::npos; });
    }
    // Types `text` into the field called `field` and presses `send`.
    static void write(PeerProcess& peer, const char* field, const std::string& text, const char* send)
    {
        ASSERT_EQ(click(peer, field), ok());
        ASSERT_EQ(typeText(peer, QString::fromStdString(text)), ok());
        ASSERT_EQ(click(peer, send), ok());
    }

    std::string m_group;
};

TEST_F(PrivateEchoWindowsTest, they_post_amplify_and_answer_in_a_thread_both_ways)
{
    const Json started = echoAsk(a(), "pechoStart", Json { { "handle", "garden" } });
    ASSERT_TRUE(started.contains("group")) << started.dump();
    m_group = started["group"].get<std::string>();
    const Json link = echoAsk(a(), "pechoLink", Json { { "group", m_group } });
    ASSERT_TRUE(link.contains("link")) << link.dump();
    ASSERT_EQ(echoAsk(b(), "pechoAttune", Json { { "link", link["link"] } }), ok());
    ASSERT_TRUE(eventually(
        [&] {
            return echoAsk(b(), "pechoChat", Json { { "group", m_group } }).value("exists", false);
        },
        kStageWait))
        << "B was never admitted";

    openWindow(0, Json { { "home", true }, { "theme", "light" } });
    openWindow(1, Json { { "home", true }, { "theme", "dark" } });
    openEcho(a());
    openEcho(b());
    ASSERT_TRUE(eventually([&] { return shows(b(), u"private-echo-composer"_s); }, kStageWait));
    shoot("private-echo-opened");

    // A posts from the composer; B's screen shows the card.
    const std::string body = "First light over the beds";
    write(a(), "private-echo-field", body, "private-echo-send");
    ASSERT_TRUE(eventually([&] { return messageAt(b(), body).is_object(); }, kStageWait));
    const std::string wire = messageAt(b(), body).value("wire", "");
    ASSERT_FALSE(wire.empty());
    ASSERT_TRUE(eventually([&] { return shows(b(), QString::fromStdString("echo-card-" + wire)); }, kStageWait));
    EXPECT_TRUE(drawsText(b(), "echo-body-" + wire, body));
    shoot("private-echo-posted");

    // B Amplifies it; A's count follows.
    const std::string amplify = "echo-amplify-" + wire;
    ASSERT_EQ(click(b(), amplify), ok());
    ASSERT_TRUE(eventually([&] { return drawsText(b(), amplify, "1"); }, kStageWait));
    ASSERT_TRUE(eventually([&] { return drawsText(a(), amplify, "1"); }, kStageWait));
    shoot("private-echo-amplified");

    // B answers in the post's thread.
    ASSERT_EQ(click(b(), "echo-reverb-" + wire), ok());
    ASSERT_TRUE(eventually([&] { return shows(b(), u"echo-thread"_s); }, kStageWait));
    ASSERT_TRUE(eventually([&] { return drawsText(b(), "thread-header", ":::garden · 0 Reverbs"); }, kStageWait));
    const std::string reply = "The tulips came up";
    write(b(), "thread-field", reply, "thread-send");
    ASSERT_TRUE(eventually([&] { return drawsText(b(), "thread-header", ":::garden · 1 Reverb"); }, kStageWait));
    ASSERT_TRUE(eventually([&] { return messageAt(a(), reply).is_object(); }, kStageWait));
    const Json replyAtA = messageAt(a(), reply);
    EXPECT_EQ(replyAtA.value("parent", ""), wire);
    const std::string replyWire = replyAtA.value("wire", "");

    // A opens the same thread and answers B's Reverb.
    ASSERT_TRUE(eventually([&] { return drawsText(a(), "echo-reverb-" + wire, "1"); }, kStageWait));
    ASSERT_EQ(click(a(), "echo-reverb-" + wire), ok());
    ASSERT_TRUE(eventually([&] { return shows(a(), u"echo-thread"_s); }, kStageWait));
    ASSERT_TRUE(eventually([&] { return drawsText(a(), "thread-body-" + replyWire, reply); }, kStageWait));
    ASSERT_EQ(click(a(), "thread-reverb-" + replyWire), ok());
    ASSERT_TRUE(eventually([&] { return shows(a(), u"thread-target"_s); }, kStageWait));
    shoot("private-echo-thread-target");
    const std::string answer = "Mine are still asleep";
    write(a(), "thread-field", answer, "thread-send");
    ASSERT_TRUE(eventually([&] { return drawsText(a(), "thread-header", ":::garden · 2 Reverbs"); }, kStageWait));

    // B's open sheet shows the answer one step in, under B's Reverb.
    ASSERT_TRUE(eventually([&] { return drawsText(b(), "thread-header", ":::garden · 2 Reverbs"); }, kStageWait));
    const Json answerAtB = messageAt(b(), answer);
    ASSERT_TRUE(answerAtB.is_object());
    EXPECT_EQ(answerAtB.value("parent", ""), replyWire);
    const std::string answerWire = answerAtB.value("wire", "");
    ASSERT_TRUE(eventually([&] { return drawsText(b(), "thread-body-" + answerWire, answer); }, kStageWait));
    EXPECT_TRUE(shows(b(), u"thread-indent-1"_s, u"thread-rows"_s));
    shoot("private-echo-thread-both-ways");
    ASSERT_EQ(click(a(), "thread-close"), ok());
    ASSERT_EQ(click(b(), "thread-close"), ok());
    ASSERT_TRUE(eventually([&] { return !shows(a(), u"echo-thread"_s) && !shows(b(), u"echo-thread"_s); }, kStageWait));

    // A, the Conductor, sets the Echo's picture from its profile.
    QTemporaryDir made;
    ASSERT_TRUE(made.isValid());
    QImage picture(800, 600, QImage::Format_RGB32);
    picture.fill(QColor(u"#2a6f97"_s));
    QPainter(&picture).fillRect(250, 150, 300, 300, QColor(u"#f4d35e"_s));
    const QString path = made.filePath(u"garden.png"_s);
    ASSERT_TRUE(picture.save(path));
    EXPECT_FALSE(echoAsk(b(), "pechoChat", Json { { "group", m_group } }).value("picture", true));
    ASSERT_EQ(click(a(), "private-echo-title"), ok());
    ASSERT_TRUE(eventually([&] { return shows(a(), u"profile-set-picture"_s); }, kStageWait));
    EXPECT_FALSE(shows(b(), u"profile-set-picture"_s));
    ASSERT_EQ(click(a(), "profile-set-picture"), ok());
    ASSERT_EQ(a().ask(Json { { "op", "chooseFile" }, { "path", path.toStdString() } }), ok());
    ASSERT_TRUE(eventually([&] { return shows(a(), u"avatar-crop-use"_s); }, kStageWait));
    shoot("private-echo-cropper");
    ASSERT_EQ(click(a(), "avatar-crop-use"), ok());
    ASSERT_TRUE(eventually([&] { return textShown(a(), u"Picture set"_s, u"notice"_s); }, kStageWait));
    ASSERT_TRUE(eventually(
        [&] {
            return echoAsk(b(), "pechoChat", Json { { "group", m_group } }).value("picture", false);
        },
        kStageWait))
        << "B never stored the Echo's picture";
    ASSERT_EQ(click(b(), "private-echo-title"), ok());
    ASSERT_TRUE(eventually([&] { return shows(b(), u"echo-profile"_s); }, kStageWait));
    EXPECT_FALSE(shows(b(), u"profile-set-picture"_s)) << "B is no Conductor";
    shoot("private-echo-picture-at-b");
}

} // namespace

} // namespace velkani::test
