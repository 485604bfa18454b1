#pragma once

// Throwaway TLS material for tests, made once per process: a test CA, a
// certificate for the relay test hosts signed by it, and one for an
// unrelated name (what an interceptor would present). P-256 keys, valid for
// two days.

#include "relay/relay_server.h"

namespace velkani::test {

struct TestCerts {
    QSslCertificate ca;
    relay::TlsIdentity relay; // "relay.test" and "relay-beta.test"
    relay::TlsIdentity imposter; // "imposter.test", same CA
    relay::TlsIdentity cells; // "*.relay.test": the relay cells' hosts

    static const TestCerts& get();
};

} // namespace velkani::test
