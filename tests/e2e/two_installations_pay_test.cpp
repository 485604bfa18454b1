// A payment request between two installations over the local relay: A asks
// B for money, B's card offers to pay, B marks it paid from the card, and
// the mark reaches A, whose own card turns to paid, in its loaded chat and
// in its store; a second mark from B sends nothing more.

#include "tests/e2e/installations_fixture.h"

using namespace Qt::StringLiterals;

namespace velkani::test {

namespace {

class TwoInstallationsPayTest : public InstallationsTest {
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

    // The pay card of the request with `wireId` in `peer`'s chat with `with`; null while none.
    static Json card(PeerProcess& peer, const QString& with, const std::string& wireId)
    {
        for (const Json& row : ask(peer, "pays", chatWith(with)).value("pays", Json::array()))
            if (row.value("wireId", "") == wireId)
                return row;
        return nullptr;
    }

    Onboarded m_accountA;
    Onboarded m_accountB;
};

TEST_F(TwoInstallationsPayTest, mark_as_paid_at_the_payer_shows_paid_at_the_requester)
{
    const Json sent = ask(a(), "requestPay", chatWith(m_accountB.account),
        Json { { "vpa", "ada@bank" }, { "am", "250" }, { "note", "rent & food" } });
    ASSERT_TRUE(sent.contains("wireId")) << sent.dump();
    const std::string wire = sent["wireId"];

    ASSERT_TRUE(eventually([&] { return !card(b(), m_accountA.account, wire).is_null(); }))
        << "the request never reached B";
    const Json atB = card(b(), m_accountA.account, wire);
    EXPECT_FALSE(atB["mine"]);
    EXPECT_FALSE(atB["paid"]);
    EXPECT_EQ(atB["amount"], "250");
    EXPECT_EQ(atB["note"], "rent & food");
    EXPECT_EQ(atB["vpa"], "ada@bank");
    const Json atA = card(a(), m_accountB.account, wire);
    EXPECT_TRUE(atA["mine"]);
    EXPECT_FALSE(atA["paid"]);

    ASSERT_EQ(ask(b(), "markPaid", chatWith(m_accountA.account), Json { { "wireId", wire } }), ok());
    EXPECT_TRUE(card(b(), m_accountA.account, wire).value("paid", false)) << "the payer's card turns at once";
    ASSERT_TRUE(eventually([&] { return card(a(), m_accountB.account, wire).value("paid", false); }))
        << card(a(), m_accountB.account, wire).dump();

    // A keeps the mark: its stored copy of the request is paid too.
    ASSERT_TRUE(eventually([&] {
        for (const Json& row : stored(a(), m_accountB.account))
            if (row.value("wireId", "") == wire)
                return Json::parse(row.value("text", "{}"), nullptr, false).value("paid", false);
        return false;
    })) << stored(a(), m_accountB.account).dump();

    // Marked once: the card's mark does nothing on a paid request.
    ASSERT_EQ(ask(b(), "markPaid", chatWith(m_accountA.account), Json { { "wireId", wire } }), ok());
    EXPECT_EQ(loggedCount(b(), u"mark_paid_sent"_s), 1);
    EXPECT_EQ(loggedCount(a(), u"marked_paid"_s), 1);
}

} // namespace
} // namespace velkani::test
