// The mesh legs of a group call: one peer connection per other member, its
// offers, answers and candidates, its repair ladder while down, the
// liveness of silent members and the media encryption of each leg.

#include "app/calls/call_signal_fields.h"
#include "app/calls/group_call_engine.h"
#include "app/l10n/lang.h"

#include <typeinfo>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace velkani {
namespace {

using signal_fields::flagAt;
using signal_fields::textAt;

// Gives the type name as the runtime reports it, so the encryption logs carry the kind of error
// and not its message.
QString typeNameOf(const std::exception& error)
{
    return QString::fromLatin1(typeid(error).name());
}

QString recoveryName(GroupLegRecovery step)
{
    switch (step) {
    case GroupLegRecovery::wait:
        return u"wait"_s;
    case GroupLegRecovery::iceRestart:
        return u"iceRestart"_s;
    case GroupLegRecovery::rebuild:
        return u"rebuild"_s;
    case GroupLegRecovery::giveUp:
        break;
    }
    return u"giveUp"_s;
}

// Disposes a closed leg's encryption, then its connection; errors change nothing.
QCoro::Task<> releaseLeg(std::shared_ptr<MediaE2ee> e2ee, PeerConnectionPtr pc)
{
    if (e2ee) {
        try {
            auto disposing = e2ee->dispose();
            co_await std::move(disposing);
        } catch (...) {
        }
    }
    // A separate try block, so that a failure while disposing the encryption does not keep the
    // connection from being closed.
    if (pc) {
        try {
            auto closing = pc->close();
            co_await std::move(closing);
        } catch (...) {
        }
    }
}

Json candidateJson(const IceCandidate& candidate)
{
    Json json { { "candidate", candidate.candidate } };
    // Both keys are present in each candidate, with null for an absent value; addCand leaves the
    // index unset when it is not a number.
    json["sdpMid"] = candidate.sdpMid ? Json(*candidate.sdpMid) : Json();
    json["sdpMLineIndex"] = candidate.sdpMLineIndex ? Json(*candidate.sdpMLineIndex) : Json();
    return json;
}

} // namespace

// Compares the leg itself and not just the member's name: after a rebuild the member has a leg
// again, but a coroutine still holding the old one gets false here and stops.
bool GroupCallEngine::isLeg(const QString& member, const LegPtr& leg) const
{
    const auto found = m_legs.find(member);
    return found != m_legs.end() && found->second == leg;
}

// The guard lives until this coroutine ends, so the member's next operation starts only after this
// one is through all its waits. An error, such as the GroupCallLegError from ensureLeg, is logged
// here and does not reach the caller.
QCoro::Task<> GroupCallEngine::peerOp(QString member, std::function<QCoro::Task<>()> operation)
{
    const SerialLock chain = m_peerOps[member];
    const std::weak_ptr<const bool> life = m_life;
    const SerialLock::Guard turn = co_await chain.acquire();
    // The engine can be destroyed while this operation queues for its turn, and the operation
    // would then run on a dead object.
    if (life.expired())
        co_return;
    try {
        auto running = operation();
        co_await std::move(running);
    } catch (const std::exception& error) {
        if (!life.expired())
            logError(u"gcall_leg_op_fail"_s, QString::fromUtf8(error.what()));
    }
}

// A fetch that throws, a result that is no array and an empty array all lead to the fallback: the
// first configured STUN URL, or an empty list when none is configured. A failed fetch therefore
// does not stop a leg from being made.
QCoro::Task<Json> GroupCallEngine::resolveIceServers()
{
    Json servers;
    if (m_iceServers) {
        try {
            auto fetching = m_iceServers();
            servers = co_await std::move(fetching);
        } catch (...) {
            servers = Json();
        }
    }
    if (servers.is_array() && !servers.empty())
        co_return servers;
    Json fallback = Json::array();
    if (!m_settings.fallbackStunUrls.isEmpty())
        fallback.push_back(Json { { "urls", m_settings.fallbackStunUrls.front() } });
    co_return fallback;
}

