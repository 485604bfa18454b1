#pragma once

// What call media encryption throws between layers; fixed texts only.

#include <stdexcept>

namespace velkani {

// Cryptors were asked for before the key provider exists.
class MediaE2eeNotStarted : public std::logic_error {
public:
    MediaE2eeNotStarted() : std::logic_error("media e2ee not started") { }
};

// The controller was destroyed while one of its operations waited.
class MediaE2eeGone : public std::runtime_error {
public:
    MediaE2eeGone() : std::runtime_error("media e2ee gone") { }
};

} // namespace velkani
