// Two installations end to end: two peer programs, each on its own HOME,
// data folder and private session bus with its keyring, onboard at the
// local relay of this process (over TLS, through the deployment variables),
// add each other and exchange texts. The relay's frames are watched as it
// handles them: A's text to B is held while A's store is read, and B is
// killed hard at the moment its item goes out or its acknowledgement comes
// in.

#include "app/data/cipher_library.h"
#include "tests/e2e/installation.h"
#include "tests/e2e/relay_frames.h"
#include "tests/state/relay_fixture.h"
#include "tests/support/prerequisite.h"
#include "tests/support/wait.h"

#include <QRegularExpression>
#include <QUuid>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace velkani::test {

namespace {

constexpr auto kDeliveryWait = 60s;

struct Onboarded {
    QString account;
    QString invite;
};

class TwoInstallationsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        qputenv(kDbCipherLibraryEnv, E2E_DBCIPHER_LIBRARY);
        m_a = std::make_unique<Installation>();
        m_b = std::make_unique<Installation>();
        if (!m_a->missing().isEmpty())
            VELKANI_SKIP_OR_FAIL(m_a->missing().toStdString());
        if (!m_b->missing().isEmpty())
            VELKANI_SKIP_OR_FAIL(m_b->missing().toStdString());
        ASSERT_EQ(a().start(), ready());
        ASSERT_EQ(b().start(), ready());
        m_accountA = onboard(a());
        m_accountB = onboard(b());
        ASSERT_FALSE(m_accountA.account.isEmpty());
        ASSERT_FALSE(m_accountB.account.isEmpty());
        ASSERT_EQ(a().ask(Json { { "op", "add" }, { "invite", m_accountB.invite.toStdString() } }), ok());
        ASSERT_EQ(b().ask(Json { { "op", "add" }, { "invite", m_accountA.invite.toStdString() } }), ok());
    }

    void TearDown() override
    {
        for (Installation* installation : { m_a.get(), m_b.get() }) {
            if (installation && installation->peer().running())
                installation->peer().quit();
        }
    }

    PeerProcess& a() { return m_a->peer(); }
    PeerProcess& b() { return m_b->peer(); }
    static LocalRelay& relay() { return LocalRelay::get(); }
    static Json ok() { return Json { { "ok", true } }; }
    static Json ready() { return Json { { "event", "ready" } }; }

    static Onboarded onboard(PeerProcess& peer)
    {
        const Json answer = peer.ask(Json { { "op", "onboard" } });
        EXPECT_FALSE(answer.contains("error")) << answer.dump();
        return { qstr(answer.value("account", "")), qstr(answer.value("invite", "")) };
    }

    // The stored messages of `peer`'s conversation with `with`.
    static Json stored(PeerProcess& peer, const QString& with)
    {
        const Json answer = peer.ask(Json { { "op", "list" }, { "with", with.toStdString() } });
        EXPECT_TRUE(answer.contains("messages")) << answer.dump();
        return answer.value("messages", Json::array());
    }

    static std::vector<Json> storedWithText(PeerProcess& peer, const QString& with, const QString& text)
    {
        std::vector<Json> out;
        for (const Json& m : stored(peer, with)) {
            if (m.value("text", "") == text.toStdString())
                out.push_back(m);
        }
        return out;
    }

    // Asks again every 100 ms until `holds()`, at most `wait`.
    template <typename Predicate> static bool eventually(Predicate holds, std::chrono::milliseconds wait)
    {
        const auto deadline = std::chrono::steady_clock::now() + wait;
        while (!holds()) {
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
            waitUntil([] { return false; }, 100ms);
        }
        return true;
    }

    static QString uniqueText() { return u"e2e text "_s + QUuid::createUuid().toString(QUuid::WithoutBraces); }

    Json send(const QString& text)
    {
        return a().ask(
            Json { { "op", "send" }, { "to", m_accountB.account.toStdString() }, { "text", text.toStdString() } });
    }

    // Waits until B stored the text and the relay keeps nothing more for B.
    bool deliveredToB(const QString& text)
    {
        return eventually(
            [&] {
                return !storedWithText(b(), m_accountA.account, text).empty()
                    && relay().queue->pending(m_accountB.account, std::nullopt).empty();
            },
            kDeliveryWait);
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

    std::unique_ptr<Installation> m_a;
    std::unique_ptr<Installation> m_b;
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
        const std::vector<Json> mine = storedWithText(a(), m_accountB.account, text);
        whileHeld.push_back(
            mine.size() == 1 ? mine.front().value("status", "") : "copies: " + std::to_string(mine.size()));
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
    for (const auto* log : { &relay().server->log(), &relay().directory->log() }) {
        for (const Json& line : *log)
            EXPECT_FALSE(QString::fromStdString(line.dump()).contains(text)) << line.dump();
    }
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

} // namespace

} // namespace velkani::test
