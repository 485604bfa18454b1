#pragma once

// The Echo service's attune key for tests: RSA-2048 from `openssl genrsa`.

#include <QByteArray>

namespace velkani::test {

// A PEM private key, made once per process; empty when openssl failed.
const QByteArray& echoAttuneKeyPem();

} // namespace velkani::test
