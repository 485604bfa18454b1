// The official account's answers on this device: typing from 650 ms, the
// built-in assistant's answer as a read "oa" message at 1,800 ms, the unread
// rule for the open chat, and the card of a link to the maker's web site.
#include "app/net/transport/deployment.h"
#include "app/state/contacts/official_chat.h"
#include "app/state/send/send_family.h"
#include "tests/state/send/cards_fixture.h"

using namespace velkani;
using namespace velkani::test;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// The maker's web site as the build names one: an https origin. Set before
// the test main gives the loopback default.
const bool kWebOriginSet = qputenv("VELKANI_WEB_ORIGIN", "https://velkani.test");

// Drives the official account's answer by the clock: _assistantReply() starts the delays,
// guideCard() stands in for the card fetch, and the answer is then read from the chat, the store
// and the log. m_asked records the links requested and m_holdCards keeps a card from coming, so a
// test can tell a card that was not asked for from one that did not arrive.
class OfficialAssistantTest : public CardsTest {
protected:
    void SetUp() override
    {
        CardsTest::SetUp();
        // qputenv() reports whether it worked. Checking that here makes a failure show up as such
        // and not as a wrong guide address in a later test.
        ASSERT_TRUE(kWebOriginSet);
        // The official chat may not be there yet when the base setup returns, and official() needs
        // it.
        VELKANI_WAIT_TRUE(hasChat(OfficialChat::kContactId));
        m_state->linkPreviewFetch = [this](QUrl url) { return guideCard(std::move(url)); };
    }

    bool hasChat(const QString& contactId)
    {
        const QList<Conversation>& chats = m_state->conversations();
        return std::any_of(
            chats.begin(), chats.end(), [&](const Conversation& c) { return c.contact().id() == contactId; });
    }
    Conversation& official() { return chat(OfficialChat::kContactId); }
    std::vector<Message> answers()
    {
        std::vector<Message> found;
        for (const Message& m : official().messages()) {
            // The id prefix separates the assistant's answers from the other messages in this
            // chat, such as the user's own question.
            if (m.id().startsWith(u"oa"))
                found.push_back(m);
        }
        return found;
    }
    int storedUnread()
    {
        for (const Conversation& c : await(m_state->messageStore().loadConversations(false))) {
            if (c.contact().id() == OfficialChat::kContactId)
                return c.unread();
        }
        // Differs from a stored count of 0, so a missing chat cannot pass for one with nothing
        // unread.
        return -1;
    }
    static QString guideUrl() { return Deployment::current().webOrigin + u"/userguide.html"_s; }

    // Answers a card for every link asked for, or never while held.
    QCoro::Task<std::optional<LinkPreview>> guideCard(QUrl url)
    {
        // Noted before the hold, so a test can see that a card was asked for even when it will not
        // come.
        m_asked.append(url.toString());
        if (m_holdCards) {
            // Nothing completes this, so the coroutine stays suspended at the wait and the caller
            // has to give up by its own time limit.
            const Completion never;
            co_await never.wait();
        }
        std::optional<LinkPreview> card = LinkPreview(url.toString(), url.host(), u"User guide"_s, QString());
        co_return card;
    }

    QStringList m_asked;
    bool m_holdCards = false;
};

TEST_F(OfficialAssistantTest, the_account_types_from_650_ms_and_answers_read_at_1800_ms)
{
    const QString question = u"hello there"_s;
    const int unread = official().unread();
    // Called directly and not through sendMessage(), so the delays count from this line.
    m_state->send()._assistantReply(official(), question);

    // The steps add up to 649 + 1 + 1,149 + 1 = 1,800 ms, with a check 1 ms before each change and
    // another one at it.
    clock().advance(649ms);
    EXPECT_FALSE(official().typing());
    clock().advance(1ms);
    EXPECT_TRUE(official().typing());
    clock().advance(1149ms);
    drainEvents();
    EXPECT_TRUE(answers().empty());
    EXPECT_TRUE(official().typing());
    clock().advance(1ms);
    VELKANI_WAIT_EQ(answers().size(), 1u);

    const Message answer = answers().front();
    EXPECT_FALSE(answer.mine());
    EXPECT_EQ(answer.status(), MessageStatus::read);
    // The answer bears the time at which it appears and not the time of the question.
    EXPECT_EQ(answer.t(), m_clock.nowMs());
    EXPECT_FALSE(answer.linkPreview());
    EXPECT_FALSE(official().typing());
    EXPECT_EQ(official().unread(), unread + 1);
    VELKANI_WAIT_EQ(storedUnread(), unread + 1);
    // The store is polled until the message is there, which makes the dereference on the next line
    // valid.
    VELKANI_WAIT_TRUE(storedMessage(OfficialChat::kContactId, answer.id()).has_value());
    EXPECT_EQ(storedMessage(OfficialChat::kContactId, answer.id())->text(), answer.text());

    // The variable hides the fixture's method of the same name from its own initializer on, so the
    // call needs this->.
    const Json logged = Json::parse(this->logged(u"assistant"_s, u"answer").at(0));
    EXPECT_EQ(logged["hit"], "hello");
    EXPECT_EQ(logged["answered"], VelkaniAssistant::answeredCount());
    EXPECT_EQ(logged["missed"], VelkaniAssistant::missedCount());
    EXPECT_EQ(answer.text(), VelkaniAssistant::answer(question).text);
    EXPECT_TRUE(m_asked.isEmpty()); // that answer names no link
}

