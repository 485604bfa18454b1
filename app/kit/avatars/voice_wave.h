#pragma once

// The two wave rings around the avatar of someone recording a voice note:
// lobed circles whose amplitude follows the microphone level and whose
// lobes travel with the animation's phase.

#include <QPainterPath>
#include <QPointF>

#include <array>

namespace velkani {

struct VoiceWave {
    static constexpr double kBoxSize = 62;
    static constexpr int kSteps = 180;
    static constexpr double kStrokeWidth = 1.6;
    // The layer each ring is drawn in reaches this far past the gradient square.
    static constexpr double kLayerMargin = 4;

    struct Ring {
        int lobes;
        double radius;
        double amplitude;
        double phase;
        double opacity;
    };

    // The rings for a box `width` wide at animation `phase` (0..1); `level`
    // is clamped to 0..1 first.
    static std::array<Ring, 2> rings(double width, double phase, double level);
    // One ring's closed outline of kSteps + 1 points around `centre`.
    static QPainterPath path(QPointF centre, const Ring& ring);
};

} // namespace velkani