// Returns the member's leg with a connection, making what is missing. A leg that already has one
// comes back unchanged, and `offerer` is then ignored. Otherwise it throws GroupCallLegError when
// the device is not in a call or the leg was overtaken during a wait, so a caller that gets a leg
// can rely on its connection.
QCoro::Task<GroupCallEngine::LegPtr> GroupCallEngine::ensureLeg(QString member, bool offerer)
{
    const auto found = m_legs.find(member);
    if (found != m_legs.end() && found->second->pc) {
        // A copy: GCC 12 would move the map's own pointer out of a plain
        // `co_return found->second;`, leaving a null leg behind.
        const LegPtr existing = found->second;
        co_return existing;
    }
    if (!active())
        throw GroupCallLegError("gcall not in call");
    const int generation = m_generation;
    // onIce may have left a leg without a connection that holds early candidates. It is reused so
    // that they are still there for drainIce. A new leg enters the map before the first wait, so
    // candidates arriving meanwhile land in it too.
    LegPtr leg = found != m_legs.end() ? found->second : std::make_shared<Leg>();
    m_legs[member] = leg;
    const std::weak_ptr<const bool> life = m_life;
    auto resolving = resolveIceServers();
    const Json servers = co_await std::move(resolving);
    if (life.expired())
        throw GroupCallLegError("gcall leg superseded");
    auto creating = createPeerConnection(Json { { "iceServers", servers }, { "sdpSemantics", "unified-plan" } });
    PeerConnectionPtr pc = co_await std::move(creating);
    // Anything may have happened during the two waits: the call changed, the leg was closed, or
    // another run gave it a connection. The new connection then belongs to nobody and has to be
    // closed here.
    if (life.expired() || m_generation != generation || !active() || !isLeg(member, leg) || leg->pc) {
        auto releasing = releaseLeg(nullptr, pc);
        Q_UNUSED(releasing);
        // The placeholder made for an earlier generation goes too, but only while it is still the
        // map's entry and has no connection; a newer leg under the same name stays.
        if (!life.expired() && m_generation != generation && isLeg(member, leg) && !leg->pc)
            m_legs.erase(member);
        throw GroupCallLegError("gcall leg superseded");
    }
    leg->pc = pc;
    leg->offerer = offerer;
    // The handlers are attached in the same step that stores the connection, before tracks or
    // descriptions can cause events.
    wireLeg(member, leg);
    const StreamPtr mic = m_micStream;
    if (mic) {
        for (const TrackPtr& track : mic->audioTracks()) {
            auto adding = pc->addTrack(track, mic);
            co_await std::move(adding);
            if (life.expired())
                throw GroupCallLegError("gcall leg superseded");
        }
    }
    if (m_cameraTrack) {
        // The camera track is announced under the microphone's stream, so the receiving side sees
        // audio and video as one stream.
        auto adding = pc->addTrack(m_cameraTrack, mic);
        leg->videoSender = co_await std::move(adding);
    } else {
        // Every offer carries a video slot for a camera turned on later. The
        // answering side readies one too, which the offer's video section
        // takes over; it becomes the slot only then (adoptCameraSlot).
        auto adding = pc->addTransceiver(u"video"_s,
            TransceiverInit { TransceiverDirection::sendrecv, mic ? QStringList { mic->id() } : QStringList() });
        const TransceiverPtr transceiver = co_await std::move(adding);
        if (!life.expired() && transceiver && offerer)
            leg->videoSender = transceiver->sender();
    }
    if (life.expired())
        throw GroupCallLegError("gcall leg superseded");
    co_return leg;
}

