// Two installations end to end: two peer programs, each on its own HOME,
// data folder and private session bus with its keyring, onboard at the
// local relay of this process (over TLS, through the deployment variables),
// add each other and exchange texts. The relay's frames are watched as it
// handles them: A's text to B is held while A's store is read, and B is
// killed hard at the moment its item goes out or its acknowledgement comes
// in. B checks the franking stamp A's text carries, and a report of it to
// the relay's support board holds evidence the board verifies. A's text follows B's
// receipts (delivered, then read), B's typing shows
// at A, and a text sent while B is stopped reaches it when it returns. A
// device list that reaches B before A's session start opens as soon as that
// start does.

#include "app/state/inbound/typing_timers.h"
#include "tests/e2e/installations_fixture.h"
#include "tests/e2e/relay_frames.h"
#include "tests/support/wait.h"

#include <QRegularExpression>

#include <algorithm>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace velkani::test {

namespace {

// The relay serves the support board: the abuse key the stamps bind to and
// the reports that carry them.
const bool kBoardServed = (LocalRelay::serveBoard = true);

class TwoInstallationsTest : public InstallationsTest {
protected:
    void SetUp() override
    {
        startInstallations(2);
        if (HasFatalFailure() || IsSkipped())
            return;
        m_accountA = m_onboarded[0];
        m_accountB = m_onboarded[1];
    }

    PeerProcess& a() { return peer(0); }
    PeerProcess& b() { return peer(1); }

    Json send(const QString& text)
    {
        return a().ask(
            Json { { "op", "send" }, { "to", m_accountB.account.toStdString() }, { "text", text.toStdString() } });
    }

    // Waits until B stored the text and the relay keeps nothing more for B.
    testing::AssertionResult deliveredToB(const QString& text)
    {
        const auto heldForB = [&] { return relay().queue->pending(m_accountB.account, std::nullopt); };
        if (eventually([&] { return !storedWithText(b(), m_accountA.account, text).empty() && heldForB().empty(); }))
            return testing::AssertionSuccess();
        testing::AssertionResult failure = testing::AssertionFailure();
        failure << "B stored " << storedWithText(b(), m_accountA.account, text).size() << " copies; the relay holds:";
        for (const relay::QueuedItem& item : heldForB())
            failure << ' ' << item.payload.dump().substr(0, 160);
        return failure;
    }

    // B's one stored copy of A's text, with A's wire id; checks it is the only one.
    void expectStoredOnceAtB(const QString& text, const Json& wireId)
    {
        const std::vector<Json> copies = storedWithText(b(), m_accountA.account, text);
        ASSERT_EQ(copies.size(), 1u);
        const Json& m = copies.front();
        EXPECT_TRUE(QRegularExpression(u"^in[0-9]+$"_s).match(qstr(m.value("id", ""))).hasMatch()) << m.dump();
        EXPECT_EQ(m["mine"], false);
        EXPECT_EQ(m["wireId"], wireId);
        EXPECT_TRUE(wireId.is_string());
    }

    // A's copy of its text as A's store holds it; "copies: n" unless one.
    std::string storedStatusAtA(const QString& text)
    {
        const std::vector<Json> mine = storedWithText(a(), m_accountB.account, text);
        return mine.size() == 1 ? mine.front().value("status", "") : "copies: " + std::to_string(mine.size());
    }

    // The status of A's loaded message of that wire id; empty when not loaded.
    std::string loadedStatusAtA(const Json& wireId)
    {
        for (const Json& m : ask(a(), "conversation", chatWith(m_accountB.account)).value("messages", Json::array())) {
            if (m["wireId"] == wireId)
                return m.value("status", "");
        }
        return {};
    }

    bool typingAtA() { return ask(a(), "conversation", chatWith(m_accountB.account)).value("typing", false); }
    Json typingOfB(bool on) { return ask(b(), "typing", chatWith(m_accountA.account), Json { { "on", on } }); }

