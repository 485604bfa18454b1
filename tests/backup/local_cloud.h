#pragma once

// The cloud backup service of the local relay for one test binary: region
// "eu" and region "in" on TLS listeners of their own (hosts eu.relay.test
// and in.relay.test), the deployment pointed at them before anything reads
// it, and the relay HTTP client trusting the test CA. The service's clock is
// the process clock plus `skewMs`. Three more listeners share the "in" port
// on other loopback addresses, for failures of the network: one that holds
// every request unanswered, one with a certificate for another name, and an
// address where nothing listens; `pointInAt` moves the "in" host to one.

#include "relay/cloud_routes.h"
#include "relay/relay_server.h"

#include <gtest/gtest.h>

#include <QHostAddress>

#include <memory>

namespace velkani::test {

class LocalCloud : public ::testing::Environment {
public:
    static LocalCloud& get();

    void SetUp() override;
    void TearDown() override;

    enum class InHost { served, silent, untrusted, closed };
    void pointInAt(InHost host);

    relay::CloudService& eu() { return *m_eu; }
    relay::CloudService& in() { return *m_in; }
    qint64 skewMs = 0;
    // Requests the silent listener holds.
    int held = 0;

private:
    std::unique_ptr<relay::RelayServer> m_euServer, m_inServer, m_silent, m_untrusted;
    std::unique_ptr<relay::CloudService> m_eu, m_in;
};

} // namespace velkani::test
