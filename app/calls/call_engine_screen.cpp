/*
 * Puts a captured screen on the call's video sender and takes it off again. startScreenShare
 * guards the attempt and turns failures into text for the user, while shareScreen captures, places
 * the track and starts a frame watch. The peer hears screen_on only after the encoder's frame
 * count has grown; without new frames the share stops itself. Capture and sender are kept apart:
 * releaseScreen drops the capture after each share, while m_screenSender stays for the next one
 * until forgetScreenSender.
 */
#include "app/calls/call_engine.h"
#include "app/calls/call_engine_watch.h"
#include "app/calls/call_limits.h"
#include "app/calls/media/desktop_screen_source.h"

#include <QScopeGuard>

using namespace Qt::StringLiterals;

namespace velkani {

namespace lim = call_limits;

QCoro::Task<std::optional<QString>> CallEngine::startScreenShare()
{
    const CallSessionPtr session = m_session;
    const PeerConnectionPtr pc = m_pc;
    if (!session || !pc || m_phase != CallPhase::active)
        co_return u"Screen share works once the call is connected."_s;
    // A second press while the first share starts changes nothing.
    if (session->sharingScreen || m_screenStarting)
        co_return std::nullopt;
    // Covers the time before sharingScreen is set, when the capture prompt may still be open. The
    // guard clears it on each way out, but touches the member only if the engine still exists.
    m_screenStarting = true;
    const std::weak_ptr<const bool> life = m_life;
    const auto started = qScopeGuard([this, life] {
        if (!life.expired())
            m_screenStarting = false;
    });
    // CallAbandoned derives from std::runtime_error, so its handler has to come before the one for
    // std::exception, or a call that merely ended would be reported as a failed share.
    try {
        auto sharing = shareScreen(session, pc);
        std::optional<QString> refusal = co_await std::move(sharing);
        co_return refusal;
    } catch (const CallAbandoned&) {
        // The call that asked is gone, and its media with it.
        co_return std::nullopt;
    } catch (const std::exception& error) {
        releaseScreen();
        const QString what = QString::fromUtf8(error.what());
        if (m_session == session)
            logError(u"screen_share_fail"_s, what);
        if (what.contains(u"permission"_s) || what.contains(u"Permission"_s))
            co_return u"Screen share was not allowed."_s;
        co_return u"Could not start screen share."_s;
    }
}

QCoro::Task<std::optional<QString>> CallEngine::shareScreen(CallSessionPtr session, PeerConnectionPtr pc)
{
    const Watch live = watch(session);
    auto asking = desktopScreenConstraints(m_media().devices());
    const std::optional<Json> constraints = co_await std::move(asking);
    live.check(pc);
    if (!constraints)
        co_return u"No screen to share was found on this PC."_s;
    session->shareScope = u"screen"_s;
    auto opening = m_media().devices().getDisplayMedia(*constraints);
    StreamPtr stream = co_await std::move(opening);
    // Tested by hand instead of with live.check, because a stream that arrives too late belongs to
    // nobody yet and must be disposed before the throw.
    if (!live.live() || m_pc != pc) {
        if (stream)
            stream->dispose();
        throw CallAbandoned();
    }
    if (!stream || stream->videoTracks().empty()) {
        if (stream)
            stream->dispose();
        co_return u"No screen track was produced."_s;
    }
    m_screenStream = stream;
    m_screenTrack = stream->videoTracks().front();
    // A capture that fails on its own (an X error, the monitor gone, the
    // portal's stream closed) ends the share as if the user stopped it.
    connect(m_screenTrack.get(), &MediaStreamTrack::endedChanged, this, [this, session] {
        if (m_session != session || !session->sharingScreen || !m_screenTrack || !m_screenTrack->ended())
            return;
        log(u"screen_capture_ended"_s);
        auto stopping = stopScreenShare();
        Q_UNUSED(stopping);
    });

    SenderPtr sender = m_screenSender;
    if (!sender) {
        // Without a sender from an earlier share, the one now carrying a video track is borrowed.
        // Replacing its track needs no new offer, unlike the added sender below.
        for (const SenderPtr& each : pc->senders()) {
            if (each->track() && each->track()->kind() == u"video"_s) {
                sender = each;
                break;
            }
        }
    }
    if (!sender) {
        // A voice call: the screen goes on a sender of its own, negotiated
        // with the peer once; later shares of this call reuse it.
        auto adding = pc->addTrack(m_screenTrack, m_screenStream);
        m_screenSender = co_await std::move(adding);
        live.check(pc);
        m_screenSenderAdded = true;
        auto syncing = mediaE2eeSync();
        co_await std::move(syncing);
        live.check(pc);
        auto offering = sendRenegotiation(session, pc, u"sreoffer"_s);
        co_await std::move(offering);
    } else {
        // A sender added for the screen has no camera to give back. On a borrowed one the current
        // track is saved, so that stopScreenShare can restore it.
        if (sender == m_screenSender && m_screenSenderAdded) {
            m_savedCameraTrack.reset();
        } else {
            m_savedCameraTrack = sender->track();
            m_screenSenderAdded = false;
        }
        auto replacing = sender->replaceTrack(m_screenTrack);
        co_await std::move(replacing);
        live.check(pc);
        m_screenSender = sender;
    }
    session->sharingScreen = true;
    session->screenLive = false;
    session->screenNote.reset();
    log(u"screen_share_on"_s, Json { { "scope", session->shareScope } });
    notifyListeners();
    // The count is a running total that can include camera frames sent before the share. With a
    // baseline of 120, the screen counts as live from 121 on.
    auto counting = videoFramesEncoded();
    const qint64 baseline = co_await std::move(counting);
    if (live.live() && session->sharingScreen)
        watchScreenFrames(session, baseline, 0);
    co_return std::nullopt;
}

void CallEngine::watchScreenFrames(CallSessionPtr session, qint64 baseline, int polls)
{
    arm(m_screenWatchTimer, lim::kScreenFramePoll, [this, session, baseline, polls] {
        auto checking = checkScreenFrames(session, baseline, polls);
        Q_UNUSED(checking);
    });
}

QCoro::Task<> CallEngine::checkScreenFrames(CallSessionPtr session, qint64 baseline, int polls)
{
    if (m_session != session || !session->sharingScreen)
        co_return;
    const std::weak_ptr<const bool> life = m_life;
    auto counting = videoFramesEncoded();
    const qint64 frames = co_await std::move(counting);
    // The engine may be gone after the wait, so life is tested before any member is read. The
    // share may also have been stopped meanwhile.
    if (life.expired() || m_session != session || !session->sharingScreen)
        co_return;
    if (frames > baseline) {
        session->screenLive = true;
        session->screenNote.reset();
        send(u"screen_on"_s);
        log(u"screen_live"_s, Json { { "after_s", polls } });
        notifyListeners();
        co_return;
    }
    // polls counts the checks already made, starting at 0. With a limit of 30 the check with polls
    // at 28 arms one more, and the one at 29 gives up, about 30 s after the first was armed.
    if (polls + 1 < lim::kScreenFramePolls) {
        watchScreenFrames(session, baseline, polls + 1);
        co_return;
    }
    log(u"screen_no_frames"_s, Json { { "scope", session->shareScope } });
    auto stopping = stopScreenShare();
    co_await std::move(stopping);
    if (life.expired() || m_session != session)
        co_return;
    // Set after the stop has finished and the session is known to be the same. The next successful
    // share clears the note.
    session->screenNote = u"Sharing didn't start — try Share again"_s;
    notifyListeners();
}

QCoro::Task<qint64> CallEngine::videoFramesEncoded()
{
    return statsTotal(u"outbound-rtp"_s, u"video"_s, u"framesEncoded"_s);
}

QCoro::Task<> CallEngine::stopScreenShare()
{
    m_screenWatchTimer.reset();
    const CallSessionPtr session = m_session;
    if (!session || !session->sharingScreen) {
        releaseScreen();
        co_return;
    }
    // Cleared before the wait below, so that a frame check or an ended capture arriving meanwhile
    // finds no share and does not stop it twice.
    session->sharingScreen = false;
    session->screenLive = false;
    if (const SenderPtr sender = m_screenSender) {
        // Null leaves an added sender in place but silent, ready for reuse; a borrowed sender gets
        // its camera track back.
        const TrackPtr back = m_screenSenderAdded ? nullptr : m_savedCameraTrack;
        try {
            auto replacing = sender->replaceTrack(back);
            co_await std::move(replacing);
        } catch (...) {
            // The sender keeps the screen's ended track; it sends nothing.
        }
    }
    m_savedCameraTrack.reset();
    releaseScreen();
    if (m_session != session)
        co_return;
    send(u"screen_off"_s);
    log(u"screen_share_off"_s);
    notifyListeners();
}

void CallEngine::releaseScreen()
{
    // Both members are emptied before stop runs, so an endedChanged raised by it finds no
    // m_screenTrack and a repeated call does nothing.
    const TrackPtr track = std::exchange(m_screenTrack, nullptr);
    const StreamPtr stream = std::exchange(m_screenStream, nullptr);
    if (track)
        track->stop();
    if (stream)
        stream->dispose();
}

void CallEngine::forgetScreenSender()
{
    // Leaves the capture itself alone. With no sender remembered, the next share searches the peer
    // connection's senders again or adds one.
    m_screenWatchTimer.reset();
    m_screenSender.reset();
    m_screenSenderAdded = false;
    m_savedCameraTrack.reset();
}

} // namespace velkani