void GroupCallEngine::wireLeg(const QString& member, const LegPtr& leg)
{
    PeerConnection* pc = leg->pc.get();
    // The leg owns the connection, and the connection holds these handlers. A strong pointer in
    // them would close a circle and neither would ever be freed.
    const std::weak_ptr<Leg> weak = leg;
    connect(pc, &PeerConnection::iceCandidate, this, [this, member, weak](const IceCandidate& candidate) {
        const LegPtr current = weak.lock();
        // WebRTC marks the end of gathering with an empty candidate, which is not passed on.
        if (!current || candidate.candidate.isEmpty())
            return;
        current->outCands.push_back(candidateJson(candidate));
        // The first candidate of a batch starts the timer and later ones only queue up: candidates
        // at 0, 100 and 240 ms leave in one signal at 250 ms, one at 300 ms opens the next batch.
        if (!current->iceFlushTimer)
            arm(current->iceFlushTimer, kIceBatch, [this, member] { flushIce(member); });
    });
    connect(pc, &PeerConnection::connectionStateChanged, this, [this, member, weak, pc](PeerConnectionState state) {
        if (const LegPtr current = weak.lock())
            onLegState(member, current, pc, state);
    });
    connect(pc, &PeerConnection::iceConnectionStateChanged, this, [this, member, weak, pc](IceConnectionState state) {
        if (const LegPtr current = weak.lock())
            onIceState(member, current, pc, state);
    });
    connect(pc, &PeerConnection::track, this, [this, member, weak](const TrackEvent& event) {
        const LegPtr current = weak.lock();
        if (!current || !isLeg(member, current) || !event.track || event.track->kind() != u"video"
            || event.streams.empty())
            return;
        current->remoteStream = event.streams.front();
        // One renderer serves the leg for its whole life. A later video track only points it at
        // the new stream, so the last video track to arrive is the one shown.
        if (!current->remoteRenderer) {
            current->remoteRenderer = m_media().createVideoRenderer();
            current->remoteRenderer->initialize();
        }
        current->remoteRenderer->setSource(current->remoteStream);
        notifyListeners();
    });
}

void GroupCallEngine::flushIce(const QString& member)
{
    const auto found = m_legs.find(member);
    if (found == m_legs.end())
        return;
    Leg& leg = *found->second;
    // The slot must be empty again, or the next candidate would find a timer there and start none.
    leg.iceFlushTimer.reset();
    if (leg.outCands.empty() || !m_gid || !m_cid)
        return;
    Json cands = Json::array();
    for (Json& cand : leg.outCands)
        cands.push_back(std::move(cand));
    leg.outCands.clear();
    send(Json { { "kind", "ice" }, { "cid", *m_cid }, { "to", member }, { "cands", std::move(cands) } });
}

// Makes the leg with this device as the offerer and sends a fresh offer; a running screen share is
// added after that offer. It belongs in the member's chain through peerOp, which also catches what
// ensureLeg throws.
QCoro::Task<> GroupCallEngine::connectTo(QString member)
{
    if (!active() || !m_gid)
        co_return;
    sendCamState(member);
    auto ensuring = ensureLeg(member, true);
    const LegPtr leg = co_await std::move(ensuring);
    auto offering = sendOffer(member, leg, true, false);
    co_await std::move(offering);
    const StreamPtr screen = m_screenStream;
    const TrackPtr screenTrack = m_screenTrack;
    if (!m_screenSharing || !screen || !screenTrack || !isLeg(member, leg))
        co_return;
    const std::weak_ptr<const bool> life = m_life;
    auto sharing = addScreenToLeg(member, screenTrack, screen);
    co_await std::move(sharing);
    // Members hear of a share only once its frames flow; until then the
    // frame watch tells everyone at once.
    if (!life.expired() && m_screenLive && m_cid)
        send(Json { { "kind", "gscreen_on" }, { "cid", *m_cid } });
}

QCoro::Task<> GroupCallEngine::sendOffer(QString member, LegPtr leg, bool fresh, bool restart)
{
    if (!leg->pc || !m_gid || !m_cid)
        co_return;
    const QString cid = *m_cid;
    const PeerConnectionPtr pc = leg->pc;
    const std::weak_ptr<const bool> life = m_life;
    auto syncing = legSync(member, leg);
    co_await std::move(syncing);
    if (life.expired())
        co_return;
    // The key is made once per leg and kept, so an offer repeated before the answer carries the
    // same one. Without the hook, or when it refuses, no key is made and the offer goes out
    // without "mk".
    if (!leg->e2ee && !leg->e2eeOff && mediaE2eeAllowed && mediaE2eeAllowed() && !leg->mediaKey)
        leg->mediaKey = MediaE2ee::newKey();
    auto creating = pc->createOffer();
    const SessionDescription offer = co_await std::move(creating);
    if (life.expired())
        co_return;
    auto setting = pc->setLocalDescription(offer);
    co_await std::move(setting);
    // Creating and setting the description takes two waits, in which the leg may be replaced or
    // another call entered. An offer under the old call id must not go out then.
    if (life.expired() || !active() || !isLeg(member, leg) || m_cid != cid)
        co_return;
    // Opens the door for exactly one answer: onAnswer refuses answers while this is false and
    // clears it after applying one.
    leg->offerOut = true;
    Json signal { { "kind", "offer" }, { "cid", cid }, { "to", member },
        { "sdp", { { "type", offer.type }, { "sdp", offer.sdp } } } };
    // "sn" names my own entry into the call, and the receiving side of an answer checks it with
    // staleSession. "jn" below is the other direction, the member's entry as last known here.
    if (m_joinNonce)
        signal["sn"] = *m_joinNonce;
    if (fresh) {
        signal["fresh"] = true;
        if (const auto nonce = m_peerNonces.find(member); nonce != m_peerNonces.end())
            signal["jn"] = nonce->second;
    }
    if (restart)
        signal["restart"] = true;
    // Once encryption runs or was given up on this leg, later offers no longer carry a key.
    if (!leg->e2ee && !leg->e2eeOff && leg->mediaKey)
        signal["mk"] = MediaE2ee::encodeKey(*leg->mediaKey);
    send(std::move(signal));
    log(restart ? u"ice_restart_out"_s : u"offer_out"_s, Json { { "legs", m_legs.size() }, { "fresh", fresh } });
    // Guards against an offer that is lost or never answered: without a connection after 15 s,
    // repairLeg takes over.
    if (!leg->connected)
        scheduleRepair(member, leg, kRepairAfterSignal);
}

