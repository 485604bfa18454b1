#pragma once

// What requests that are not signed in may make the relay do, per client
// address: a bucket of bytes that each anonymous request with a body draws
// from (its declared length plus a fixed cost for the request itself) and
// that refills at a steady rate. A request the bucket cannot pay for is
// refused with 429 before its body is read, so one anonymous client cannot
// take the relay's one thread from signed-in clients for long.

#include <QString>
#include <QtGlobal>

#include <map>

namespace velkani::relay {

class AnonymousBudget {
public:
    // Sets the rate (bytes a second) and the bucket's size; both > 0.
    void setRate(qint64 bytesPerSecond, qint64 burstBytes);

    // Takes `bytes` from the address's bucket at `nowMs`; false, taking
    // nothing, when the bucket holds less.
    bool take(const QString& address, qint64 bytes, qint64 nowMs);

private:
    struct Bucket {
        qint64 bytes = 0;
        qint64 atMs = 0;
    };

    qint64 m_rate = 1;
    qint64 m_burst = 1;
    std::map<QString, Bucket> m_buckets;
    qint64 m_nextPruneMs = 0;
};

} // namespace velkani::relay
