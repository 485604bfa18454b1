#pragma once

// Where the device is: the current latitude and longitude in degrees from
// the host's positioning service. Asking for permission and showing why a
// position could not be had are the screen's work; the senders only ask
// for a position and skip an update when none comes. One small interface so
// tests hand in positions of their own.

#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

#include <chrono>

namespace velkani {

struct GeoPosition {
    double latitude = 0;
    double longitude = 0;
};

class PositionSource {
public:
    // How long one request waits for the host's service.
    static constexpr std::chrono::seconds kRequestTimeout { 15 };

    virtual ~PositionSource() = default;
    // The current position; none without a service or permission, or when
    // none came within kRequestTimeout.
    virtual QCoro::Task<std::optional<GeoPosition>> currentPosition() = 0;

    // The host's default positioning service (Qt Positioning).
    static std::unique_ptr<PositionSource> system();
};

} // namespace velkani
