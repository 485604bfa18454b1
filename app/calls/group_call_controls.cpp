// The microphone, camera and audio output of a group call. Every leg has one
// video slot (its `videoSender`) that the camera and a screen share take
// turns on; the camera goes on every leg that has one, and the members are
// told of each change so their screens show who is muted or on camera.

#include "app/calls/group_call_engine.h"
#include "app/l10n/lang.h"

#include <exception>

using namespace Qt::StringLiterals;

namespace velkani {
namespace {

// An exception with an empty message still yields some text for the log.
QString cameraFailureText(const std::exception& error)
{
    const QString what = QString::fromUtf8(error.what());
    return what.isEmpty() ? u"camera error"_s : what;
}

} // namespace

// Mutes by disabling the tracks, not stopping them, so unmuting needs no new capture. Without a
// microphone stream the flag stays as it is and no signal goes out.
void GroupCallEngine::toggleMute()
{
    if (!m_micStream)
        return;
    m_muted = !m_muted;
    for (const TrackPtr& track : m_micStream->audioTracks())
        track->setEnabled(!m_muted);
    sendMuteState();
    notifyListeners();
}

void GroupCallEngine::sendMuteState()
{
    if (m_cid)
        send(Json { { "kind", "gmute" }, { "cid", *m_cid }, { "on", m_muted } });
}

void GroupCallEngine::sendCamState(std::optional<QString> to)
{
    if (!m_cid)
        return;
    // `off` is the inverse of `m_cameraOn`, so callers set the flag first: `setCamera` sends this
    // only after `releaseCamera` or `openCamera` has run.
    Json signal { { "kind", "gcam" }, { "cid", *m_cid }, { "off", !m_cameraOn } };
    if (to)
        signal["to"] = *to;
    send(std::move(signal));
}

int GroupCallEngine::memberCount() const
{
    // Before `m_current` exists the legs plus this device stand in for the member list: three legs
    // count as 4.
    return m_current ? int(m_current->members.size()) : int(m_legs.size()) + 1;
}

// Returns a sentence to show the user, or none when there is nothing to tell. None therefore also
// covers a repeated request, a call left while the camera opened and an engine that is gone.
QCoro::Task<std::optional<QString>> GroupCallEngine::setCamera(bool on)
{
    if (!active() || !m_gid || !m_micStream)
        co_return tx(u"The camera works once you are on the call."_s);
    if (m_cameraStarting || m_cameraOn == on)
        co_return std::nullopt;
    // Expires with the engine. After each await it is checked before any member is touched.
    const std::weak_ptr<const bool> life = m_life;
    // The legs as they are now; each step re-checks that its leg still is.
    std::vector<std::pair<QString, LegPtr>> legs(m_legs.begin(), m_legs.end());
    if (!on) {
        for (const auto& [member, leg] : legs) {
            const auto screenSender = m_screenSenders.find(member);
            if (m_screenSharing && leg->videoSender && screenSender != m_screenSenders.end()
                && screenSender->second == leg->videoSender) {
                // The screen keeps the slot, and no camera comes back to it.
                m_restoreTracks[member] = nullptr;
            } else if (leg->videoSender) {
                try {
                    auto clearing = leg->videoSender->replaceTrack(nullptr);
                    co_await std::move(clearing);
                } catch (...) {
                }
                if (life.expired())
                    co_return std::nullopt;
            }
        }
        // The track stops only after the loop has taken it off the senders. The signal follows
        // because it reads the flag that this call clears.
        releaseCamera();
        sendCamState();
        log(u"cam"_s, Json { { "on", false }, { "legs", m_legs.size() } });
        notifyListeners();
        co_return std::nullopt;
    }
    const int members = memberCount();
    // A call exactly at the cap may still turn video on: with a cap of 4, 4 members pass and 5 are
    // refused.
    if (capFor(true) < members) {
        log(u"cam_refused"_s, Json { { "n", members }, { "cap", capFor(true) } });
        co_return tx(u"Video works with up to "_s) + QString::number(capFor(true)) + tx(u" people on this call."_s);
    }
    // `leave`, `teardown` and `enter` each raise the generation, so a changed number after the
    // await means the camera was opened for a call this device is no longer in.
    const int generation = m_generation;
    m_cameraStarting = true;
    notifyListeners();
    auto opening = openCamera();
    const bool opened = co_await std::move(opening);
    if (life.expired())
        co_return std::nullopt;
    m_cameraStarting = false;
    // The camera came too late for its call: it is released here, or it would go on capturing with
    // no call to use it.
    if (m_generation != generation || !active()) {
        releaseCamera();
        if (m_localRenderer)
            m_localRenderer->dispose();
        m_localRenderer.reset();
        notifyListeners();
        co_return std::nullopt;
    }
    if (!opened) {
        notifyListeners();
        co_return tx(u"Could not open the camera."_s);
    }
    int carried = 0;
    for (const auto& [member, leg] : legs) {
        // The leg may have closed or been replaced during an earlier await; such a leg is passed
        // over.
        if (!isLeg(member, leg))
            continue;
        auto putting = putCameraOn(member);
        const bool put = co_await std::move(putting);
        if (life.expired())
            co_return std::nullopt;
        // A leg whose slot is held by the screen share counts too, as `putCameraOn` reports true
        // once the camera is set to return there.
        carried += put ? 1 : 0;
    }
    // Turning on the camera moves the route from earpiece to speaker; a headset or another chosen
    // route is left alone.
    if (m_audioRoute == AudioRoute::earpiece) {
        m_audioRoute = AudioRoute::speaker;
        m_speakerOn = true;
    }
    sendCamState();
    log(u"cam"_s, Json { { "on", true }, { "legs", carried } });
    notifyListeners();
    co_return std::nullopt;
}

// Reports failure as false instead of throwing, so `openMedia` can carry on with sound alone. A
// camera that is already open counts as success and is not opened again.
QCoro::Task<bool> GroupCallEngine::openCamera()
{
    if (m_cameraTrack)
        co_return true;
    const std::weak_ptr<const bool> life = m_life;
    try {
        // The sizes and rate are `ideal` values, which are preferences: a camera that cannot give
        // 960 by 540 at 20 frames may still open.
        auto opening = openUserMedia(Json { { "audio", false },
            { "video",
                { { "facingMode", "user" }, { "width", { { "ideal", 960 } } }, { "height", { { "ideal", 540 } } },
                    { "frameRate", { { "ideal", 20 } } } } } });
        StreamPtr stream = co_await std::move(opening);
        const std::vector<TrackPtr> tracks = stream ? stream->videoTracks() : std::vector<TrackPtr>();
        // Nothing else owns the stream yet, so it is disposed here, both when it has no video
        // track and when the engine has gone and its members cannot be used.
        if (life.expired() || tracks.empty()) {
            if (stream)
                stream->dispose();
            co_return false;
        }
        m_cameraStream = std::move(stream);
        m_cameraTrack = tracks.front();
        if (!m_localRenderer) {
            m_localRenderer = m_media().createVideoRenderer();
            m_localRenderer->initialize();
        }
        m_localRenderer->setSource(m_cameraStream);
        m_cameraOn = true;
        co_return true;
    } catch (const std::exception& error) {
        if (!life.expired())
            logError(u"gcall_cam_open_fail"_s, cameraFailureText(error));
        co_return false;
    }
}

void GroupCallEngine::releaseCamera()
{
    // The members are emptied before the track stops and the stream is disposed, so whatever those
    // calls set off already finds the camera gone. The renderer stays, without a source, for the
    // next opening.
    const TrackPtr track = std::exchange(m_cameraTrack, nullptr);
    const StreamPtr stream = std::exchange(m_cameraStream, nullptr);
    m_cameraOn = false;
    if (m_localRenderer)
        m_localRenderer->setSource(nullptr);
    if (track)
        track->stop();
    if (stream)
        stream->dispose();
}

// True means the camera is on this member's leg or is noted to come back to it after the screen
// share.
QCoro::Task<bool> GroupCallEngine::putCameraOn(QString member)
{
    const auto found = m_legs.find(member);
    if (!m_cameraTrack || found == m_legs.end())
        co_return false;
    // This copy keeps the leg alive through the await even if it leaves `m_legs` meanwhile.
    const LegPtr leg = found->second;
    if (!leg->videoSender) {
        log(u"cam_leg_unsupported"_s);
        co_return false;
    }
    const auto screenSender = m_screenSenders.find(member);
    if (m_screenSharing && screenSender != m_screenSenders.end() && screenSender->second == leg->videoSender) {
        // The camera comes back to this slot when sharing stops.
        m_restoreTracks[member] = m_cameraTrack;
        co_return true;
    }
    const std::weak_ptr<const bool> life = m_life;
    try {
        auto replacing = leg->videoSender->replaceTrack(m_cameraTrack);
        co_await std::move(replacing);
        co_return true;
    } catch (const std::exception& error) {
        if (!life.expired())
            logError(u"gcall_cam_replace_fail"_s, cameraFailureText(error));
        co_return false;
    }
}

// Takes the first negotiated video transceiver as the leg's slot; an empty mid means it is not
// negotiated yet. A leg that already has a slot keeps it, so repeated calls change nothing.
void GroupCallEngine::adoptCameraSlot(Leg& leg)
{
    if (leg.videoSender || !leg.pc || !m_micStream)
        return;
    try {
        for (const TransceiverPtr& transceiver : leg.pc->transceivers()) {
            const SenderPtr sender = transceiver->sender();
            if (transceiver->mid().isEmpty() || transceiver->kind() != u"video" || !sender)
                continue;
            // An empty sender is opened for sending now, so that a later `replaceTrack` can put
            // the camera on it. Naming the microphone's stream groups the video with this device's
            // sound.
            if (!sender->track()) {
                transceiver->setDirection(TransceiverDirection::sendrecv);
                sender->setStreams(QStringList { m_micStream->id() });
            }
            leg.videoSender = sender;
            return;
        }
    } catch (const std::exception& error) {
        logError(u"gcall_cam_slot_fail"_s, cameraFailureText(error));
    }
}

bool GroupCallEngine::peerVideoOn(const QString& member) const
{
    // A video call assumes a camera is on until the member is listed as off; a sound call assumes
    // it is off until listed as on. A member in both sets counts as on. The leg must also have a
    // renderer.
    if (!m_cameraOnPeers.contains(member) && (!m_video || m_cameraOffPeers.contains(member)))
        return false;
    const auto leg = m_legs.find(member);
    return leg != m_legs.end() && leg->second->remoteRenderer != nullptr;
}

QCoro::Task<std::vector<AudioRouteOption>> GroupCallEngine::availableAudioRoutes()
{
    return desktopAudioOutputs(m_media().devices());
}

QCoro::Task<> GroupCallEngine::setAudioRoute(AudioRouteOption option)
{
    const std::weak_ptr<const bool> life = m_life;
    auto selecting = selectDesktopAudioOutput(m_media().devices(), option);
    const bool selected = co_await std::move(selecting);
    // The stored route changes only after the device was really selected, so a failed choice
    // leaves the old one showing.
    if (life.expired() || !selected)
        co_return;
    m_audioOutputId = option.deviceId;
    m_audioRoute = option.route;
    notifyListeners();
}

QCoro::Task<> GroupCallEngine::switchCamera()
{
    co_return;
}

} // namespace velkani
