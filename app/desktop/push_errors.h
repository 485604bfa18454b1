#pragma once

// Failures of the desktop's notification service.

#include <stdexcept>

namespace velkani {

class NotificationError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace velkani
