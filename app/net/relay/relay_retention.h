#pragma once

// How long the relay holds an undelivered message: 720 hours for every
// account. A message the user sent that is still only "sent" after that can
// no longer arrive.

#include <chrono>

namespace velkani {

class Message;

class RelayRetention {
public:
    static int hoursFor() { return 720; }
    static std::chrono::microseconds windowFor() { return std::chrono::hours(hoursFor()); }
    // The user's own, not deleted, status sent, and at least the window old
    // by the process clock. A time in the future is never expired.
    static bool isExpired(const Message& message);
};

} // namespace velkani
