/*
 * Drives the app's one-to-one and group calls from JSON requests and reports their state as JSON.
 * Placing or accepting a call only starts the work and answers at once, so how it went has to be
 * read later with a state op; entering or leaving a group call and changing settings are awaited
 * first. The state ops combine what the engines hold with statistics asked from the peer
 * connections. That asking suspends the coroutine, and calls or the app state may change
 * meanwhile, which decides what is read before it and what is checked or copied around it.
 */
#include "tests/e2e/peer_call_ops.h"

#include "app/calls/call_engine.h"
#include "app/calls/call_ids.h"
#include "app/calls/group_call_engine.h"
#include "app/calls/gst/gst_local_track.h"
#include "app/calls/media_e2ee.h"
#include "app/desktop/push_service.h"
#include "app/state/app_state.h"
#include "app/state/calls/calls_family.h"
#include "app/state/chats/chats_family.h"
#include "app/util/clock.h"
#include "tests/e2e/peer_json.h"
#include "tests/e2e/peer_notices.h"
#include "tests/e2e/rekeyed_connection.h"

#include <algorithm>
#include <map>
#include <set>

using namespace Qt::StringLiterals;

namespace velkani::test {

namespace {

// The switch has no default label, so a compiler that warns about unhandled enumerators can point
// out a new state. The last return covers a value outside the enum.
std::string cryptorStateName(FrameCryptorState state)
{
    switch (state) {
    case FrameCryptorState::created:
        return "created";
    case FrameCryptorState::ok:
        return "ok";
    case FrameCryptorState::encryptionFailed:
        return "encryptionFailed";
    case FrameCryptorState::decryptionFailed:
        return "decryptionFailed";
    case FrameCryptorState::missingKey:
        return "missingKey";
    case FrameCryptorState::keyRatcheted:
        return "keyRatcheted";
    case FrameCryptorState::internalError:
        return "internalError";
    }
    return "unknown";
}

Json e2eeOf(const MediaE2ee* e2ee)
{
    // A null answer means there is no media encryption object at all, unlike an object whose
    // cryptor list is empty.
    if (!e2ee)
        return nullptr;
    Json cryptors = Json::array();
    for (const FrameCryptorPtr& cryptor : e2ee->backend().cryptors())
        cryptors.push_back(cryptorStateName(cryptor->state()));
    return Json { { "started", e2ee->started() }, { "off", e2ee->off() }, { "failed", e2ee->failed() },
        { "cryptors", std::move(cryptors) } };
}

// What the connection received, from its statistics: "media", per kind the
// frames (or audio samples) decoded and the frames its receiving cryptor
// refused; and "route", the candidate types of each pair the transport uses.
QCoro::Task<Json> receivedOf(PeerConnectionPtr pc)
{
    Json media = Json::array();
    Json route = Json::array();
    if (!pc)
        co_return Json { { "media", media }, { "route", route } };
    auto asking = pc->stats();
    const std::vector<StatsReport> reports = co_await std::move(asking);
    // Pairs name their candidates only by id, so the types are gathered in a pass of their own; a
    // pair listed before its candidates still resolves.
    std::map<std::string, std::string> candidateTypes;
    for (const StatsReport& report : reports)
        if (report.type == u"local-candidate"_s || report.type == u"remote-candidate"_s)
            candidateTypes[report.id.toStdString()] = report.values.value("candidateType", "");
    for (const StatsReport& report : reports) {
        const Json& v = report.values;
        // The sample count stands in only when the report has no framesDecoded entry; a
        // framesDecoded of 0 is reported as 0, and a report with neither gives 0.
        if (report.type == u"inbound-rtp"_s)
            media.push_back(Json { { "kind", v.value("kind", "") },
                { "decoded", v.value("framesDecoded", v.value("totalSamplesReceived", 0)) },
                { "refused", v.value("framesRefused", 0) } });
        // An id that no candidate report had yields an empty type here, so the pair still shows up
        // in the route.
        if (report.type == u"candidate-pair"_s)
            route.push_back(Json { { "local", candidateTypes[v.value("localCandidateId", "")] },
                { "remote", candidateTypes[v.value("remoteCandidateId", "")] } });
    }
    co_return Json { { "media", std::move(media) }, { "route", std::move(route) } };
}

// Whether the microphone pipeline that the connection sends suppresses noise;
// none without one.
Json micSuppression(const PeerConnectionPtr& pc)
{
    if (!pc)
        return nullptr;
    for (const SenderPtr& sender : pc->senders()) {
        // A sender without a track, or with a track of another class, casts to null and is passed
        // over. The first audio track found gives the answer.
        const auto* mic = dynamic_cast<const gst::GstLocalTrack*>(sender->track().get());
        if (mic && mic->kind() == u"audio"_s)
            return mic->spec().noiseSuppression;
    }
    return nullptr;
}

} // namespace

bool PeerCallOps::handles(const std::string& op)
{
    // An op in this set without a branch of its own in answer() ends up in applySettings(), as
    // callSettings does, so a new name needs its branch there too.
    static const std::set<std::string> ops { "call", "callAnswer", "callDecline", "callHangUp", "callNotice",
        "groupCallStart", "groupCallJoin", "groupCallLeave", "callSettings", "callState", "groupCallState",
        "callRekeyReceiver", "callMissedTap" };
    return ops.contains(op);
}

QCoro::Task<Json> PeerCallOps::answer(Json request)
{
    if (!m_state)
        co_return failure(u"no state"_s);
    // The notification service is the recording one from the first request on.
    peerNotices();
    const std::string op = request.value("op", "");
    AppState& state = *m_state;
    if (op == "callState") {
        auto reading = callState();
        co_return co_await std::move(reading);
    }
    if (op == "groupCallState") {
        auto reading = groupCallState();
        co_return co_await std::move(reading);
    }
    if (op == "call") {
        // Started as the call screen starts it: the call goes on after the answer.
        auto starting = state.callEngine().startCall(qstr(request.value("with", "")), request.value("video", false));
        Q_UNUSED(starting);
    } else if (op == "callAnswer") {
        // The task is not awaited: the "ok" below says that accepting was begun, not that the call
        // connected.
        auto accepting = state.calls().rings().acceptIncomingCall();
        Q_UNUSED(accepting);
    } else if (op == "callDecline") {
        state.callEngine().reject();
    } else if (op == "callHangUp") {
        state.callEngine().hangUp();
    } else if (op == "callRekeyReceiver") {
        // Through the engine's connection factory: its next calls receive
        // under a key of their own.
        CallEngine& engine = state.callEngine();
        // The current factory is copied into the closure before the assignment, so the new one
        // calls the old one and not itself. Connections that already exist are not wrapped, so
        // this has to be asked for before the call is placed or accepted.
        engine.peerConnectionFactory
            = [made = engine.peerConnectionFactory](Json config) -> QCoro::Task<PeerConnectionPtr> {
            auto creating = made(std::move(config));
            PeerConnectionPtr inner = co_await std::move(creating);
            co_return std::make_shared<RekeyedConnection>(std::move(inner));
        };
    } else if (op == "callNotice" && request.value("group", false)) {
        // A group ring's action names the ring it answers: the newest one.
        const std::map<QString, GroupRingRecord>& rings = state.calls().groupRings().rings();
        // Newest by the time in the record, as the map itself is ordered by call id. With rings at
        // 100, 300 and 200 the second is chosen.
        const auto newest = std::max_element(rings.begin(), rings.end(),
            [](const auto& one, const auto& other) { return one.second.at < other.second.at; });
        // With no rings max_element returns end(), which must not be dereferenced for the call id
        // below.
        if (newest == rings.end())
            co_return failure(u"no group ring"_s);
        state.chats()._onBackgroundRingAction(
            qstr(request.value("action", "")), callCid(newest->first), Clock::instance().nowMs());
    } else if (op == "callNotice") {
        // Left for one-to-one calls, since the branch above takes requests with "group" true. The
        // response is built by hand with the fixed incoming-call id, so no ring is looked up and
        // an absent one is not reported as a failure here.
        NotificationResponse response;
        response.type = NotificationResponse::Type::selectedNotificationAction;
        response.id = PushService::kIncomingCallId;
        response.actionId = qstr(request.value("action", ""));
        response.payload = u"ring"_s;
        PushService::onNotificationResponse(response);
    } else if (op == "callMissedTap") {
        // A tap on the missed-call notification of that caller.
        NotificationResponse response;
        // A tap on the notification itself, not on one of its buttons, so no action id is set. The
        // caller travels in the payload: "abc" becomes "missed:abc".
        response.type = NotificationResponse::Type::selectedNotification;
        response.payload = u"missed:"_s + qstr(request.value("with", ""));
        PushService::onNotificationResponse(response);
    } else if (op == "groupCallStart" || op == "groupCallJoin") {
        const QString group = qstr(request.value("group", ""));
        // Awaited, unlike a one-to-one call, so "ok" carries the engine's own result and can be
        // false. The video flag counts only for a start; a join ignores it.
        auto entering = op == "groupCallStart" ? state.groupCallEngine().start(group, request.value("video", false))
                                               : state.groupCallEngine().join(group);
        const bool entered = co_await std::move(entering);
        co_return Json { { "ok", entered } };
    } else if (op == "groupCallLeave") {
        auto leaving = state.groupCallEngine().leave();
        co_await std::move(leaving);
    } else {
        auto applying = applySettings(std::move(request));
        co_await std::move(applying);
    }
    co_return Json { { "ok", true } };
}

// Changes only the settings that the request names, each awaited before the next begins. A request
// that names none changes nothing and is still answered with "ok".
QCoro::Task<> PeerCallOps::applySettings(Json request)
{
    const QPointer<AppState> state = m_state;
    CallSounds& sounds = state->calls().sounds();
    if (request.contains("ringtone")) {
        auto setting = sounds.setRingtone(qstr(request.value("ringtone", "")));
        co_await std::move(setting);
    }
    // Needs both a contact and a choice, so it comes as an object, {"with": ..., "choice": ...}; a
    // missing entry or a value of another type is skipped.
    if (const Json own = request.value("contactRingtone", Json()); own.is_object()) {
        auto setting = sounds.setContactRingtone(qstr(own.value("with", "")), qstr(own.value("choice", "")));
        co_await std::move(setting);
    }
    if (request.contains("callerTune")) {
        auto setting = sounds.setMyCallerTune(qstr(request.value("callerTune", "")));
        co_await std::move(setting);
    }
    if (request.contains("hidePeerId")) {
        auto setting = sounds.setCallHidePeerIdentity(request.value("hidePeerId", false));
        co_await std::move(setting);
    }
    if (request.contains("hideMyId")) {
        auto setting = sounds.setCallHideMyIdentity(request.value("hideMyId", false));
        co_await std::move(setting);
    }
    if (request.contains("noiseCancel")) {
        auto setting = sounds.setNoiseCancellation(request.value("noiseCancel", true));
        co_await std::move(setting);
    }
}

QCoro::Task<Json> PeerCallOps::callState()
{
    // A copy of the weak pointer in the coroutine's own frame, so that the check after the wait
    // does not have to read it through this object.
    const QPointer<AppState> state = m_state;
    CallEngine& engine = state->callEngine();
    const CallSessionPtr session = engine.session();
    // Without a session "connected", "reconnecting" and "video" are false and "show" is null, so a
    // null "show" tells a missing session from one that has not connected yet.
    Json answer { { "phase", phaseName(engine.phase()).toStdString() },
        { "endReason", engine.endReason() ? Json(callEndReasonName(*engine.endReason())) : Json() },
        { "connected", session && session->connectedAt.has_value() },
        { "reconnecting", session && session->reconnecting }, { "show", session ? Json(session->show) : Json() },
        { "video", session && session->video }, { "live", state->channelLive() },
        { "e2ee", e2eeOf(engine.mediaE2ee()) } };
    // The ring and the microphone are read before the statistics are asked for, so they belong to
    // the same moment as the phase above.
    const std::optional<SoundSource>& ring = engine.ringPlaying();
    answer["ring"] = ring ? Json(ring->path) : Json();
    answer["micSuppression"] = micSuppression(engine.peerConnection());
    auto reading = receivedOf(engine.peerConnection());
    Json received = co_await std::move(reading);
    answer["media"] = std::move(received["media"]);
    answer["route"] = std::move(received["route"]);
    // The app state may have been destroyed while the statistics were awaited, and the call log
    // below is read through it again.
    if (!state)
        co_return failure(u"no state"_s);
    Json log = Json::array();
    for (const CallLogEntry& entry : state->storeBacked().callLog)
        log.push_back(Json { { "peer", entry.peer }, { "incoming", entry.incoming }, { "connected", entry.connected },
            { "reason", entry.reason }, { "video", entry.video }, { "duration", entry.duration } });
    answer["log"] = std::move(log);
    Json notices = Json::array();
    for (const NotifyRequest& notice : peerNotices().shown)
        notices.push_back(Json {
            { "id", notice.id }, { "title", notice.title }, { "body", notice.body }, { "payload", notice.payload } });
    answer["notices"] = std::move(notices);
    co_return answer;
}

QCoro::Task<Json> PeerCallOps::groupCallState()
{
    const QPointer<AppState> state = m_state;
    GroupCallEngine& engine = state->groupCallEngine();
    Json answer { { "phase", engine.active() ? "active" : "idle" }, { "gid", optionalText(engine.gid()) },
        { "sealed", engine.mediaSealed() } };
    // A ring record alone is not enough: its group must still be ringing. The list has an entry
    // per record, so a group with two records appears twice.
    Json ringing = Json::array();
    for (const auto& [callId, ring] : state->calls().groupRings().rings())
        if (state->calls().groupRings().ringing(ring.gid))
            ringing.push_back(ring.gid);
    answer["ringing"] = std::move(ringing);
    const std::optional<QString> notice = engine.takeEndNotice();
    answer["endNotice"] = optionalText(notice);
    // What the own camera drew and whether its capture still runs.
    if (const VideoRenderer* self = engine.localRenderer()) {
        const StreamPtr source = self->source();
        const auto videos = source ? source->videoTracks() : std::vector<TrackPtr>();
        answer["selfFrames"] = self->framesRendered();
        // No source or no video track counts as ended; testing for empty first also keeps front()
        // from being called on an empty list.
        answer["selfEnded"] = videos.empty() || videos.front()->ended();
    }
    // Copied first: the engine may drop a leg while its statistics are read.
    const std::map<QString, GroupCallEngine::LegPtr> legs = engine.legs();
    Json described = Json::array();
    for (const auto& [peer, leg] : legs) {
        // A leg without a connection yields an empty media list and stays in the answer. Legs are
        // read one after another, so their numbers are not from the same instant.
        auto reading = receivedOf(leg->pc);
        Json received = co_await std::move(reading);
        // "frames" is null until the leg has a remote renderer, while 0 means that the renderer
        // exists but has drawn nothing. The route is not passed on for group legs.
        described.push_back(Json { { "peer", peer }, { "connected", leg->connected },
            { "frames", leg->remoteRenderer ? Json(leg->remoteRenderer->framesRendered()) : Json() },
            { "media", std::move(received["media"]) } });
    }
    answer["legs"] = std::move(described);
    co_return answer;
}

} // namespace velkani::test