    Onboarded m_accountA;
    Onboarded m_accountB;
};

TEST_F(TwoInstallationsTest, both_onboard_at_the_relay_and_hold_an_empty_conversation_with_each_other)
{
    EXPECT_NE(m_accountA.account, m_accountB.account);
    EXPECT_TRUE(relay().db->accountExists(m_accountA.account));
    EXPECT_TRUE(relay().db->accountExists(m_accountB.account));
    EXPECT_EQ(stored(a(), m_accountB.account), Json::array());
    EXPECT_EQ(stored(b(), m_accountA.account), Json::array());
}

TEST_F(TwoInstallationsTest, a_text_is_stored_once_by_b_and_turns_sent_only_after_the_relay_answered)
{
    const QString text = uniqueText();
    // While the relay holds A's text to B unanswered, A's copy is read.
    std::vector<std::string> whileHeld;
    const RelayFrameWatch hold(*relay().server, [&](const RelayFrame& frame) {
        if (!frame.incoming || !frame.sendsMessageTo(m_accountB.account))
            return;
        whileHeld.push_back(storedStatusAtA(text));
    });
    const Json sent = send(text);
    ASSERT_FALSE(sent.contains("error")) << sent.dump();
    ASSERT_TRUE(deliveredToB(text));
    ASSERT_FALSE(whileHeld.empty()) << "no text of A's to B reached the relay";
    for (const std::string& status : whileHeld)
        EXPECT_EQ(status, "sending");
    EXPECT_TRUE(eventually(
        [&] {
            const std::vector<Json> mine = storedWithText(a(), m_accountB.account, text);
            return mine.size() == 1 && mine.front().value("status", "") != "sending";
        },
        kDeliveryWait))
        << "A's copy never turned sent";
    expectStoredOnceAtB(text, sent["wireId"]);
    // The text went out under A's franking stamp, and its tag held at B.
    EXPECT_EQ(loggedCount(b(), u"[security] frank_ok"_s), 1);
    EXPECT_EQ(loggedCount(b(), u"[security] frank_bad"_s), 0);
    for (const auto* log : { &relay().server->log(), &relay().directory->log() }) {
        for (const Json& line : *log)
            EXPECT_FALSE(QString::fromStdString(line.dump()).contains(text)) << line.dump();
    }
}

TEST_F(TwoInstallationsTest, a_report_of_a_received_text_carries_evidence_the_board_verifies)
{
    const QString text = uniqueText();
    const Json sent = send(text);
    ASSERT_FALSE(sent.contains("error")) << sent.dump();
    ASSERT_TRUE(deliveredToB(text));

    const Json answer = ask(b(), "report", chatWith(m_accountA.account));
    ASSERT_FALSE(answer.contains("error")) << answer.dump();
    EXPECT_EQ(answer["kept"], true);
    EXPECT_EQ(answer["verified"], 1);
    ASSERT_FALSE(relay().board->kept().empty());
    const relay::KeptReport& kept = relay().board->kept().back();
    EXPECT_EQ(kept.about, m_accountA.account);
    EXPECT_EQ(kept.reporter, m_accountB.account);
    EXPECT_EQ(kept.evidence, 1);
    EXPECT_EQ(kept.verified, 1);
    // The evidence is the text as A stamped it, bound to A and B.
    const Json& item = kept.evidenceItems.at(0);
    EXPECT_EQ(item["wire"], sent["wireId"]);
    EXPECT_TRUE(item.contains("b") && item.contains("s")) << item.dump();
    EXPECT_TRUE(qstr(item.value("p", "")).contains(text));
}

// The kill comes from the relay's own handling of the frame: at "message:new"
// the item has not reached B; at B's "message:ack" the relay has not yet
// forgotten it, and B's row must already be on disk.
TEST_F(TwoInstallationsTest, b_killed_at_its_delivery_or_its_acknowledgement_stores_the_text_exactly_once)
{
    const struct {
        const char* name;
        bool atAck;
    } cases[] = { { "killed as the item goes out", false }, { "killed as its ack comes in", true } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString text = uniqueText();
        const QString queueOfB = u"queue:"_s + m_accountB.account;
        std::optional<std::string> itemId;
        bool killed = false;
        const RelayFrameWatch killer(*relay().server, [&](const RelayFrame& frame) {
            if (killed || frame.topic() != queueOfB)
                return;
            const bool textOut
                = !frame.incoming && frame.event() == "message:new" && frame.payload().value("wake", "") == "msg";
            if (textOut && !itemId)
                itemId = frame.payload().value("id", "");
            const bool acked = frame.incoming && frame.event() == "message:ack" && itemId
                && frame.payload().value("id", "") == *itemId;
            const bool hit = c.atAck ? acked : textOut;
            if (hit) {
                killed = true;
                b().killHard();
            }
        });
        const Json sent = send(text);
        ASSERT_FALSE(sent.contains("error")) << sent.dump();
        VELKANI_WAIT_TRUE_FOR(killed, 60000);
        ASSERT_EQ(b().start(), ready());
        ASSERT_EQ(onboard(b()).account, m_accountB.account);
        ASSERT_TRUE(deliveredToB(text));
        expectStoredOnceAtB(text, sent["wireId"]);
    }
}

TEST_F(TwoInstallationsTest, a_text_turns_delivered_as_b_gets_it_and_read_once_b_reads_it)
{
    const QString text = uniqueText();
    const Json sent = send(text);
    ASSERT_FALSE(sent.contains("error")) << sent.dump();
    ASSERT_TRUE(deliveredToB(text));
    // Every status A's store showed on the way, in order.
    std::vector<std::string> seen;
    const auto reaches = [&](const std::string& status) {
        return eventually([&] {
            const std::string now = storedStatusAtA(text);
            if (seen.empty() || seen.back() != now)
                seen.push_back(now);
            return now == status && loadedStatusAtA(sent["wireId"]) == status;
        });
    };
    EXPECT_TRUE(reaches("delivered")) << "A's copy is " << storedStatusAtA(text);
    ASSERT_EQ(ask(b(), "read", chatWith(m_accountA.account)), ok());
    EXPECT_TRUE(reaches("read")) << "A's copy is " << storedStatusAtA(text);
    const std::vector<std::string> order { "sending", "sent", "delivered", "read" };
    std::vector<std::ptrdiff_t> ranks;
    for (const std::string& status : seen)
        ranks.push_back(std::find(order.begin(), order.end(), status) - order.begin());
    EXPECT_TRUE(std::is_sorted(ranks.begin(), ranks.end()) && ranks.back() < std::ptrdiff_t(order.size()))
        << testing::PrintToString(seen);
}

// Until B has sent A a text it has not learned how to seal to A: its typing
// goes as the relay's "typing" frame, which A clears only when told. After
// that it goes sealed, and A's own timer also clears an "on" left standing.
// The adds exchanged the sealing keys, so typing travels sealed from the
// start; the relay's own typing frame is for peers that cannot seal yet.
TEST_F(TwoInstallationsTest, typing_of_b_shows_at_a_sealed_and_clears_by_a_s_timeout_or_when_turned_off)
{
    int relayTyping = 0;
    const RelayFrameWatch watch(*relay().server, [&](const RelayFrame& frame) {
        if (frame.incoming && frame.event() == "typing")
            ++relayTyping;
    });
    // Left on, it clears at A after A's timeout.
    ASSERT_EQ(typingOfB(true), ok());
    ASSERT_TRUE(eventually([&] { return typingAtA(); }));
    EXPECT_TRUE(eventually([&] { return !typingAtA(); }));
    // By now B's next "on" is past its throttle. Turned off, it clears before
    // A's timeout could have cleared it.
    ASSERT_EQ(typingOfB(true), ok());
    ASSERT_TRUE(eventually([&] { return typingAtA(); }));
    ASSERT_EQ(typingOfB(false), ok());
    EXPECT_TRUE(eventually([&] { return !typingAtA(); }, TypingTimers::kTimeout - 1s));
    EXPECT_EQ(relayTyping, 0);
}

TEST_F(TwoInstallationsTest, a_text_sent_while_b_is_stopped_reaches_b_once_when_it_returns_and_turns_delivered)
{
    b().quit();
    ASSERT_FALSE(b().running());
    const QString text = uniqueText();
    const Json sent = send(text);
    ASSERT_FALSE(sent.contains("error")) << sent.dump();
    // The relay took it and holds it for B.
    EXPECT_TRUE(eventually([&] { return storedStatusAtA(text) == "sent"; })) << storedStatusAtA(text);
    EXPECT_FALSE(relay().queue->pending(m_accountB.account, std::nullopt).empty());
    ASSERT_EQ(b().start(), ready());
    ASSERT_EQ(onboard(b()).account, m_accountB.account);
    ASSERT_TRUE(deliveredToB(text));
    expectStoredOnceAtB(text, sent["wireId"]);
    EXPECT_TRUE(eventually([&] { return storedStatusAtA(text) == "delivered"; })) << storedStatusAtA(text);
}

// Two installations not yet added to each other: the adds are staged at the
// relay by each test.
class StagedAddsTest : public InstallationsTest {
protected:
    void SetUp() override { startInstallations(2, false); }