// Applies an offer and replies, in a fixed order: remote description, waiting candidates,
// encryption, then the answer. The signal must hold a readable description, since it is
// dereferenced directly. Errors end here under their own log action and do not travel on to
// peerOp.
QCoro::Task<> GroupCallEngine::answerOffer(QString member, Json signal)
{
    const std::weak_ptr<const bool> life = m_life;
    try {
        auto ensuring = ensureLeg(member, false);
        const LegPtr leg = co_await std::move(ensuring);
        const PeerConnectionPtr pc = leg->pc;
        // Read before the flag changes below. Only the first offer on a leg settles which sender
        // is the camera slot; later offers must leave it alone.
        const bool first = !leg->remoteSet;
        auto applying = pc->setRemoteDescription(*signal_fields::descriptionAt(signal));
        co_await std::move(applying);
        if (life.expired() || !isLeg(member, leg))
            co_return;
        leg->remoteSet = true;
        // Taking the member's offer gives up my own pending one, so a late answer to it is refused
        // by onAnswer.
        leg->offerOut = false;
        auto draining = drainIce(member);
        co_await std::move(draining);
        if (life.expired() || !isLeg(member, leg))
            co_return;
        bool sealed = false;
        const std::optional<QByteArray> key = MediaE2ee::decodeKey(signal.value("mk", Json()));
        // Encryption starts before the answer is created, because the answer tells the offerer
        // whether it worked. If it fails, "mk" is left out of the reply and the offerer does not
        // start its side either.
        if (!leg->e2ee && !leg->e2eeOff && key && mediaE2eeAllowed && mediaE2eeAllowed()) {
            auto starting = legStartE2ee(member, leg, *key);
            sealed = co_await std::move(starting);
        } else {
            auto syncing = legSync(member, leg);
            co_await std::move(syncing);
        }
        if (life.expired() || !isLeg(member, leg))
            co_return;
        auto creating = pc->createAnswer();
        const SessionDescription answer = co_await std::move(creating);
        if (life.expired())
            co_return;
        auto setting = pc->setLocalDescription(answer);
        co_await std::move(setting);
        if (life.expired() || !active() || !m_gid || !isLeg(member, leg))
            co_return;
        // The answer gives the offer's sections their mids.
        if (first)
            adoptCameraSlot(*leg);
        Json reply { { "kind", "answer" }, { "cid", *m_cid }, { "to", member },
            { "sdp", { { "type", answer.type }, { "sdp", answer.sdp } } } };
        if (m_joinNonce)
            reply["sn"] = *m_joinNonce;
        if (sealed)
            reply["mk"] = true;
        send(std::move(reply));
        // An offer shows that its sender is in the call, even if its join never arrived here.
        if (m_current)
            m_current->add(member);
        log(u"answer_out"_s, Json { { "legs", m_legs.size() } });
        if (!leg->connected)
            scheduleRepair(member, leg, kRepairAfterSignal);
    } catch (const std::exception& error) {
        if (!life.expired())
            logError(u"gcall_answer_fail"_s, QString::fromUtf8(error.what()));
    }
}

