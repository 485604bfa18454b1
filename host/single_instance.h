#pragma once

// The user's one running instance: a lock file and a hand-over of later
// launches, both in the user's runtime folder, and the launch arguments as
// the app receives them.

#include "channels/c_messenger.h"

#include <QByteArray>
#include <QLockFile>

#include <optional>
#include <vector>

namespace velkani::host {

// How a launch goes on after trying to be the user's one instance.
enum class InstanceRole {
    primary, // holds the lock (or runs without one when none can be made)
    handedOver, // a running instance took this launch
    stuck, // the lock is held and nobody answered
};

// Tries the attempts a later launch makes before it gives up: 50, 100 ms apart.
inline constexpr int kHandOverAttempts = 50;
inline constexpr int kHandOverPauseMs = 100;

// Takes the lock, else hands `args` over to the running instance (which may
// still be starting), else tries the lock once more: an instance that was
// going away meanwhile leaves it free. `lock` holds the taken lock.
InstanceRole becomeInstance(
    std::optional<QLockFile>& lock, VelkaniSendAppLinkFn sendAppLink, const std::vector<QByteArray>& args);

// The arguments after the program name, each in UTF-8; one that is not
// valid UTF-8 becomes an empty string in its place.
std::vector<QByteArray> launchArgumentsUtf8(int argc, const char* const* argv);

} // namespace velkani::host
