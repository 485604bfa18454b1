/*
 * Decides whether a sent message has outlived the relay's holding time, by comparing its timestamp
 * with the process clock.
 */
#include "app/net/relay/relay_retention.h"

#include "app/models/message.h"
#include "app/util/clock.h"

namespace velkani {

bool RelayRetention::isExpired(const Message& message)
{
    if (!message.mine() || message.deleted() || message.status() != MessageStatus::sent)
        return false;
    // t() is in milliseconds and the difference in microseconds; chrono converts. Exactly 720
    // hours, or 2,592,000,000,000 microseconds, already counts as expired.
    const std::chrono::microseconds elapsed = Clock::instance().sinceEpoch() - std::chrono::milliseconds(message.t());
    return elapsed >= windowFor();
}

} // namespace velkani
