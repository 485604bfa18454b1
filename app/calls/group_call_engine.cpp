/*
 * Runs this device's part in group calls: starting, joining and leaving them, and keeping a table
 * of the call known for each group. `start` and `join` set the group and call ids, `enter` opens
 * the media, and only when that succeeds does the phase become active and the first signal go out.
 * `teardown` is the shared way back to idle for leaving, failed entry and shutdown. Coroutines
 * resume under two guards: `m_life` tells whether the engine still exists, `m_generation` whether
 * the attempt is still the current one.
 */
#include "app/calls/group_call_engine.h"

#include "app/calls/call_ids.h"
#include "app/calls/group_call_ids.h"
#include "app/l10n/lang.h"

#include <exception>

using namespace Qt::StringLiterals;

namespace velkani {
namespace {

qint64 nowS()
{
    return Clock::instance().nowMs() / 1000;
}

// A signal is sent in the background; its failure is the sender's to log.
QCoro::Task<> sendCaught(GroupCallEngine::SendSignal sendSignal, QString gid, Json signal, std::optional<QString> wake)
{
    // The coroutine holds its parameters by value, so it does not read the engine's members after
    // the caller has moved on. Errors end here because nobody awaits this task.
    try {
        auto sending = sendSignal(std::move(gid), std::move(signal), std::move(wake));
        co_await std::move(sending);
    } catch (...) {
    }
}

// Without an own id every member counts as another. With own id a, the set {a} gives false and {a,
// b} gives true.
bool holdsOther(const QSet<QString>& members, const std::optional<QString>& me)
{
    for (const QString& member : members) {
        if (member != me)
            return true;
    }
    return false;
}

} // namespace

GroupCallEngine::GroupCallEngine(std::function<QCoro::Task<Json>()> iceServers, Log log,
    std::function<std::optional<QString>()> myId, SendSignal sendSignal, MediaEngineSource media,
    CallEngineSettings settings, QObject* parent)
    : ChangeNotifier(parent), m_iceServers(std::move(iceServers)), m_log(std::move(log)), m_myId(std::move(myId)),
      m_sendSignal(std::move(sendSignal)), m_media(std::move(media)), m_settings(std::move(settings))
{
    // Both hooks ask `m_media` for the engine at each use, not during construction.
    createPeerConnection = [this](Json config) -> QCoro::Task<PeerConnectionPtr> {
        return m_media().createPeerConnection(PeerConnectionConfig::fromJson(config));
    };
    openUserMedia
        = [this](Json constraints) -> QCoro::Task<StreamPtr> { return m_media().devices().getUserMedia(constraints); };
}

GroupCallEngine::~GroupCallEngine()
{
    // The watcher outlives this object and its callback holds `this`, so the listener has to go.
    AudioRouteWatcher::instance().removeListener(this);
    for (auto& [member, leg] : m_legs) {
        if (leg->pc) {
            // A closing connection reports its state at once: nothing of
            // this engine, nor its listeners, hears it while it goes.
            disconnect(leg->pc.get(), nullptr, this, nullptr);
            // A destructor cannot await, so closing is started and its task let go.
            auto closing = leg->pc->close();
            Q_UNUSED(closing);
        }
    }
    // The share's capture ends with its stream below: as no user's stop, it
    // sends nothing from a state that goes with this engine.
    m_screenSharing = false;
    for (const StreamPtr& stream : { m_micStream, m_cameraStream, m_screenStream }) {
        if (stream)
            stream->dispose();
    }
}

qint64 GroupCallEngine::nonceMs(const QString& nonce)
{
    return joinNonceMs(nonce);
}

std::optional<QString> GroupCallEngine::me() const
{
    return m_myId ? m_myId() : std::nullopt;
}

bool GroupCallEngine::refuses() const
{
    // `m_entering` is tested besides `active()` because the phase is still idle while the media
    // opens; without it a second start could run alongside the first.
    return !me() || active() || m_entering || (otherCallBusy && otherCallBusy());
}

void GroupCallEngine::log(const QString& action, const Json& data) const
{
    if (m_log)
        m_log(u"gcall"_s, action, data);
}

void GroupCallEngine::logError(const QString& action, const QString& error) const
{
    if (m_log)
        m_log(u"error"_s, action, Json { { "err", error } });
}

void GroupCallEngine::send(Json signal, std::optional<QString> wake)
{
    // Without a group the signal is dropped, which is why `leave` has to send before `teardown`
    // clears `m_gid`. A signal that lacks a call id gets a null `cid`.
    if (!m_sendSignal || !m_gid)
        return;
    // Every signal opens with its kind, group and call.
    Json ordered { { "kind", signal.value("kind", Json()) }, { "gid", *m_gid },
        { "cid", signal.value("cid", Json()) } };
    for (auto& [key, value] : signal.items()) {
        if (key != "kind" && key != "gid" && key != "cid")
            ordered[key] = std::move(value);
    }
    auto sending = sendCaught(m_sendSignal, *m_gid, std::move(ordered), std::move(wake));
    Q_UNUSED(sending);
}

// The timer keeps a reference to `slot`, so the slot has to stay in place for as long as the timer
// is armed.
void GroupCallEngine::arm(
    std::unique_ptr<ScheduledCall>& slot, std::chrono::milliseconds delay, std::function<void()> work)
{
    slot = Clock::instance().schedule(delay, [this, &slot, work = std::move(work)] {
        // The fired timer moves out of its slot before the work runs. The work can then clear or
        // rearm the slot, as `leave` does with `m_noAnswerTimer`, without destroying the function
        // being executed.
        m_firedTimer = std::move(slot);
        work();
    });
}

// The pointer belongs to `m_calls` and dies with its entry, so it must not be kept across an
// await; `join` looks the call up afresh after entering.
GroupCallInfo* GroupCallEngine::known(const QString& groupId)
{
    const auto found = m_calls.find(groupId);
    return found == m_calls.end() ? nullptr : found->second.get();
}

// The first route follows `m_video`, so callers set that before entering. Dropping the notice
// keeps a sentence about the last call from showing up after this one.
void GroupCallEngine::resetLocalControls()
{
    m_muted = false;
    m_cameraOn = false;
    m_cameraStarting = false;
    m_audioRoute = m_video ? AudioRoute::speaker : AudioRoute::earpiece;
    m_speakerOn = m_audioRoute == AudioRoute::speaker;
    m_mutedPeers.clear();
    m_cameraOffPeers.clear();
    m_cameraOnPeers.clear();
    m_endNotice.reset();
}

// A microphone failure is thrown to `enter` and ends the attempt, while a camera failure is only
// logged and the call goes on with sound.
QCoro::Task<> GroupCallEngine::openMedia(bool withCamera)
{
    const std::weak_ptr<const bool> life = m_life;
    if (!m_micStream) {
        auto opening = openUserMedia(Json {
            { "audio", { { "echoCancellation", true }, { "noiseSuppression", true }, { "autoGainControl", true } } },
            { "video", false } });
        StreamPtr stream = co_await std::move(opening);
        // The engine is gone, so the stream has no owner and is disposed here.
        if (life.expired()) {
            if (stream)
                stream->dispose();
            co_return;
        }
        m_micStream = std::move(stream);
    }
    if (withCamera) {
        m_cameraStarting = true;
        auto opening = openCamera();
        const bool opened = co_await std::move(opening);
        if (life.expired())
            co_return;
        m_cameraStarting = false;
        if (!opened)
            log(u"cam_open_at_join_failed"_s);
    }
    // Registered while the phase is still idle, which `onAudioDevicesChanged` ignores. `teardown`
    // and the destructor take the listener off again.
    AudioRouteWatcher::instance().addListener(this, [this](bool headset) { onAudioDevicesChanged(headset); });
}

// Returns true if this attempt is still current, and false if the call was left while the media
// opened. A media failure is thrown on after `teardown`, so callers need not clean up in that
// case.
QCoro::Task<bool> GroupCallEngine::enter(bool withCamera, QString failAction)
{
    resetLocalControls();
    m_entering = true;
    // If this makes the generation 6, a `leave` during opening raises it to 7 and its `teardown`
    // to 8, so the comparison at the end fails.
    const int generation = ++m_generation;
    notifyListeners();
    const std::weak_ptr<const bool> life = m_life;
    std::exception_ptr failure;
    try {
        auto opening = openMedia(withCamera);
        co_await std::move(opening);
    } catch (const std::exception& error) {
        failure = std::current_exception();
        if (!life.expired())
            log(failAction, Json { { "err", error.what() } });
    }
    // Thrown instead of returning false, since on false the callers log and tear down, which would
    // touch a destroyed engine.
    if (life.expired())
        throw GroupCallLegError("gcall engine gone");
    m_entering = false;
    if (failure) {
        teardown();
        std::rethrow_exception(failure);
    }
    co_return m_generation == generation;
}

// False means refused or abandoned. A group whose call is already known is refused as well, since
// that call is to be joined.
QCoro::Task<bool> GroupCallEngine::start(QString groupId, bool video)
{
    const std::optional<QString> mine = me();
    if (refuses())
        co_return false;
    // An outdated entry is dropped first, or it would block a new call in the group.
    pruneStale(groupId);
    if (m_calls.contains(groupId))
        co_return false;
    m_gid = groupId;
    m_cid = newGroupCallId();
    m_video = video;
    auto entering = enter(video, u"start_failed"_s);
    if (!co_await std::move(entering)) {
        log(u"start_abandoned"_s);
        // `m_current` is not set yet, so this reports no call record.
        teardown();
        co_return false;
    }
    m_joinNonce = newJoinNonce();
    // The table and `m_current` share one object, so a member change made through either is seen
    // by both. `mine` holds a value here because `refuses()` turns away a missing id.
    m_current = std::make_shared<GroupCallInfo>(groupId, *m_cid, video, QSet<QString> { *mine });
    m_calls[groupId] = m_current;
    m_joinedAtMs = Clock::instance().nowMs();
    m_startedByMe = true;
    m_phase = GroupCallPhase::active;
    startMeshSampling();
    armNoAnswer();
    Json invite { { "kind", "invite" }, { "cid", *m_cid }, { "gid", groupId }, { "jn", *m_joinNonce } };
    if (video)
        invite["video"] = true;
    invite["ts"] = nowS();
    send(std::move(invite), u"call"_s);
    log(u"start"_s, Json { { "cid", m_cid->left(6) }, { "video", video } });
    announceRecordPolicy();
    notifyListeners();
    co_return true;
}

QCoro::Task<bool> GroupCallEngine::join(QString groupId, bool openCamera)
{
    const std::optional<QString> mine = me();
    // A copy, since the table may change while the media opens.
    const std::optional<GroupCallInfo> info = infoFor(groupId);
    if (!info || refuses())
        co_return false;
    if (isFull(*info)) {
        log(u"join_refused"_s, Json { { "why", "full" }, { "n", info->members.size() } });
        co_return false;
    }
    m_gid = groupId;
    m_cid = info->cid;
    m_video = info->video;
    // Asking for the camera has no effect when the call itself is sound only.
    auto entering = enter(openCamera && info->video, u"join_failed"_s);
    const bool entered = co_await std::move(entering);
    GroupCallInfo* call = known(groupId);
    // The entry may have vanished or been replaced by a newer call of the same group during the
    // await; comparing the ids catches the second case.
    if (!entered || !call || call->cid != m_cid) {
        log(u"join_abandoned"_s);
        teardown();
        co_return false;
    }
    m_joinNonce = newJoinNonce();
    call->add(*mine);
    m_current = m_calls[groupId];
    m_joinedAtMs = Clock::instance().nowMs();
    m_startedByMe = false;
    m_phase = GroupCallPhase::active;
    startMeshSampling();
    send(Json { { "kind", "join" }, { "cid", *m_cid }, { "gid", groupId }, { "jn", *m_joinNonce } });
    // Members of a video call are taken to be on camera until they say otherwise, as in
    // `peerVideoOn`, so joining without one has to be announced.
    if (m_video && !m_cameraOn)
        send(Json { { "kind", "gcam" }, { "cid", *m_cid }, { "off", true } });
    // Those already in the call are expected to offer.
    for (const QString& member : call->members) {
        if (member != mine)
            armLiveness(member);
    }
    log(u"join"_s, Json { { "cid", m_cid->left(6) }, { "peers", call->members.size() } });
    announceRecordPolicy();
    notifyListeners();
    co_return true;
}

// Tells the others, updates the table and then tears down, in that order, because `teardown`
// clears the ids that the signal needs.
QCoro::Task<> GroupCallEngine::leave()
{
    ++m_generation;
    m_noAnswerTimer.reset();
    // The call was not announced or joined yet, so no signal is due. `m_entering` stays set until
    // `enter` resumes, which keeps `refuses()` true for that time.
    if (m_entering) {
        log(u"leave_while_entering"_s);
    } else if (m_gid && m_cid && active()) {
        const std::optional<QString> mine = me();
        GroupCallInfo* call = known(*m_gid);
        // An entry with another id is a different call, whose members must not be changed here.
        if (call && call->cid != m_cid)
            call = nullptr;
        // With no matching entry this device counts as the last one. `ringing` is added only for a
        // last leaver within the ringing window, whose final second is included.
        const bool last = !call || !holdsOther(call->members, mine);
        const bool ringing = last && call && nowS() - call->startedAt <= kRingingWindowS;
        Json signal { { "kind", "leave" }, { "cid", *m_cid }, { "gid", *m_gid } };
        if (last)
            signal["end"] = true;
        if (ringing)
            signal["ringing"] = true;
        if (m_joinNonce)
            signal["jn"] = *m_joinNonce;
        send(std::move(signal));
        if (call) {
            if (mine)
                call->members.remove(*mine);
            // `call` dangles after this erase, but `m_current` still holds the object for the
            // record that `teardown` writes.
            if (call->members.isEmpty())
                m_calls.erase(*m_gid);
        }
        log(u"leave"_s, Json { { "cid", m_cid->left(6) } });
    }
    teardown();
    co_return;
}

// Goes idle without sending a leave signal. Clearing the table first does not lose the record,
// because `m_current` shares ownership of its call.
QCoro::Task<> GroupCallEngine::shutdown()
{
    m_calls.clear();
    teardown();
    co_return;
}

void GroupCallEngine::leaveIfAlone(const QString& why, const QString& notice)
{
    // Either another listed member or a remaining leg keeps the call going.
    if (!active() || (m_current && holdsOther(m_current->members, me())) || !m_legs.empty())
        return;
    log(u"auto_leave_alone"_s, Json { { "why", why }, { "cid", m_cid.value_or(QString()).left(6) } });
    // Survives the `teardown` within `leave`, which does not touch the notice; the next `enter`
    // clears it.
    noteForChat(notice);
    auto leaving = leave();
    Q_UNUSED(leaving);
}

void GroupCallEngine::armNoAnswer()
{
    arm(m_noAnswerTimer, kNoAnswer, [this, armedFor = m_cid] {
        // The id check keeps a timer armed for one call from ending a later one. `everSeen` is
        // used instead of `members`, so someone who joined and left again still counts as an
        // answer.
        if (!active() || m_cid != armedFor || (m_current && holdsOther(m_current->everSeen, me())))
            return;
        if (m_legs.empty())
            leaveIfAlone(u"no_answer"_s, tx(u"No one joined the call"_s));
    });
}

// Can be run again on an idle engine: `m_current` is empty by then, so no second record is
// reported.
void GroupCallEngine::teardown()
{
    resetRecording();
    // The record is made before anything is cleared, as it needs the call and its joining time. An
    // attempt that never became active has neither and leaves no record.
    if (m_current && m_joinedAtMs) {
        const GroupCallRecord record { m_current->gid, m_current->cid, m_current->video, m_startedByMe,
            holdsOther(m_current->everSeen, me()), (Clock::instance().nowMs() - *m_joinedAtMs) / 1000 };
        if (onCallRecord)
            onCallRecord(record);
    }
    m_current.reset();
    m_joinedAtMs.reset();
    // Makes a pending `enter` or `setCamera` see that its attempt is over.
    ++m_generation;
    m_noAnswerTimer.reset();
    m_peerOps.clear();
    m_gonePeers.clear();
    m_joinNonce.reset();
    stopMeshSampling();
    m_sharingPeers.clear();
    // Starts from the first entry each time, as `closeLeg` changes the map; the loop ends only
    // because each call takes its leg out.
    while (!m_legs.empty())
        closeLeg(m_legs.begin()->first);
    m_livenessTimers.clear();
    m_lastHeardMs.clear();
    for (StreamPtr* stream : { &m_cameraStream, &m_micStream }) {
        if (*stream)
            (*stream)->dispose();
        stream->reset();
    }
    m_cameraTrack.reset();
    m_screenWatch.reset();
    // The run number and sharing flags change before the screen is released, so the end of the
    // capture finds no share in progress.
    ++m_screenRun;
    m_screenSharing = false;
    m_screenLive = false;
    m_screenNotice.reset();
    releaseScreen();
    m_screenSenders.clear();
    m_restoreTracks.clear();
    m_addedScreenSenders.clear();
    if (m_localRenderer)
        m_localRenderer->dispose();
    m_localRenderer.reset();
    AudioRouteWatcher::instance().removeListener(this);
    m_muted = false;
    m_cameraOn = false;
    m_cameraStarting = false;
    m_speakerOn = false;
    m_audioRoute = AudioRoute::earpiece;
    m_mutedPeers.clear();
    m_cameraOffPeers.clear();
    m_cameraOnPeers.clear();
    m_phase = GroupCallPhase::idle;
    m_gid.reset();
    m_cid.reset();
    m_video = false;
    // Comes last, so listeners read a fully idle engine.
    notifyListeners();
}

void GroupCallEngine::pruneStale(const std::optional<QString>& only)
{
    for (auto it = m_calls.begin(); it != m_calls.end();) {
        // With `only` set, other groups are left alone. The call this device is in is kept however
        // old it is.
        const bool skip = (only && it->first != *only) || (active() && it->first == m_gid);
        const qint64 ageS = nowS() - it->second->startedAt;
        // An entry exactly `kStaleCallS` old still stays.
        if (skip || ageS <= kStaleCallS) {
            ++it;
            continue;
        }
        it = m_calls.erase(it);
        log(u"gossip_pruned"_s, Json { { "age_s", ageS } });
    }
}

// Drops an outdated entry before looking, and returns a copy that later table changes do not
// affect.
std::optional<GroupCallInfo> GroupCallEngine::infoFor(const QString& groupId)
{
    pruneStale(groupId);
    const GroupCallInfo* call = known(groupId);
    return call ? std::optional<GroupCallInfo>(*call) : std::nullopt;
}

bool GroupCallEngine::isFull(const GroupCallInfo& info) const
{
    const std::optional<QString> mine = me();
    // This device is left out of the count, so being listed already does not lock it out. With a
    // cap of 4, four members including this one leave 3 others and room; four others mean full.
    const qsizetype others = info.members.size() - (mine && info.members.contains(*mine) ? 1 : 0);
    return others >= capFor(info.video);
}

std::optional<GroupCallInfo> GroupCallEngine::ringTarget(const std::optional<QString>& ringKey)
{
    pruneStale();
    const GroupCallInfo* target = nullptr;
    for (const auto& [group, call] : m_calls) {
        // A given key has to match a call exactly, and no match gives none instead of some other
        // call. Without a key the latest start wins: of calls started at 100 and 160, the second
        // is returned.
        if (ringKey && !ringKey->isEmpty()) {
            if (callCid(call->cid) == *ringKey)
                return *call;
        } else if (!target || call->startedAt > target->startedAt) {
            target = call.get();
        }
    }
    return target ? std::optional<GroupCallInfo>(*target) : std::nullopt;
}

void GroupCallEngine::noteForChat(const QString& sentence)
{
    m_endNotice = sentence;
    m_endNoticeAtMs = Clock::instance().nowMs();
}

std::optional<QString> GroupCallEngine::takeEndNotice()
{
    // Taking the notice removes it even when it proves too old to show, so it is returned once at
    // most.
    const std::optional<QString> notice = std::exchange(m_endNotice, std::nullopt);
    if (!notice || Clock::instance().nowMs() - m_endNoticeAtMs > kEndNoticeMs)
        return std::nullopt;
    return notice;
}

// Follows a headset being plugged in or out. Unplugging goes to the call's default, speaker for
// video and earpiece for sound, and not to the route used before the headset.
void GroupCallEngine::onAudioDevicesChanged(bool headsetPresent)
{
    if (!active())
        return;
    if (headsetPresent && m_audioRoute != AudioRoute::headset)
        m_audioRoute = AudioRoute::headset;
    else if (!headsetPresent && m_audioRoute == AudioRoute::headset)
        m_audioRoute = m_video ? AudioRoute::speaker : AudioRoute::earpiece;
    else
        return;
    m_speakerOn = m_audioRoute == AudioRoute::speaker;
    log(u"audio_route_follow"_s, Json { { "route", audioRouteName(m_audioRoute) } });
    notifyListeners();
}

void GroupCallEngine::onNativeAudioRoute(bool headset, bool speaker)
{
    if (!active())
        return;
    // A headset outranks the speaker when both are reported.
    const AudioRoute route = headset ? AudioRoute::headset : speaker ? AudioRoute::speaker : AudioRoute::earpiece;
    const bool speakerOn = route == AudioRoute::speaker;
    if (route == m_audioRoute && speakerOn == m_speakerOn)
        return;
    m_audioRoute = route;
    m_speakerOn = speakerOn;
    log(u"audio_route_native"_s, Json { { "route", audioRouteName(route) } });
    notifyListeners();
}

int GroupCallEngine::connectedCount() const
{
    int count = 0;
    for (const auto& [member, leg] : m_legs)
        count += leg->connected ? 1 : 0;
    return count;
}

// One leg without running encryption makes the whole call count as unsealed. A call with no legs
// is not sealed either, since there is nothing to vouch for.
bool GroupCallEngine::mediaSealed() const
{
    if (m_legs.empty())
        return false;
    for (const auto& [member, leg] : m_legs) {
        if (!leg->e2ee || !leg->e2ee->started() || leg->e2ee->off())
            return false;
    }
    return true;
}

} // namespace velkani
