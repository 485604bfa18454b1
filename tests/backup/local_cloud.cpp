/*
 * Stands up two regions of the cloud service on loopback TLS listeners for the whole test binary
 * and steers the relay client to them through environment variables, a resolver table and a test
 * CA. Setup needs the servers listening first, because the ports they get go into the variables.
 * The resolver table stays shared afterwards: pointInAt rewrites its "in" entry to send that host
 * to another address.
 */
#include "tests/backup/local_cloud.h"

#include "app/net/relay/velkani_http.h"
#include "app/net/transport/resolver.h"
#include "app/util/clock.h"
#include "tests/relay/test_certs.h"

using namespace Qt::StringLiterals;

namespace velkani::test {

namespace {

// googletest owns a registered environment and deletes it, so this pointer is only borrowed.
// Registration runs during static initialisation, before SetUp is called.
LocalCloud* g_cloud = static_cast<LocalCloud*>(::testing::AddGlobalTestEnvironment(new LocalCloud));

StaticResolver& cloudResolver()
{
    static StaticResolver table;
    return table;
}

const QHostAddress kServed(u"127.0.0.1"_s);
const QHostAddress kSilent(u"127.0.0.2"_s);
const QHostAddress kUntrusted(u"127.0.0.3"_s);
const QHostAddress kClosed(u"127.0.0.4"_s);

} // namespace

LocalCloud& LocalCloud::get()
{
    return *g_cloud;
}

void LocalCloud::SetUp()
{
    const TestCerts& certs = TestCerts::get();
    const auto clock = [this] { return Clock::instance().nowMs() + skewMs; };
    m_euServer = std::make_unique<relay::RelayServer>();
    m_eu = std::make_unique<relay::CloudService>(*m_euServer, u"eu"_s, clock);
    const quint16 euPort = m_euServer->listen(kServed, 0, certs.cells);
    m_inServer = std::make_unique<relay::RelayServer>();
    m_in = std::make_unique<relay::CloudService>(*m_inServer, u"in"_s, clock);
    const quint16 inPort = m_inServer->listen(kServed, 0, certs.cells);
    ASSERT_NE(euPort, 0);
    ASSERT_NE(inPort, 0);
    m_silent = std::make_unique<relay::RelayServer>();
    m_silent->addHook([this](const relay::RelayRequest&) {
        ++held;
        return relay::HookAction::hold();
    });
    // Same port, other address: VELKANI_CLOUD_IN carries the port once, so a change of address in
    // the resolver is enough to reach this listener.
    ASSERT_EQ(m_silent->listen(kSilent, inPort, certs.cells), inPort);
    m_untrusted = std::make_unique<relay::RelayServer>();
    ASSERT_EQ(m_untrusted->listen(kUntrusted, inPort, certs.imposter), inPort);

    qputenv("VELKANI_CLOUD_EU", "https://eu.relay.test:" + QByteArray::number(euPort));
    qputenv("VELKANI_CLOUD_IN", "https://in.relay.test:" + QByteArray::number(inPort));
    cloudResolver().set(u"eu.relay.test"_s, { kServed });
    pointInAt(InHost::served);
    RelayNetSettings settings;
    settings.resolver = &cloudResolver();
    settings.builtinFallbacks = {};
    settings.trust = TlsTrust { { certs.ca } };
    VelkaniHttp::configure(std::move(settings));
}

void LocalCloud::TearDown()
{
    VelkaniHttp::configure({});
    // The services go before the servers that were handed to their constructors.
    m_eu.reset();
    m_in.reset();
    m_euServer.reset();
    m_inServer.reset();
    m_silent.reset();
    m_untrusted.reset();
}

void LocalCloud::pointInAt(InHost host)
{
    const QHostAddress& address = host == InHost::served ? kServed
        : host == InHost::silent                         ? kSilent
        : host == InHost::untrusted                      ? kUntrusted
                                                         : kClosed;
    cloudResolver().set(u"in.relay.test"_s, { address });
}

} // namespace velkani::test
