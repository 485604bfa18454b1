/*
 * Follows one pointer at a time from press to release and maps an accepted tap to a grid cell.
 * press() records where and when it went down, and release() tests duration, travel and excluded
 * areas before computing the cell from the lift position.
 */
#include "app/kit/covers/duress_tap_tracker.h"

#include <QLineF>

#include <algorithm>
#include <cmath>

namespace velkani {
namespace {

int band(double at, double extent, int count)
{
    // With extent 400 and 4 bands, 250 gives 2.5 and so band 2. The clamp keeps a lift on the far
    // edge, at 400, in band 3 instead of 4.
    return std::clamp(int(std::floor(at / extent * count)), 0, count - 1);
}

} // namespace

void DuressTapTracker::press(DuressPointer pointer, QPointF at, qint64 nowMs)
{
    if (m_down)
        return;
    m_down = Down { pointer, at, nowMs };
}

void DuressTapTracker::cancel(DuressPointer pointer)
{
    if (m_down && m_down->pointer == pointer)
        m_down.reset();
}

std::optional<DuressCell> DuressTapTracker::release(
    DuressPointer pointer, QPointF at, qint64 nowMs, const DuressTapScene& scene)
{
    if (!m_down || !(m_down->pointer == pointer))
        return std::nullopt;
    const Down down = *m_down;
    // Following ends before the checks, so a rejected tap still leaves the tracker free for the
    // next press.
    m_down.reset();
    if (nowMs - down.ms > kMaxTapMs)
        return std::nullopt;
    if (QLineF(down.at, at).length() > kMaxTravelPx)
        return std::nullopt;
    // Also keeps band() from dividing by zero.
    if (scene.window.width() <= 0 || scene.window.height() <= 0)
        return std::nullopt;
    if (scene.recording && at.y() < kRecordingBandPx)
        return std::nullopt;
    if (!scene.pinPad.isEmpty() && scene.pinPad.contains(at))
        return std::nullopt;
    return DuressCell { band(at.x(), scene.window.width(), kColumns), band(at.y(), scene.window.height(), kRows) };
}

std::optional<DuressPointer> DuressTapTracker::followed() const
{
    if (!m_down)
        return std::nullopt;
    return m_down->pointer;
}

} // namespace velkani
