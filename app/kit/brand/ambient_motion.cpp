/*
 * Decides when the ambient animation runs and advances its phase. Each input setter stores its
 * value, notifies and calls sync(), which compares the wanted state with m_tick; a held call means
 * running. Each tick schedules its successor, so the chain goes on until sync() drops the pending
 * call.
 */
#include "app/kit/brand/ambient_motion.h"

#include <QGuiApplication>

namespace velkani {

bool ambientTestRun()
{
    static const bool underTest = qEnvironmentVariable("VELKANI_TEST_RUN") == QLatin1String("true");
    return underTest;
}

// The current application state is read here because the signal connected below reports only later
// changes.
AmbientMotion::AmbientMotion(bool underTest, QObject* parent)
    : QObject(parent), m_underTest(underTest), m_resumed(QGuiApplication::applicationState() == Qt::ApplicationActive)
{
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this,
        [this](Qt::ApplicationState state) { setResumed(state == Qt::ApplicationActive); });
}

AmbientMotion::~AmbientMotion() = default;

void AmbientMotion::componentComplete()
{
    // While QML assigns the initial properties sync() does nothing; the start is decided once
    // here, with all of them known.
    m_building = false;
    sync();
}

void AmbientMotion::setCalm(bool calm)
{
    if (calm == m_calm)
        return;
    m_calm = calm;
    Q_EMIT calmChanged();
    // The effective strength depends on calm as well as on the glow.
    Q_EMIT strengthChanged();
    sync();
}

void AmbientMotion::setShown(bool shown)
{
    if (shown == m_shown)
        return;
    m_shown = shown;
    Q_EMIT shownChanged();
    sync();
}

void AmbientMotion::setGlow(double glow)
{
    if (glow == m_glow)
        return;
    m_glow = glow;
    Q_EMIT strengthChanged();
    sync();
}

void AmbientMotion::setResumed(bool resumed)
{
    if (resumed == m_resumed)
        return;
    m_resumed = resumed;
    sync();
}

void AmbientMotion::sync()
{
    if (m_building)
        return;
    const bool run = m_resumed && m_shown && m_glow > 0 && !m_calm && !m_underTest;
    if (run && !m_tick) {
        schedule();
        Q_EMIT runningChanged();
    } else if (!run && m_tick) {
        m_tick.reset();
        Q_EMIT runningChanged();
        // A stop for another reason holds the phase, so the motion later resumes from there.
        if (m_calm && m_phase != 0) {
            m_phase = 0;
            Q_EMIT phaseChanged();
        }
    }
}

void AmbientMotion::schedule()
{
    m_tick = Clock::instance().schedule(kTick, [this] { tick(); });
}

void AmbientMotion::tick()
{
    // The firing call may not be destroyed from inside itself: it waits in
    // m_fired until the next one fires.
    m_fired = std::move(m_tick);
    // The next call is in place before phaseChanged goes out, so a handler that stops the motion
    // finds it in m_tick and drops it.
    schedule();
    m_phase += kStep;
    // Subtracting 1 instead of setting 0 keeps any rounding remainder of the 480 steps.
    if (m_phase >= 1)
        m_phase -= 1;
    Q_EMIT phaseChanged();
}

} // namespace velkani