QCoro::Task<> GroupCallEngine::onAnswer(QString member, Json signal)
{
    const std::optional<SessionDescription> answer = signal_fields::descriptionAt(signal);
    const auto found = m_legs.find(member);
    if (!answer || found == m_legs.end() || !found->second->pc)
        co_return;
    const LegPtr leg = found->second;
    const PeerConnectionPtr pc = leg->pc;
    // An answer counts only while an offer of mine is out and when it comes from the member's
    // current entry. A second answer, or one from before the member rejoined, is logged and
    // dropped.
    if (!leg->offerOut || staleSession(member, signal.value("sn", Json()))) {
        log(u"answer_unexpected"_s);
        co_return;
    }
    const std::weak_ptr<const bool> life = m_life;
    try {
        // My side starts encrypting before the answer is applied, since applying it completes the
        // negotiation and media can flow from then on.
        if (flagAt(signal, "mk") && leg->mediaKey && !leg->e2ee && !leg->e2eeOff) {
            auto starting = legStartE2ee(member, leg, *leg->mediaKey);
            const bool sealed = co_await std::move(starting);
            if (life.expired() || !isLeg(member, leg))
                co_return;
            // The member already encrypts but this side could not start. legE2eeFallback would
            // return at once because the leg has no encryption object, so the flag and the notice
            // are set by hand.
            if (!sealed) {
                leg->e2eeOff = true;
                send(Json { { "kind", "mk_off" }, { "cid", *m_cid }, { "to", member } });
            }
        }
        auto applying = pc->setRemoteDescription(*answer);
        co_await std::move(applying);
        if (life.expired() || !isLeg(member, leg))
            co_return;
        leg->remoteSet = true;
        leg->offerOut = false;
        auto syncing = legSync(member, leg);
        co_await std::move(syncing);
        if (life.expired())
            co_return;
        auto draining = drainIce(member);
        co_await std::move(draining);
    } catch (const std::exception& error) {
        if (!life.expired())
            logError(u"gcall_answer_in_fail"_s, QString::fromUtf8(error.what()));
    }
}

// Candidates can overtake the offer they belong to. They then wait in a leg without a connection,
// which ensureLeg later completes.
QCoro::Task<> GroupCallEngine::onIce(QString member, Json signal)
{
    LegPtr& slot = m_legs[member];
    if (!slot)
        slot = std::make_shared<Leg>();
    const LegPtr leg = slot;
    const auto cands = signal.find("cands");
    if (cands == signal.end() || !cands->is_array())
        co_return;
    const std::weak_ptr<const bool> life = m_life;
    for (const Json& cand : *cands) {
        if (!cand.is_object())
            continue;
        // WebRTC takes remote candidates only after the remote description. This is tested for
        // each candidate, since the leg can change during the waits of this loop.
        if (!leg->remoteSet || !leg->pc) {
            leg->pendingCands.push_back(cand);
            continue;
        }
        auto adding = addCand(leg->pc, cand);
        const bool added = co_await std::move(adding);
        if (life.expired() || !isLeg(member, leg))
            co_return;
        if (!added)
            keepForRetry(*leg, cand);
    }
}

// Turns an error into false, so the caller can keep the candidate for another try. It is static
// and touches no engine state, which leaves it unaffected if the engine goes away during the wait.
QCoro::Task<bool> GroupCallEngine::addCand(PeerConnectionPtr pc, Json cand)
{
    try {
        IceCandidate candidate { textAt(cand, "candidate").value_or(QString()), textAt(cand, "sdpMid"), std::nullopt };
        if (const auto index = cand.find("sdpMLineIndex"); index != cand.end() && index->is_number())
            candidate.sdpMLineIndex = static_cast<int>(index->get<double>());
        auto adding = pc->addCandidate(candidate);
        co_await std::move(adding);
        co_return true;
    } catch (...) {
        co_return false;
    }
}

// Keeps the newest 32 refused candidates: the 33rd pushes out the oldest.
void GroupCallEngine::keepForRetry(Leg& leg, Json cand)
{
    leg.retryCands.push_back(std::move(cand));
    if (leg.retryCands.size() > static_cast<std::size_t>(kRetryCandidates))
        leg.retryCands.erase(leg.retryCands.begin());
}

