// Sharing my screen with every member of a group call. The screen goes on
// each leg's video slot when it has one (the camera's track is kept to come
// back), else on a sender of its own that is negotiated once and reused by
// later shares of the call. The members hear of the share only once frames
// are encoded; a share whose frames never flow stops itself.

#include "app/calls/call_limits.h"
#include "app/calls/group_call_engine.h"
#include "app/calls/media/desktop_screen_source.h"
#include "app/l10n/lang.h"

#include <exception>

using namespace Qt::StringLiterals;

namespace velkani {

// The result is a text for the user, or nothing when the share started or needs no message. A
// superseded attempt arrives from shareScreen as GroupCallLegError and stays silent; other
// failures release the capture and become a translated message.
QCoro::Task<std::optional<QString>> GroupCallEngine::startScreenShare()
{
    if (!active() || !m_gid)
        co_return tx(u"Screen share works once the call is connected."_s);
    if (m_screenSharing)
        co_return std::nullopt;
    // Taken before the first co_await, because the engine may be destroyed while this coroutine is
    // suspended. The catch below tests it before touching members.
    const std::weak_ptr<const bool> life = m_life;
    try {
        auto sharing = shareScreen();
        std::optional<QString> refusal = co_await std::move(sharing);
        co_return refusal;
    } catch (const GroupCallLegError&) {
        // The call that asked is gone, and its media with it.
        co_return std::nullopt;
    } catch (const std::exception& error) {
        if (life.expired())
            co_return std::nullopt;
        releaseScreen();
        const QString what = QString::fromUtf8(error.what());
        logError(u"screen_share_fail"_s, what);
        if (what.contains(u"permission"_s) || what.contains(u"Permission"_s))
            co_return tx(u"Screen share was not allowed."_s);
        co_return tx(u"Could not start screen share."_s);
    }
}

// Opens the capture, puts its track on the legs one by one, then starts the frame watch. The
// engine can change during each co_await, so the state is tested again after every one of them
// before going on.
QCoro::Task<std::optional<QString>> GroupCallEngine::shareScreen()
{
    const std::weak_ptr<const bool> life = m_life;
    const int generation = m_generation;
    // The life test has to stay first: it short-circuits, so m_generation is not read through a
    // destroyed engine. The generation catches a call that ended and was followed by another one
    // while this was suspended.
    const auto current = [&] { return !life.expired() && m_generation == generation && active(); };
    auto asking = desktopScreenConstraints(m_media().devices());
    const std::optional<Json> constraints = co_await std::move(asking);
    if (!current())
        throw GroupCallLegError("gcall screen share superseded");
    if (!constraints)
        co_return tx(u"No screen to share was found on this PC."_s);
    m_screenScope = u"screen"_s;
    auto opening = m_media().devices().getDisplayMedia(*constraints);
    StreamPtr stream = co_await std::move(opening);
    // At this point m_screenStream does not hold the new stream, so releaseScreen could not find
    // it. Every early exit from here to the assignment below has to dispose of it itself.
    if (!current() || m_screenSharing) {
        if (stream)
            stream->dispose();
        throw GroupCallLegError("gcall screen share superseded");
    }
    if (!stream || stream->videoTracks().empty()) {
        if (stream)
            stream->dispose();
        co_return tx(u"No screen track was produced."_s);
    }
    m_screenStream = stream;
    m_screenTrack = stream->videoTracks().front();
    // The local copy identifies this share. When m_screenTrack no longer equals it, a stop or a
    // later share has taken over. The handler below also holds the track, until releaseScreen
    // disconnects it.
    const TrackPtr track = m_screenTrack;
    // A capture that fails on its own (an X error, the monitor gone, the
    // portal's stream closed) ends the share as if the user stopped it.
    connect(track.get(), &MediaStreamTrack::endedChanged, this, [this, track] {
        if (!m_screenSharing || m_screenTrack != track || !track->ended())
            return;
        log(u"screen_capture_ended"_s);
        auto stopping = stopScreenShare();
        Q_UNUSED(stopping);
    });
    // Names are copied because m_legs can change while a leg is awaited, which would invalidate a
    // map iterator. addScreenToLeg looks each name up again and skips a leg that has gone.
    std::vector<QString> members;
    for (const auto& [member, leg] : m_legs)
        members.push_back(member);
    for (const QString& member : members) {
        try {
            auto adding = addScreenToLeg(member, track, stream);
            co_await std::move(adding);
        } catch (const std::exception& error) {
            // One leg that cannot carry the screen leaves the others sharing.
            if (!life.expired())
                logError(u"screen_share_leg_fail"_s, QString::fromUtf8(error.what()));
        }
        // A stop during this loop finds m_screenSharing still false, so it just releases the
        // capture. That clears m_screenTrack, and this test then ends the attempt.
        if (!current() || m_screenTrack != track)
            throw GroupCallLegError("gcall screen share superseded");
    }
    m_screenSharing = true;
    // Sharing but not yet live is the state in which the share button reads as starting.
    // checkScreenFrames sets the live flag.
    m_screenLive = false;
    m_screenNotice.reset();
    log(u"screen_share_on"_s, Json { { "scope", m_screenScope }, { "legs", m_legs.size() } });
    notifyListeners();
    // Each share and each stop takes a new run number, so a timer or a frame count left from an
    // earlier run sees a mismatch and gives up.
    const int run = ++m_screenRun;
    m_screenWatch.reset();
    auto counting = videoFramesEncoded();
    // Frames already counted before the watch prove nothing about the screen. With a baseline of
    // 300, a later count of 300 keeps waiting and 301 makes the share live.
    const qint64 baseline = co_await std::move(counting);
    if (!life.expired() && m_screenSharing && m_screenRun == run)
        watchScreenFrames(baseline, 0);
    co_return std::nullopt;
}

QCoro::Task<> GroupCallEngine::addScreenToLeg(QString member, TrackPtr track, StreamPtr stream)
{
    const auto found = m_legs.find(member);
    if (found == m_legs.end() || !found->second->pc)
        co_return;
    const LegPtr leg = found->second;
    const std::weak_ptr<const bool> life = m_life;
    if (leg->videoSender) {
        const SenderPtr slot = leg->videoSender;
        // Noted before the swap. For this slot stopScreenShare puts back the camera track current
        // at that time, not this entry.
        m_restoreTracks[member] = m_cameraTrack;
        auto replacing = slot->replaceTrack(track);
        co_await std::move(replacing);
        // The member may have been given a new leg during the swap. Recording the old leg's sender
        // would make a later share reuse a sender that belongs to no current leg.
        if (life.expired() || !isLeg(member, leg))
            co_return;
        m_screenSenders[member] = slot;
        m_addedScreenSenders.remove(member);
        co_return;
    }
    // A sender added by an earlier share of this call keeps no track once
    // that share ended, so it is looked for first.
    SenderPtr sender;
    if (const auto recorded = m_screenSenders.find(member); recorded != m_screenSenders.end())
        sender = recorded->second;
    if (!sender) {
        for (const SenderPtr& each : leg->pc->senders()) {
            if (each->track() && each->track()->kind() == u"video") {
                sender = each;
                break;
            }
        }
    }
    if (!sender) {
        auto adding = leg->pc->addTrack(track, stream);
        SenderPtr added = co_await std::move(adding);
        if (life.expired() || !isLeg(member, leg))
            co_return;
        m_screenSenders[member] = added;
        m_addedScreenSenders.insert(member);
        // Nothing was on this sender before the share, so stopping leaves it without a track.
        m_restoreTracks[member] = nullptr;
        // The new sender needs an offer; it waits for the member's chain.
        auto offering = peerOp(member, [this, member, leg] { return sendOffer(member, leg, false, false); });
        Q_UNUSED(offering);
        co_return;
    }
    // Tells a sender added by an earlier share from one that carried other video. The lookup may
    // insert an empty entry for the member; it cannot equal the sender found here, and
    // stopScreenShare skips empty ones.
    const bool ours = m_screenSenders[member] == sender && m_addedScreenSenders.contains(member);
    m_restoreTracks[member] = ours ? nullptr : sender->track();
    auto replacing = sender->replaceTrack(track);
    co_await std::move(replacing);
    if (life.expired() || !isLeg(member, leg))
        co_return;
    m_screenSenders[member] = sender;
    if (!ours)
        m_addedScreenSenders.remove(member);
}

// Arms one poll. checkScreenFrames arms the next with ticks raised by one, so polls do not overlap
// even when counting is slow.
void GroupCallEngine::watchScreenFrames(qint64 baseline, int ticks)
{
    const int run = m_screenRun;
    arm(m_screenWatch, call_limits::kScreenFramePoll, [this, baseline, ticks, run] {
        if (m_screenRun != run)
            return;
        auto checking = checkScreenFrames(baseline, ticks);
        Q_UNUSED(checking);
    });
}

QCoro::Task<> GroupCallEngine::checkScreenFrames(qint64 baseline, int ticks)
{
    const int run = m_screenRun;
    if (!m_screenSharing)
        co_return;
    const std::weak_ptr<const bool> life = m_life;
    auto counting = videoFramesEncoded();
    const qint64 frames = co_await std::move(counting);
    // The share may have been stopped or restarted while the frames were counted; this result then
    // belongs to the old run and must not announce the new one.
    if (life.expired() || !m_screenSharing || m_screenRun != run)
        co_return;
    if (frames > baseline) {
        m_screenLive = true;
        m_screenNotice.reset();
        send(Json { { "kind", "gscreen_on" }, { "cid", m_cid.value_or(QString()) } });
        log(u"screen_live"_s, Json { { "after_s", ticks } });
        notifyListeners();
        co_return;
    }
    // Ticks start at 0, so a limit of 5 gives polls at ticks 0 to 4; at tick 4, 4 + 1 is not below
    // 5 and the share stops.
    if (ticks + 1 < call_limits::kScreenFramePolls) {
        watchScreenFrames(baseline, ticks + 1);
        co_return;
    }
    log(u"screen_no_frames"_s, Json { { "scope", m_screenScope } });
    auto stopping = stopScreenShare();
    co_await std::move(stopping);
    if (life.expired())
        co_return;
    // Set after the stop, because stopScreenShare clears the notice.
    m_screenNotice = tx(u"Sharing didn't start — try Share again"_s);
    notifyListeners();
}

// Gives each sender its earlier track back, tells the members, then ends the capture. A share that
// is still being set up has only its capture to release.
QCoro::Task<> GroupCallEngine::stopScreenShare()
{
    m_screenWatch.reset();
    ++m_screenRun;
    if (!m_screenSharing) {
        releaseScreen();
        co_return;
    }
    // Cleared before the first co_await, so a track that ends during the restore does not start
    // another stop through the ended handler.
    m_screenSharing = false;
    m_screenLive = false;
    const std::weak_ptr<const bool> life = m_life;
    // A copy, because forgetScreenSender may erase from the map while a replacement is awaited.
    const std::map<QString, SenderPtr> senders = m_screenSenders;
    for (const auto& [member, sender] : senders) {
        if (!sender)
            continue;
        const auto leg = m_legs.find(member);
        const auto restore = m_restoreTracks.find(member);
        TrackPtr back;
        // The camera may have been switched on or off during the share, so the slot gets the track
        // of now. A sender added for the screen matches neither branch and gets null.
        if (leg != m_legs.end() && leg->second->videoSender == sender)
            back = m_cameraTrack;
        else if (!m_addedScreenSenders.contains(member) && restore != m_restoreTracks.end())
            back = restore->second;
        try {
            auto replacing = sender->replaceTrack(back);
            co_await std::move(replacing);
        } catch (...) {
            // The sender keeps the screen's ended track; it sends nothing.
        }
        if (life.expired())
            co_return;
    }
    // m_screenSenders and m_addedScreenSenders are kept, which is how the next share finds its
    // senders without negotiating again.
    m_restoreTracks.clear();
    if (m_gid && m_cid)
        send(Json { { "kind", "gscreen_off" }, { "cid", *m_cid } });
    releaseScreen();
    m_screenNotice.reset();
    log(u"screen_share_off"_s);
    notifyListeners();
}

void GroupCallEngine::releaseScreen()
{
    // Emptying the members first makes a repeated call harmless. The handler is disconnected
    // before stop(), so that ending the track here is not taken for a capture that failed.
    const TrackPtr track = std::exchange(m_screenTrack, nullptr);
    const StreamPtr stream = std::exchange(m_screenStream, nullptr);
    try {
        if (track) {
            disconnect(track.get(), nullptr, this, nullptr);
            track->stop();
        }
        if (stream)
            stream->dispose();
    } catch (...) {
    }
}

void GroupCallEngine::forgetScreenSender(const QString& member)
{
    // The three records describe one sender and go together. A sender left behind would be picked
    // up by addScreenToLeg for the member's next leg.
    m_screenSenders.erase(member);
    m_restoreTracks.erase(member);
    m_addedScreenSenders.remove(member);
}

} // namespace velkani
