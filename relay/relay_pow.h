#pragma once

// Proof-of-work challenges of the local relay: GET "/api/pow" hands out a
// challenge signed with a per-server secret; a proof is the challenge, its
// signature and a decimal nonce such that SHA-256 of challenge "." nonce
// starts with the challenge's number of zero bits. Each challenge expires and
// is accepted once.

#include "app/util/json.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <map>

namespace velkani::relay {

class RelayServer;

class RelayPow {
public:
    // `bits` 0 turns proofs off: the endpoint answers bits 0 and every proof check passes.
    explicit RelayPow(int bits = 0, qint64 lifetimeMs = 120000);

    void setBits(int bits) { m_bits = bits; }
    int bits() const { return m_bits; }
    // Tests move time; the default is the system clock.
    void setNow(std::function<qint64()> now) { m_now = std::move(now); }

    // {"challenge", "bits", "sig"}: a fresh challenge at the current bits.
    Json issue();
    // True for a well-formed, correctly signed, unexpired, unused proof whose
    // hash has the challenge's zero bits; the challenge is then used up. Always
    // true while bits is 0.
    bool verifyProof(const Json& pow);

    // Counts the leading zero bits of a digest.
    static int leadingZeroBits(const QByteArray& digest);

private:
    QByteArray sign(const QString& challenge) const;
    void forgetExpired(qint64 now);

    int m_bits;
    qint64 m_lifetimeMs;
    QByteArray m_secret;
    std::function<qint64()> m_now;
    std::map<QString, qint64> m_used; // challenge -> expiry
};

// Adds GET "/api/pow" to the server.
void registerPowRoute(RelayServer& server, RelayPow& pow);

} // namespace velkani::relay
