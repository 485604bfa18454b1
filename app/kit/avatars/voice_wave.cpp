/*
 * Computes the wave geometry as plain values: rings() turns width, phase and level into two
 * parameter sets, and path() samples one of them into a closed polygon.
 */
#include "app/kit/avatars/voice_wave.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace velkani {

std::array<VoiceWave::Ring, 2> VoiceWave::rings(double width, double phase, double level)
{
    const double lv = std::clamp(level, 0.0, 1.0);
    const double base = width / 2 - 14;
    // At width 62 the base is 17, so the mean radii are 21 and 26. Silence leaves amplitudes of
    // 1.5 and 1, full level gives 6.5 and 8. The negative phase factor makes the outer lobes
    // travel the other way.
    return { {
        { 17, base + 4, 5 * lv + 1.5, phase, 0.95 },
        { 13, base + 9, 7 * lv + 1, -0.7 * phase, 0.45 },
    } };
}

QPainterPath VoiceWave::path(QPointF centre, const Ring& ring)
{
    constexpr double kTau = 2 * std::numbers::pi;
    QPainterPath outline;
    for (int i = 0; i <= kSteps; ++i) {
        const double t = kTau * i / kSteps;
        const double rho = ring.radius + ring.amplitude * std::sin(ring.lobes * t + kTau * ring.phase);
        const QPointF point = centre + rho * QPointF(std::cos(t), std::sin(t));
        if (i == 0)
            outline.moveTo(point);
        else
            outline.lineTo(point);
    }
    outline.closeSubpath();
    return outline;
}

} // namespace velkani
