// Front-end addresses restored at start-up only add addresses to dial for
// the relay's own hosts: TLS over a cached address still checks the relay's
// host name, and hosts that are not the relay's take none.

#include "app/data/secure_store.h"
#include "app/net/relay/velkani_http.h"
#include "app/net/transport/net_error.h"
#include "app/state/app_state.h"
#include "tests/state/state_fixture.h"
#include "tests/support/await.h"
#include "tests/support/wait.h"

using namespace Qt::StringLiterals;
using velkani::test::await;

namespace velkani {
namespace {

// The relay of these tests is "relay.test"; set before the deployment is
// first read.
const bool kRelayUrlSet = qputenv("VELKANI_RELAY_URL", "https://relay.test");

// Each test puts a front-end map into the secure store, loads a headless state from it and sends a
// health request to a relay server on a loopback address. The scripted resolver is set to fail, so
// the name lookup gives no address and a connection has to come from the stored map. The HTTP
// client is configured in SetUp, before the load adds its addresses.
class CachedFrontendsTest : public test::StateTest {
protected:
    void SetUp() override
    {
        test::StateTest::SetUp();
        ASSERT_TRUE(kRelayUrlSet);
        RelayNetSettings settings;
        // The settings keep a pointer to this member, so TearDown must replace the configuration
        // before the fixture's members are destroyed.
        settings.resolver = &m_resolver;
        settings.builtinFallbacks = {};
        settings.trust.extraCa = { test::TestCerts::get().ca };
        VelkaniHttp::configure(std::move(settings));
        m_resolver.mode = test::ScriptedResolver::Mode::fail;
    }
    void TearDown() override { VelkaniHttp::configure({}); }

    void loadWithFrontends(const QString& text)
    {
        // The map has to be stored before loadSettings runs, because the new state picks it up
        // there.
        await(SecureStore()._w(u"velkani.frontends"_s, text));
        m_state = std::make_unique<AppState>(StateRole::headless);
        auto load = m_state->loadSettings();
        VELKANI_WAIT_TRUE(m_state->values().dataReady);
    }

    // The URL carries the host name, never the loopback address, so the certificate is checked
    // against that name.
    static HttpRequest health(const QString& host, quint16 port)
    {
        HttpRequest request;
        request.url = QUrl(u"https://"_s + host + u':' + QString::number(port) + u"/api/health"_s);
        return request;
    }

    test::ScriptedResolver m_resolver;
    std::unique_ptr<AppState> m_state;
};

TEST_F(CachedFrontendsTest, over_a_cached_address_a_certificate_for_another_name_is_refused)
{
    relay::RelayServer imposter;
    imposter.addStandardRoutes();
    // Port 0 lets the system choose a free port; a returned 0 means that listening failed.
    const quint16 port = imposter.listen(QHostAddress(u"127.0.0.4"_s), 0, test::TestCerts::get().imposter);
    ASSERT_NE(port, 0);
    // Both hosts point at the same address, yet the log must count one host: elsewhere.test is
    // dropped.
    loadWithFrontends(uR"({"relay.test":["127.0.0.4"],"elsewhere.test":["127.0.0.4"]})"_s);
    EXPECT_EQ(logged(u"relay"_s, u"frontends_cached"), (std::vector<std::string> { R"({"hosts":1})" }));
    try {
        await(VelkaniHttp::client().send(health(u"relay.test"_s, port)));
        FAIL() << "a certificate for another name was accepted";
    } catch (const NetError& error) {
        // A TLS error, unlike a plain connection error, shows that the cached address was dialled
        // and that the handshake refused it.
        EXPECT_TRUE(error.isTls()) << error.what();
    }
    EXPECT_TRUE(imposter.logOf(u"http"_s).empty());
}

TEST_F(CachedFrontendsTest, a_cached_address_of_the_relay_is_dialled_with_its_own_name)
{
    relay::RelayServer relay;
    relay.addStandardRoutes();
    const quint16 port = relay.listen(QHostAddress(u"127.0.0.5"_s), 0, test::TestCerts::get().relay);
    ASSERT_NE(port, 0);
    loadWithFrontends(uR"({"relay.test":["127.0.0.5"]})"_s);
    EXPECT_EQ(await(VelkaniHttp::client().send(health(u"relay.test"_s, port))).status(), 200);
}

TEST_F(CachedFrontendsTest, front_end_hosts_with_only_empty_lists_apply_and_log_nothing)
{
    relay::RelayServer relay;
    relay.addStandardRoutes();
    const quint16 port = relay.listen(QHostAddress(u"127.0.0.5"_s), 0, test::TestCerts::get().relay);
    // One list is empty and the other holds a number instead of an address string, so neither
    // leaves an address to apply.
    loadWithFrontends(uR"({"relay.test":[],"relay-beta.test":[7]})"_s);
    EXPECT_TRUE(logged(u"relay"_s, u"frontends_cached").empty());
    EXPECT_THROW(await(VelkaniHttp::client().send(health(u"relay.test"_s, port))), NetError);
}

} // namespace
} // namespace velkani