TEST_F(OfficialAssistantTest, a_question_sent_while_its_chat_is_open_is_answered_without_unread)
{
    // Opened before the question is sent, as the rule under test depends on the chat being open
    // when the answer lands.
    m_state->setOpenChatId(OfficialChat::kContactId);
    const int unread = official().unread();
    // This takes the full road: sending a text to the official account must start the reply by
    // itself.
    m_state->send().sendMessage(official(), u"where is the user guide?"_s);
    const QList<Message>& messages = official().messages();
    ASSERT_TRUE(std::any_of(messages.begin(), messages.end(), [](const Message& m) { return m.mine(); }));
    clock().advance(OfficialAssistant::kTypingAfter);
    EXPECT_TRUE(official().typing());
    // The typing delay has already passed, so what is left is the difference: 1,800 - 650 = 1,150
    // ms.
    clock().advance(OfficialAssistant::kAnswerAfter - OfficialAssistant::kTypingAfter);
    VELKANI_WAIT_EQ(answers().size(), 1u);
    EXPECT_EQ(official().unread(), unread);
    // Drained first, so that a wrong unread count still on its way to the store would be seen.
    drainEvents();
    EXPECT_EQ(storedUnread(), unread);
}

TEST_F(OfficialAssistantTest, the_answer_carries_the_card_of_its_guide_link_and_goes_without_after_4_s)
{
    m_state->send()._assistantReply(official(), u"where is the user guide?"_s);
    clock().advance(OfficialAssistant::kAnswerAfter);
    VELKANI_WAIT_EQ(answers().size(), 1u);
    EXPECT_EQ(m_asked, QStringList { guideUrl() });
    ASSERT_TRUE(answers()[0].linkPreview());
    EXPECT_EQ(answers()[0].linkPreview()->url(), guideUrl());
    // The card of an answer is logged with "ok" alone, without the other fields a sent text's card
    // has.
    EXPECT_EQ(logged(u"ui"_s, u"link_card"), std::vector<std::string> { R"({"ok":true})" });

    // A card that does not come within 4 s: the answer goes without it.
    m_holdCards = true;
    m_state->send()._assistantReply(official(), u"where is the user guide?"_s);
    clock().advance(OfficialAssistant::kAnswerAfter);
    // The request must have been made before the clock moves on, because the 4 s for the card
    // begin after the 1,800 ms. Typing goes on during this extra wait.
    VELKANI_WAIT_EQ(m_asked.size(), 2);
    EXPECT_TRUE(official().typing());
    clock().advance(3999ms);
    drainEvents();
    EXPECT_EQ(answers().size(), 1u);
    clock().advance(1ms);
    // 3,999 ms and 1 ms make the full 4 s. The answer then appears by itself, with typing ended
    // and the missing card logged as a failure.
    VELKANI_WAIT_EQ(answers().size(), 2u);
    EXPECT_FALSE(answers()[1].linkPreview());
    EXPECT_FALSE(official().typing());
    EXPECT_EQ(logged(u"ui"_s, u"link_card").back(), R"({"ok":false})");
}

TEST_F(OfficialAssistantTest, no_card_is_fetched_in_the_decoy_session)
{
    m_state->update([](AppStateValues& v) { v.duressActive = true; });
    m_state->send()._assistantReply(official(), u"where is the user guide?"_s);
    clock().advance(OfficialAssistant::kAnswerAfter);
    // The answer comes without the clock moving past 1,800 ms, so no time is spent waiting for a
    // card. The empty m_asked shows that the fetcher was not called, though the same question asks
    // for the guide's card in a normal session.
    VELKANI_WAIT_EQ(answers().size(), 1u);
    EXPECT_FALSE(answers()[0].linkPreview());
    EXPECT_TRUE(m_asked.isEmpty());
}

} // namespace