QCoro::Task<> GroupCallEngine::drainIce(QString member)
{
    const auto found = m_legs.find(member);
    if (found == m_legs.end() || !found->second->pc)
        co_return;
    const LegPtr leg = found->second;
    // Both lists are emptied before the first wait, so candidates that arrive or fail meanwhile
    // gather in them without disturbing this loop. With three waiting, two to retry and one
    // failure, five are tried and one is left for the next description.
    std::vector<Json> waiting = std::move(leg->pendingCands);
    waiting.insert(waiting.end(), leg->retryCands.begin(), leg->retryCands.end());
    leg->pendingCands.clear();
    leg->retryCands.clear();
    const std::weak_ptr<const bool> life = m_life;
    for (Json& cand : waiting) {
        auto adding = addCand(leg->pc, cand);
        const bool added = co_await std::move(adding);
        if (life.expired())
            co_return;
        if (!added)
            keepForRetry(*leg, std::move(cand));
    }
}

void GroupCallEngine::onLegState(
    const QString& member, const LegPtr& leg, PeerConnection* pc, PeerConnectionState state)
{
    // Events can still come from a connection that was closed or replaced; they must not change
    // the member's present leg.
    if (!isLeg(member, leg) || leg->pc.get() != pc)
        return;
    // The overall state can lag behind ICE, so a leg with ICE connected counts as up while the
    // overall state is still fresh or connecting. Disconnected, failed and closed count as down
    // whatever ICE says.
    const bool up = state == PeerConnectionState::connected
        || (leg->iceConnected && (state == PeerConnectionState::fresh || state == PeerConnectionState::connecting));
    if (up != leg->connected) {
        leg->connected = up;
        log(up ? u"leg_up"_s : u"leg_down"_s, Json { { "n", m_legs.size() } });
        notifyListeners();
    }
    // A disconnected link often comes back by itself and gets 4 s before a repair. A failed one
    // does not, so its repair is due at once, and the liveness check starts beside it in case the
    // member is gone.
    if (state == PeerConnectionState::disconnected) {
        scheduleRepair(member, leg, kRepairAfterDisconnect);
    } else if (state == PeerConnectionState::failed) {
        armLiveness(member);
        scheduleRepair(member, leg, 0ms);
    } else if (state == PeerConnectionState::connected) {
        if (leg->repairs > 0)
            log(u"leg_repaired"_s, Json { { "attempts", leg->repairs } });
        // With the count back at zero, the next outage starts again at the gentlest step.
        leg->repairs = 0;
        leg->repairTimer.reset();
    }
}

void GroupCallEngine::onIceState(const QString& member, const LegPtr& leg, PeerConnection* pc, IceConnectionState state)
{
    if (!isLeg(member, leg) || leg->pc.get() != pc)
        return;
    // A lost ICE connection only clears this flag. The leg itself goes down through the overall
    // state alone.
    leg->iceConnected = state == IceConnectionState::connected || state == IceConnectionState::completed;
    if (leg->iceConnected && !leg->connected)
        onLegState(member, leg, pc, PeerConnectionState::connected);
}

void GroupCallEngine::scheduleRepair(const QString& member, const LegPtr& leg, std::chrono::milliseconds delay)
{
    // A running timer keeps its time: a failure 2 s after a disconnect leaves the repair at 4 s.
    // Whoever needs a new time resets the timer first, as repairLeg does.
    if (leg->repairTimer)
        return;
    // The timer sits inside the leg, so its work may hold the leg only weakly. Once it fires, the
    // queued operation holds it strongly, and repairLeg checks whether it is still the current
    // one.
    const std::weak_ptr<Leg> weak = leg;
    arm(leg->repairTimer, delay, [this, member, weak] {
        const LegPtr current = weak.lock();
        if (!current)
            return;
        auto repairing = peerOp(member, [this, member, current] { return repairLeg(member, current); });
        Q_UNUSED(repairing);
    });
}

