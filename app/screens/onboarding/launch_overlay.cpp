/*
 * Decides when the splash lifts. A change of the elapsed time or a flag, or a tap, reruns one
 * check, which ends in a single logged fade. As the flags also trigger it, a load that completes
 * after the clock has stopped at 6.5 s still lifts the splash, through the cap.
 */
#include "app/screens/onboarding/launch_overlay.h"

#include "app/diag/event_log.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace velkani {

void LaunchTimeline::setElapsed(double seconds)
{
    const double clamped = std::clamp(seconds, 0.0, kDuration);
    if (clamped == m_elapsed)
        return;
    m_elapsed = clamped;
    Q_EMIT elapsedChanged();
    maybeDismiss();
}

void LaunchTimeline::setLoaded(bool loaded)
{
    setFlag(m_loaded, loaded);
}
void LaunchTimeline::setDataReady(bool ready)
{
    setFlag(m_dataReady, ready);
}
void LaunchTimeline::setOnboarded(bool onboarded)
{
    setFlag(m_onboarded, onboarded);
}

void LaunchTimeline::setFlag(bool& flag, bool value)
{
    if (flag == value)
        return;
    flag = value;
    Q_EMIT flagsChanged();
    maybeDismiss();
}

double LaunchTimeline::swell() const
{
    constexpr double kStill = 1.3;
    if (m_elapsed <= kStill)
        return 1.0;
    // The sine is 0 at 1.3 s, so the scale starts without a jump; its period is 1.6 s, giving 1.02
    // at 1.7 s and 0.98 at 2.5 s.
    return 1.0 + 0.02 * std::sin((m_elapsed - kStill) * 1.25 * std::numbers::pi);
}

void LaunchTimeline::tap()
{
    m_tapped = true;
    maybeDismiss();
}

void LaunchTimeline::maybeDismiss()
{
    // Until the state has loaded neither the cap nor a tap lifts the splash.
    if (m_dismissed || !m_loaded)
        return;
    if (m_elapsed >= kCap) {
        fade("cap");
        return;
    }
    if (!m_dataReady)
        return;
    if (m_elapsed >= (m_onboarded ? kReadyReturning : kReadyNew))
        fade("ready");
    else if (m_tapped && m_elapsed >= kTapFloor)
        fade("tap");
}

void LaunchTimeline::fade(const char* why)
{
    // Set before the signal, so a handler that changes a flag cannot start a second fade.
    m_dismissed = true;
    EventLog::instance().log(
        u"lifecycle", u"splash_done", Json { { "why", why }, { "ms", std::llround(m_elapsed * 1000) } });
    Q_EMIT dismissedChanged();
}

} // namespace velkani
