// The relay killed hard and started again on its data folder, under two
// installations onboarded at it: the velkani-relay program as a child
// process (child_relay.h). Texts it took and held for a stopped B reach B
// once each when B returns, and A's copies turn delivered; with both
// running, the live channels find the restarted relay by themselves, and
// texts sent while it was down or just after it came back arrive once.

#include "app/crypto/pq/native_pq_library.h"
#include "tests/e2e/child_relay.h"
#include "tests/e2e/installations_fixture.h"
#include "tests/support/built_files.h"

#include <algorithm>
#include <map>
#include <tuple>

using namespace Qt::StringLiterals;

namespace velkani::test {

namespace {

class RelayRestartTest : public InstallationsTest {
protected:
    void SetUp() override
    {
        // The peers' post-quantum keys need the real library.
        qputenv(kPqLibraryEnv, velkani::test::pqLibrary());
        ASSERT_TRUE(m_relay.start()) << "the relay program did not start";
        startInstallations(2);
    }

    std::unique_ptr<Installation> newInstallation() override
    {
        return std::make_unique<Installation>(m_relay.deployment());
    }
    size_t heldFor(const QString& account) override { return m_relay.heldFor(account); }

    PeerProcess& a() { return peer(0); }
    PeerProcess& b() { return peer(1); }

    static Json send(PeerProcess& from, const QString& to, const QString& text)
    {
        return from.ask(Json { { "op", "send" }, { "to", to.toStdString() }, { "text", text.toStdString() } });
    }

    // The status of each of `from`'s copies of `texts` to `to`, in order;
    // "copies: n" for a text stored other than once.
    static std::vector<std::string> statuses(PeerProcess& from, const QString& to, const QStringList& texts)
    {
        std::vector<std::string> out;
        for (const QString& text : texts) {
            const std::vector<Json> mine = storedWithText(from, to, text);
            out.push_back(
                mine.size() == 1 ? mine.front().value("status", "") : "copies: " + std::to_string(mine.size()));
        }
        return out;
    }

    // What `at` stored of `from`'s messages: each wire id with the texts of
    // the rows that hold it.
    static std::map<std::string, std::vector<std::string>> receivedFrom(PeerProcess& at, const QString& from)
    {
        std::map<std::string, std::vector<std::string>> out;
        for (const Json& m : stored(at, from)) {
            if (!m.value("mine", true))
                out[m["wireId"].is_string() ? m["wireId"].get<std::string>() : "none"].push_back(m.value("text", ""));
        }
        return out;
    }

    // Waits until `at` holds every one of `sent` (wire id to text) and the
    // relay keeps nothing more for it; then each is stored exactly once,
    // and nothing else came.
    testing::AssertionResult receivedOnce(
        PeerProcess& at, const QString& atAccount, const QString& from, const std::map<std::string, std::string>& sent)
    {
        const auto all = [&] {
            const auto received = receivedFrom(at, from);
            return std::all_of(sent.begin(), sent.end(), [&](const auto& s) { return received.contains(s.first); })
                && heldFor(atAccount) == 0;
        };
        const bool arrived = eventually(all);
        std::map<std::string, std::vector<std::string>> expected;
        for (const auto& [wireId, text] : sent)
            expected[wireId] = { text };
        const auto received = receivedFrom(at, from);
        if (arrived && received == expected)
            return testing::AssertionSuccess();
        return testing::AssertionFailure()
            << "sent " << testing::PrintToString(expected) << ", stored " << testing::PrintToString(received)
            << ", the relay holds " << heldFor(atAccount);
    }

