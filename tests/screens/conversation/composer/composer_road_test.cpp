// The composer over the real send road: this account joined to the local
// relay, a peer whose items travel classic (so its typing signals are the
// relay's typing frames, read from the relay's log), and what a sent text
// carries to the session layer.

#include "app/screens/conversation/composer/composer_controller.h"
#include "app/screens/conversation/composer/composer_typing.h"
#include "app/state/app_scope.h"
#include "tests/screens/conversation/composer_road_fixture.h"
#include "tests/support/wait.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace velkani::test {
namespace {

class ComposerRoadTest : public ComposerRoadFixture {
protected:
    void SetUp() override
    {
        SendRoadTest::SetUp();
        openChat();
        m_typingMark = typingStates().size();
    }
    // The typing frames this account sent the peer through the relay, as
    // the relay logged them: "start" or "stop", oldest first.
    QStringList typingStates()
    {
        QStringList states;
        for (const Json& line : relay().server->logOf(u"ws_frame"_s)) {
            if (line["dir"] != "in" || line["type"] != "text")
                continue;
            const Json frame = Json::parse(line["text"].get<std::string>(), nullptr, false);
            if (frame.is_array() && frame.size() == 5 && frame[3] == "typing"
                && frame[4]["to"] == m_peer.id.toStdString())
                states.append(qstr(frame[4]["state"].get<std::string>()));
        }
        return states;
    }
    QStringList typingSinceStart() { return typingStates().mid(m_typingMark); }

    qsizetype m_typingMark = 0;
};

TEST_F(ComposerRoadTest, typing_goes_on_at_the_first_change_and_off_1500_ms_after_the_last)
{
    m_composer->setText(u"h"_s);
    VELKANI_WAIT_EQ(typingSinceStart(), QStringList { u"start"_s });
    advance(1000ms);
    m_composer->setText(u"he"_s);
    advance(1499ms);
    EXPECT_TRUE(m_composer->typingOn()) << "the countdown starts again at every change";
    advance(1ms);
    VELKANI_WAIT_EQ(typingSinceStart(), (QStringList { u"start"_s, u"stop"_s }));

    // Emptying the text turns typing off at once.
    m_composer->setText(u"x"_s);
    m_composer->setText(u"  "_s);
    VELKANI_WAIT_EQ(typingSinceStart(), (QStringList { u"start"_s, u"stop"_s, u"start"_s, u"stop"_s }));
}

TEST_F(ComposerRoadTest, closing_the_composer_sends_no_typing_off)
{
    m_composer->setText(u"y"_s);
    VELKANI_WAIT_EQ(typingSinceStart(), QStringList { u"start"_s });
    m_composer.reset();
    advance(ComposerTyping::kIdleMs * 2ms);
    // A later composer's frame comes next on the same socket.
    openComposer();
    m_composer->setText(u"z"_s);
    VELKANI_WAIT_EQ(typingSinceStart(), (QStringList { u"start"_s, u"start"_s }));
}

TEST_F(ComposerRoadTest, a_send_carries_the_reply_and_the_one_shot_options_then_clears_them)
{
    const Message quoted = placeMine(kPeerChat, u"the plan"_s);
    m_chat->armReply(quoted.id());
    m_composer->setViewOnce(true);
    m_composer->setNextLifetimeSec(10);
    m_composer->setText(u"  agreed "_s);
    m_composer->send();
    VELKANI_WAIT_EQ(textsFor(m_peer.id).size(), size_t(1));
    const Json sent = textsFor(m_peer.id).front();
    EXPECT_EQ(sent["text"], "agreed");
    EXPECT_EQ(sent["vo"], true);
    EXPECT_EQ(sent["ttl"], 10);
    EXPECT_EQ(sent["reply"], "the plan");
    EXPECT_EQ(sent["rw"], quoted.wireId()->toStdString());
    EXPECT_EQ(m_composer->text(), QString());
    EXPECT_FALSE(m_composer->viewOnce());
    EXPECT_EQ(m_composer->nextLifetimeSec(), 0);
    EXPECT_TRUE(m_chat->replyToId().isEmpty());
    // Typing went off before the text went.
    VELKANI_WAIT_EQ(typingSinceStart(), (QStringList { u"start"_s, u"stop"_s }));

    // The next send carries none of them and the chat's own timer applies.
    m_composer->setText(u"plain"_s);
    m_composer->send();
    VELKANI_WAIT_EQ(textsFor(m_peer.id).size(), size_t(2));
    const Json next = textsFor(m_peer.id).back();
    for (const char* key : { "vo", "ttl", "reply", "rw" })
        EXPECT_FALSE(next.contains(key)) << key;
}

} // namespace
} // namespace velkani::test