QCoro::Task<> GroupCallEngine::repairLeg(QString member, LegPtr leg)
{
    // The leg may have recovered or been replaced while this repair was queued; then no attempt is
    // counted.
    if (!active() || !isLeg(member, leg) || !leg->pc || leg->connected)
        co_return;
    const int attempt = leg->repairs;
    leg->repairs = attempt + 1;
    // The offerer restarts ICE at attempt 0 if a remote description exists, rebuilds at attempts 1
    // to 4 and gives up at 5. Without a remote description it rebuilds from the start. The
    // answerer only waits through attempts 0 to 4, so the two sides do not send competing repair
    // offers.
    const GroupLegRecovery step = attempt >= kGiveUpAfter ? GroupLegRecovery::giveUp
        : !leg->offerer                                   ? GroupLegRecovery::wait
        : attempt == 0 && leg->remoteSet                  ? GroupLegRecovery::iceRestart
                                                          : GroupLegRecovery::rebuild;
    log(u"leg_repair"_s, Json { { "step", recoveryName(step) }, { "attempt", attempt } });
    // The pauses grow from 8 s after attempt 0 to 24 s after attempt 4, 80 s together.
    const std::chrono::milliseconds next = 8s + 4s * attempt;
    // Each step sets the time of the next, also over the wait of a new offer.
    const auto rearm = [this, member](const LegPtr& target, std::chrono::milliseconds delay) {
        target->repairTimer.reset();
        scheduleRepair(member, target, delay);
    };
    const std::weak_ptr<const bool> life = m_life;
    switch (step) {
    case GroupLegRecovery::wait:
        rearm(leg, next);
        break;
    case GroupLegRecovery::iceRestart:
        try {
            auto restarting = leg->pc->restartIce();
            co_await std::move(restarting);
            if (life.expired())
                co_return;
            auto offering = sendOffer(member, leg, false, true);
            co_await std::move(offering);
        } catch (const std::exception& error) {
            if (life.expired())
                co_return;
            logError(u"gcall_ice_restart_fail"_s, QString::fromUtf8(error.what()));
        }
        // Also reached when the restart threw, so that the ladder goes on to a rebuild.
        if (!life.expired() && isLeg(member, leg))
            rearm(leg, next);
        break;
    case GroupLegRecovery::rebuild: {
        // closeLeg and not dropLeg: the member is still in the call, so what it announced about
        // itself is kept.
        closeLeg(member);
        auto connecting = connectTo(member);
        co_await std::move(connecting);
        if (life.expired())
            co_return;
        if (const auto rebuilt = m_legs.find(member);
            rebuilt != m_legs.end() && rebuilt->second->pc && !rebuilt->second->connected) {
            // The rebuilt leg starts with a count of zero. Without carrying the count over, the
            // ladder would never reach the step that gives up. The rearm also replaces the 15 s
            // timer that the new offer set.
            rebuilt->second->repairs = attempt + 1;
            rearm(rebuilt->second, next);
        }
        break;
    }
    case GroupLegRecovery::giveUp:
        // Only the leg goes now. The member stays listed in the call until the liveness check
        // finds it silent.
        dropLeg(member);
        armLiveness(member);
        break;
    }
}

// Removes a member that stays silent without a connected leg. Arming again replaces the member's
// earlier timer and starts the 30 s anew.
void GroupCallEngine::armLiveness(const QString& member)
{
    const qint64 armedAt = Clock::instance().nowMs();
    arm(m_livenessTimers[member], kLiveness, [this, member, armedAt, armedFor = m_cid] {
        m_livenessTimers.erase(member);
        if (!active() || m_cid != armedFor)
            return;
        if (const auto leg = m_legs.find(member); leg != m_legs.end() && leg->second->connected)
            return;
        // Any sign of life after arming buys another full period: heard at 12 s, the check at 30 s
        // arms again, and with no further signal the member is removed at 60 s.
        if (const auto heard = m_lastHeardMs.find(member); heard != m_lastHeardMs.end() && heard->second > armedAt) {
            armLiveness(member);
            return;
        }
        // If the member has already left by another way, there is nothing more to undo or
        // announce.
        if (!m_current || !m_current->members.remove(member))
            return;
        log(u"peer_pruned"_s, Json { { "left", m_current->members.size() } });
        if (m_legs.contains(member))
            dropLeg(member);
        m_gonePeers.insert(member);
        recordingMemberLeft(member);
        notifyListeners();
        leaveIfAlone(u"peer_gone"_s, tx(u"Everyone left the call"_s));
    });
}

void GroupCallEngine::forgetPeer(const QString& member)
{
    m_livenessTimers.erase(member);
    m_lastHeardMs.erase(member);
}

