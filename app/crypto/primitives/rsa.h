#pragma once

// RSA pieces the blind-signature protocol needs: an RSASSA-PSS check with
// SHA-384 and MGF1-SHA-384, and key generation for the signing side.

#include "app/crypto/primitives/big_int.h"

#include <qcoro/qcorotask.h>

namespace velkani {

struct RsaPublicKey {
    BigInt n;
    BigInt e;
};

struct RsaPrivateKey {
    BigInt n;
    BigInt e;
    BigInt d;
};

// RSASSA-PSS (RFC 8017, 8.1.2) with SHA-384 and the given salt length.
// Never throws: an unusable key or a malformed signature does not verify.
bool rsaPssSha384Verify(const RsaPublicKey& key, ByteView message, ByteView signature, int saltLength) noexcept;

// A fresh key with e = 65537; slow, so callers on the main thread use the
// worker variant.
RsaPrivateKey generateRsaKey(int bits);
QCoro::Task<RsaPrivateKey> generateRsaKeyOnWorker(int bits);

} // namespace velkani
