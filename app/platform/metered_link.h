#pragma once

// Whether the system counts the current connection as metered, as
// NetworkManager reports it (its Metered property on the system bus): metered
// only when it says so, or guesses so; unmetered when it says otherwise,
// does not know, does not answer or is not running.

#include <qcoro/qcorotask.h>

namespace velkani {

class MeteredLink {
public:
    MeteredLink() = delete;

    // How long NetworkManager is given to answer.
    static constexpr int kAnswerMs = 3000;

    // The system's reading of the link; never fails.
    static QCoro::Task<bool> read();
    // The metered rule over NetworkManager's value: "yes" (1) and "guessed
    // yes" (3) are metered; "unknown" (0), "no" (2), "guessed no" (4) and any
    // other value are not.
    static bool meteredByValue(unsigned value);
};

} // namespace velkani
