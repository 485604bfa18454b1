/*
 * Starts, swaps and stops the sound of a call and begins the incoming phase. ringIn works on the
 * session already in m_session: it plays through startRing, starts the ICE prefetch and arms the
 * no-answer timer. m_ringing keeps a second start from doing anything; stopRing clears it and
 * lowers the call surface.
 */
#include "app/calls/call_engine.h"
#include "app/calls/call_ids.h"
#include "app/calls/call_limits.h"
#include "app/calls/ice_prefetch.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace velkani {

SoundSource CallEngine::ringbackSource(const std::optional<QString>& soundId)
{
    if (soundId && SoundChoice::isPack(*soundId))
        return SoundChoice::source(*soundId);
    return SoundSource { SoundSource::Kind::asset, u"audio/ringback.wav"_s };
}

void CallEngine::ringIn(std::optional<qint64> ageS)
{
    const CallSessionPtr session = m_session;
    m_phase = CallPhase::incoming;
    notifyListeners();
    log(u"ring_in"_s, Json { { "call", shortCallId(session->callId) } });
    const QString sound = m_callbacks.ringtoneFor ? m_callbacks.ringtoneFor(session->peer, session->show) : QString();
    startRing(true, sound.isEmpty() ? std::nullopt : std::optional<QString>(sound));
    if (m_callbacks.raiseSurface)
        m_callbacks.raiseSurface();
    m_icePrefetch = IcePrefetch::start(m_callbacks.iceServers);
    // An offer stamped in the future counts as new, and so does one without an age. At an age of
    // 20 s the ring lasts 25 s; at 40 s only 5 s would be left, so it is raised to 10 s.
    const qint64 age = std::clamp<qint64>(ageS.value_or(0), 0, call_limits::kIncomingRingS);
    const qint64 ringS = std::max(call_limits::kIncomingMinRingS, call_limits::kIncomingRingS - age);
    arm(m_noAnswerTimer, std::chrono::seconds(ringS), [this] {
        if (m_phase == CallPhase::incoming)
            teardown(CallEndReason::noAnswer);
    });
}

void CallEngine::startRing(bool incoming, std::optional<QString> sound)
{
    if (m_ringing)
        return;
    m_ringing = true;
    if (incoming)
        m_ringSound = sound;
    if (incoming && nativeRings && nativeRings() && !m_ringLocally) {
        if (startNativeRing)
            startNativeRing(sound.value_or(QString()));
        return;
    }
    try {
        if (incoming)
            m_ringPlayer.play(SoundChoice::source(sound.value_or(u"velkani"_s)));
        else
            m_ringPlayer.play(ringbackSource(ringbackFor && m_session ? ringbackFor(m_session->peer) : std::nullopt));
    } catch (...) {
        // A ring that cannot play leaves the call silent, not broken.
    }
    // m_ringing can have been cleared while play ran, and the sound must not outlast that.
    if (!m_ringing)
        m_ringPlayer.stop();
}

void CallEngine::stopRing()
{
    m_ringPlayer.stop();
    m_ringLocally = false;
    if (m_ringing) {
        m_ringing = false;
        if (m_callbacks.lowerSurface)
            m_callbacks.lowerSurface();
    }
}

void CallEngine::ringLocallyAnyway()
{
    if (m_phase != CallPhase::incoming)
        return;
    log(u"ring_local_fallback"_s);
    m_ringLocally = true;
    // startRing returns at once while m_ringing is set, so it is cleared first. m_ringLocally then
    // bypasses the native ring until stopRing resets it.
    m_ringing = false;
    startRing(true, m_ringSound);
}

} // namespace velkani