// Starts encryption on the leg and answers whether it runs. The object stays local until start and
// sync have both succeeded, so the leg never shows one that is half set up; on failure, or if the
// leg was replaced meanwhile, it is disposed.
QCoro::Task<bool> GroupCallEngine::legStartE2ee(QString member, LegPtr leg, QByteArray key)
{
    if (!leg->pc)
        co_return false;
    const std::weak_ptr<const bool> life = m_life;
    auto e2ee = std::make_shared<MediaE2ee>(key, m_media().frameCryptors());
    std::optional<QString> failure;
    try {
        auto starting = e2ee->start();
        co_await std::move(starting);
        auto syncing = e2ee->sync(leg->pc);
        co_await std::move(syncing);
    } catch (const std::exception& error) {
        failure = typeNameOf(error);
    }
    if (life.expired())
        co_return false;
    if (failure || !isLeg(member, leg)) {
        if (failure)
            logError(u"gcall_media_e2ee_fail"_s, *failure);
        auto releasing = releaseLeg(e2ee, nullptr);
        Q_UNUSED(releasing);
        co_return false;
    }
    const std::weak_ptr<Leg> weak = leg;
    e2ee->onFailure = [this, member, weak](const QString& direction) {
        if (const LegPtr current = weak.lock())
            legE2eeFallback(member, current, direction);
    };
    leg->e2ee = std::move(e2ee);
    log(u"media_e2ee_on"_s);
    notifyListeners();
    co_return true;
}

QCoro::Task<> GroupCallEngine::legSync(QString member, LegPtr leg)
{
    if (!leg->e2ee || !leg->e2ee->started() || leg->e2ee->off() || !leg->pc)
        co_return;
    const std::weak_ptr<const bool> life = m_life;
    // closeLeg can take the leg's pointer away during the wait; this copy keeps the object alive
    // until the sync returns.
    const std::shared_ptr<MediaE2ee> e2ee = leg->e2ee;
    try {
        auto syncing = e2ee->sync(leg->pc);
        co_await std::move(syncing);
    } catch (const std::exception& error) {
        if (life.expired())
            co_return;
        logError(u"gcall_media_e2ee_sync_fail"_s, typeNameOf(error));
        legE2eeFallback(member, leg, u"sync"_s);
    }
}

// Turns encryption off for the rest of this leg's life; the flag makes a second call do nothing.
// The object stays on the leg until closeLeg releases it. A rebuilt leg starts with the flag unset
// and may encrypt again.
void GroupCallEngine::legE2eeFallback(const QString& member, const LegPtr& leg, const QString& why, bool tell)
{
    if (!leg->e2ee || leg->e2eeOff || !isLeg(member, leg))
        return;
    auto turning = leg->e2ee->turnOff();
    Q_UNUSED(turning);
    leg->e2eeOff = true;
    if (tell && m_cid)
        send(Json { { "kind", "mk_off" }, { "cid", *m_cid }, { "to", member } });
    log(u"media_e2ee_off"_s, Json { { "why", why } });
    notifyListeners();
}

void GroupCallEngine::closeLeg(const QString& member)
{
    const auto found = m_legs.find(member);
    if (found == m_legs.end())
        return;
    // The caller's name may be the entry's own key, which the erase frees.
    const QString name = member;
    const LegPtr leg = found->second;
    // Leaving the map comes first: coroutines that still hold this leg now fail their isLeg check
    // and stop after their current wait.
    m_legs.erase(found);
    forgetScreenSender(name);
    leg->iceFlushTimer.reset();
    leg->repairTimer.reset();
    // Must precede the close, so that the closing connection's own state changes are not taken for
    // an outage.
    if (leg->pc)
        disconnect(leg->pc.get(), nullptr, this, nullptr);
    auto releasing = releaseLeg(std::move(leg->e2ee), leg->pc);
    Q_UNUSED(releasing);
    if (leg->remoteRenderer)
        leg->remoteRenderer->dispose();
    leg->remoteRenderer.reset();
}

// Unlike closeLeg, also forgets what the member announced. The name is read again after the entry
// is erased, so it must not be a reference to the map's own key.
void GroupCallEngine::dropLeg(const QString& member)
{
    closeLeg(member);
    forgetMemberStates(member);
    notifyListeners();
}

} // namespace velkani