    ChildRelay m_relay;
};

TEST_F(RelayRestartTest, texts_held_for_a_stopped_b_survive_a_kill_9_of_the_relay_and_reach_b_once_each)
{
    b().quit();
    ASSERT_FALSE(b().running());
    QStringList texts;
    std::map<std::string, std::string> sent;
    for (int i = 0; i < 4; ++i) {
        texts.append(uniqueText());
        const Json answer = send(a(), account(1), texts.back());
        ASSERT_TRUE(answer.value("wireId", Json()).is_string()) << answer.dump();
        sent[answer["wireId"].get<std::string>()] = texts.back().toStdString();
    }
    const std::vector<std::string> allSent(texts.size(), "sent");
    // The relay answered for every one, so its file holds them for B.
    ASSERT_TRUE(eventually([&] { return statuses(a(), account(1), texts) == allSent; }))
        << testing::PrintToString(statuses(a(), account(1), texts));
    ASSERT_GE(heldFor(account(1)), sent.size());

    m_relay.killHard();
    ASSERT_FALSE(m_relay.running());
    ASSERT_TRUE(m_relay.start()) << "the relay program did not start again";
    EXPECT_GE(heldFor(account(1)), sent.size()) << "the kill lost items the relay had taken";
    ASSERT_EQ(b().start(), ready());
    ASSERT_EQ(onboard(b()).account, account(1));
    EXPECT_TRUE(receivedOnce(b(), account(1), account(0), sent));
    // B's receipts reach A only over A's own channel, back on the restarted relay.
    const std::vector<std::string> allDelivered(texts.size(), "delivered");
    EXPECT_TRUE(eventually([&] { return statuses(a(), account(1), texts) == allDelivered; }))
        << testing::PrintToString(statuses(a(), account(1), texts));
    // Delivered means B acknowledged: nothing may come after it.
    EXPECT_TRUE(receivedOnce(b(), account(1), account(0), sent));
}

// Nothing asks either installation to connect: the requests only send and read.
TEST_F(RelayRestartTest, both_channels_rejoin_a_restarted_relay_by_themselves_and_texts_each_way_arrive_once)
{
    const qsizetype joinsA = loggedCount(a(), u"[relay] channel_joined"_s);
    const qsizetype joinsB = loggedCount(b(), u"[relay] channel_joined"_s);
    std::map<std::string, std::string> toB;
    std::map<std::string, std::string> toA;
    QStringList textsToB;
    QStringList textsToA;
    const auto sendEachWay = [&] {
        for (auto [from, to, texts, sent] :
            { std::tuple(&a(), account(1), &textsToB, &toB), std::tuple(&b(), account(0), &textsToA, &toA) }) {
            texts->append(uniqueText());
            const Json answer = send(*from, to, texts->back());
            ASSERT_TRUE(answer.value("wireId", Json()).is_string()) << answer.dump();
            (*sent)[answer["wireId"].get<std::string>()] = texts->back().toStdString();
        }
    };
    m_relay.killHard();
    ASSERT_FALSE(m_relay.running());
    // One text each way while the relay is down, one just after it is back.
    ASSERT_NO_FATAL_FAILURE(sendEachWay());
    ASSERT_TRUE(m_relay.start()) << "the relay program did not start again";
    ASSERT_NO_FATAL_FAILURE(sendEachWay());
    EXPECT_TRUE(receivedOnce(b(), account(1), account(0), toB));
    EXPECT_TRUE(receivedOnce(a(), account(0), account(1), toA));
    EXPECT_GT(loggedCount(a(), u"[relay] channel_joined"_s), joinsA);
    EXPECT_GT(loggedCount(b(), u"[relay] channel_joined"_s), joinsB);
    const std::vector<std::string> bothDelivered(2, "delivered");
    EXPECT_TRUE(eventually([&] { return statuses(a(), account(1), textsToB) == bothDelivered; }))
        << testing::PrintToString(statuses(a(), account(1), textsToB));
    EXPECT_TRUE(eventually([&] { return statuses(b(), account(0), textsToA) == bothDelivered; }))
        << testing::PrintToString(statuses(b(), account(0), textsToA));
    EXPECT_TRUE(receivedOnce(b(), account(1), account(0), toB));
    EXPECT_TRUE(receivedOnce(a(), account(0), account(1), toA));
}

} // namespace

} // namespace velkani::test
