// Discovery between two installations over the local relay's discovery
// interface: A makes its number findable; B, holding a chat with A and an
// address book that has A's number in another spelling, links that number to
// A's account. Nothing the relay was sent, logged or stored holds the number
// in any spelling or the message that is blind-signed for it.

#include "tests/e2e/installations_fixture.h"

#include <QFile>

using namespace Qt::StringLiterals;

namespace velkani::test {

namespace {

class TwoInstallationsDiscoveryTest : public InstallationsTest {
protected:
    void SetUp() override
    {
        relay().discovery->clear();
        relay().server->addHook([this](const relay::RelayRequest& r) -> std::optional<relay::HookAction> {
            if (r.path.startsWith(u"/api/discovery/"))
                m_sent.push_back(r.path.toUtf8() + '?' + r.query.toString().toUtf8() + ' ' + r.body);
            return std::nullopt;
        });
        startInstallations(2);
    }

    void TearDown() override
    {
        relay().server->clearHooks();
        InstallationsTest::TearDown();
    }

    std::vector<QByteArray> m_sent;
};

TEST_F(TwoInstallationsDiscoveryTest, b_links_a_number_from_its_book_to_a_without_the_relay_seeing_it)
{
    PeerProcess& a = peer(0);
    PeerProcess& b = peer(1);
    EXPECT_EQ(a.ask(Json { { "op", "findable" }, { "numbers", Json::array({ "+49 30 901820" }) } }), ok());
    const Json linked = b.ask(Json { { "op", "bookLink" },
        { "book", Json::array({ { { "name", "Anna" }, { "phones", Json::array({ "0049 (30) 90-18-20" }) } } }) } });
    ASSERT_TRUE(linked.contains("links")) << linked.dump();
    EXPECT_EQ(linked["links"], (Json { { "+4930901820", account(0).toStdString() } }));

    // Blinded messages, tokens and boxes only.
    ASSERT_FALSE(m_sent.empty());
    QByteArray logged;
    for (const Json& line : relay().server->log())
        logged += QByteArray::fromStdString(line.dump()) + '\n';
    QFile db(relay().folder->path() + u"/relay.db"_s);
    ASSERT_TRUE(db.open(QIODevice::ReadOnly));
    const QByteArray rows = db.readAll();
    for (const QByteArray& secret : { QByteArray("4930901820"), QByteArray("030901820"), QByteArray("30901820"),
             QByteArray("30 901820"), QByteArray("velkani-discovery-v1") }) {
        SCOPED_TRACE(secret.toStdString());
        for (const QByteArray& request : m_sent)
            EXPECT_FALSE(request.contains(secret)) << request.left(200).toStdString();
        EXPECT_FALSE(logged.contains(secret));
        EXPECT_FALSE(rows.contains(secret));
    }
}

} // namespace
} // namespace velkani::test