    static bool sendsTo(const RelayFrame& frame, const QString& account)
    {
        const Json items = frame.sentItems();
        return std::any_of(items.begin(), items.end(),
            [&](const Json& item) { return item.is_object() && item.value("to", "") == account.toStdString(); });
    }
};

// Two installations that add each other at the same moment: B adds A while
// A's first item to B waits at the relay, so each side has started its own
// session before the other's start reaches it.
using CrossingAddsTest = StagedAddsTest;

TEST_F(CrossingAddsTest, crossing_first_sessions_converge_and_the_first_texts_arrive_at_once)
{
    if (HasFatalFailure() || IsSkipped())
        return;
    bool crossed = false;
    Json addedAtB;
    {
        const RelayFrameWatch cross(*relay().server, [&](const RelayFrame& frame) {
            if (crossed || !frame.incoming || !sendsTo(frame, account(1)))
                return;
            crossed = true;
            addedAtB = peer(1).ask(Json { { "op", "add" }, { "invite", m_onboarded[0].invite.toStdString() } });
        });
        ASSERT_EQ(peer(0).ask(Json { { "op", "add" }, { "invite", m_onboarded[1].invite.toStdString() } }), ok());
        ASSERT_TRUE(eventually([&] { return crossed; })) << "A's add sent B nothing";
    }
    ASSERT_EQ(addedAtB, ok());
    // Both settle on one session: one side kept its own start, and nothing
    // waits at the relay for a repair.
    ASSERT_TRUE(eventually([&] { return heldFor(account(0)) == 0 && heldFor(account(1)) == 0; }, 15s));
    EXPECT_EQ(
        loggedCount(peer(0), u"[crypto] crossed_start_kept"_s) + loggedCount(peer(1), u"[crypto] crossed_start_kept"_s),
        1);

    // Well inside the outbox's 45 s resend: each text goes on its first try.
    const QString toB = uniqueText();
    const QString toA = uniqueText();
    const auto sendText = [](PeerProcess& from, const QString& to, const QString& text) {
        return from.ask(Json { { "op", "send" }, { "to", to.toStdString() }, { "text", text.toStdString() } });
    };
    ASSERT_FALSE(sendText(peer(0), account(1), toB).contains("error"));
    ASSERT_FALSE(sendText(peer(1), account(0), toA).contains("error"));
    EXPECT_TRUE(eventually([&] { return storedWithText(peer(1), account(0), toB).size() == 1; }, 15s))
        << "B never got A's first text";
    EXPECT_TRUE(eventually([&] { return storedWithText(peer(0), account(1), toA).size() == 1; }, 15s))
        << "A never got B's first text";
}

// A new contact's first item starts the session. It goes in the clear over
// the adder's account socket while the contact's sealing keys are not known
// yet, and the device list after it sealed over the lane, another socket:
// under load the relay can take the second first. Here A adds B while B is
// stopped, and the relay's queue for B is turned around before B returns,
// so B gets A's start last.
using OvertakenStartTest = StagedAddsTest;

TEST_F(OvertakenStartTest, an_item_that_overtook_its_session_start_opens_once_the_start_does_without_a_new_join)
{
    if (HasFatalFailure() || IsSkipped())
        return;
    peer(1).quit();
    ASSERT_EQ(peer(0).ask(Json { { "op", "add" }, { "invite", m_onboarded[1].invite.toStdString() } }), ok());
    ASSERT_TRUE(eventually([&] {
        return loggedCount(peer(0), u"[device] devlist_sent"_s) > 0 && heldFor(account(1)) >= 2;
    })) << "A's start and device list never reached the relay";
    const std::vector<relay::QueuedItem> items = relay().queue->pending(account(1), std::nullopt);
    for (const relay::QueuedItem& item : items)
        ASSERT_TRUE(relay().queue->acknowledge(account(1), item.id));
    for (auto item = items.rbegin(); item != items.rend(); ++item)
        relay().queue->enqueue(account(1), item->device, item->payload);

    ASSERT_EQ(peer(1).start(), ready());
    ASSERT_EQ(onboard(peer(1)).account, account(1));
    ASSERT_TRUE(eventually([&] { return loggedCount(peer(1), u"[relay] channel_joined"_s) > 0; }));
    const qsizetype joinsOfB = loggedCount(peer(1), u"[relay] channel_joined"_s);
    // Well before any rejoin would hand a left item out again.
    EXPECT_TRUE(eventually([&] { return heldFor(account(1)) == 0; }, 15s)) << deviceListReport(0, 1, 0);
    EXPECT_GT(loggedCount(peer(1), u"[error] decrypt_fail"_s), 0) << "nothing overtook A's start";
    EXPECT_EQ(loggedCount(peer(1), u"[relay] channel_joined"_s), joinsOfB);
    EXPECT_EQ(loggedCount(peer(1), u"[error] poison_dropped"_s), 0);

    // B adds A back, as the set-up does, and the session A started carries
    // A's next text at once.
    ASSERT_EQ(peer(1).ask(Json { { "op", "add" }, { "invite", m_onboarded[0].invite.toStdString() } }), ok());
    const QString text = uniqueText();
    ASSERT_FALSE(peer(0)
                     .ask(Json { { "op", "send" }, { "to", account(1).toStdString() }, { "text", text.toStdString() } })
                     .contains("error"));
    EXPECT_TRUE(eventually([&] { return storedWithText(peer(1), account(0), text).size() == 1; }, 15s));
}

} // namespace

} // namespace velkani::test
