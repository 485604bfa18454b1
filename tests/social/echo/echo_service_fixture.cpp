/*
 * Brings up the Echo service in process and fills it for tests. The constructor registers the one
 * account and builds the service on the shared server before listening, so the port behind
 * origin() and api() is set once it returns. addEcho() then writes to the service object directly,
 * without a request.
 */
#include "tests/social/echo/echo_service_fixture.h"

#include "tests/relay/echo_key.h"

#include <gtest/gtest.h>

namespace velkani::test {

EchoServiceFixture::EchoServiceFixture()
{
    const QByteArray& pem = echoAttuneKeyPem();
    EXPECT_FALSE(pem.isEmpty()) << "openssl genrsa failed (scripts/setup installs openssl)";
    accounts.add(kRelayToken, QStringLiteral("acc-a"));
    echoes = std::make_unique<relay::EchoService>(server, accounts, pow, pem);
    port = server.listen(QHostAddress::LocalHost);
    EXPECT_NE(port, 0);
}

void EchoServiceFixture::addEcho(const QString& id, int posts)
{
    echoes->createEcho(Json { { "id", id }, { "handle", "h_" + id.toStdString() }, { "title", "Echo" } });
    Json list = Json::array();
    // Amp and creation time both rise with the index: p2 has amp 2 and is 2 ms newer than p0.
    for (int i = 0; i < posts; ++i)
        list.push_back(Json { { "id", "p" + std::to_string(i) }, { "parent", nullptr }, { "pn", "pnA" },
            { "body", "post " + std::to_string(i) }, { "amp", i }, { "created", 1'790'000'000'000 + i } });
    echoes->seedPosts(id, list);
}

} // namespace velkani::test
