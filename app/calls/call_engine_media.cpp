/*
 * Builds the media side of a call and watches over it: local stream, peer connection, ICE
 * candidates, encryption and the moment the call clock starts. openMedia supplies the stream whose
 * tracks createPc adds to a new connection, and installHandlers then feeds that connection's
 * events into the engine. Candidates are batched on the way out and queued on the way in until a
 * remote description is applied. Once connected, the answering side announces media_up and starts
 * its clock, while the calling side polls its statistics for received audio. After each wait the
 * code checks that its call is still current before touching shared state.
 */
#include "app/calls/call_engine.h"
#include "app/calls/call_engine_watch.h"
#include "app/calls/call_ids.h"
#include "app/calls/call_limits.h"
#include "app/calls/ice_prefetch.h"
#include "app/diag/network_guess.h"

#include <QRegularExpression>

#include <typeinfo>

using namespace Qt::StringLiterals;

namespace velkani {

namespace lim = call_limits;

namespace {

QString stateWord(const QString& name)
{
    // "gathering" → "Gathering": the word as the platform's state names end.
    return name.isEmpty() ? name : name.left(1).toUpper() + name.mid(1);
}

// Accepts "urls" as a single string or as a list. A missing field gives an empty list, and entries
// that are not strings are skipped.
QStringList urlsOf(const Json& server)
{
    QStringList urls;
    const auto found = server.find("urls");
    if (found == server.end())
        return urls;
    if (found->is_string())
        urls.append(qstr(*found));
    else if (found->is_array()) {
        for (const Json& url : *found) {
            if (url.is_string())
                urls.append(qstr(url));
        }
    }
    return urls;
}

} // namespace

Json CallEngine::mediaConstraints(bool video) const
{
    Json constraints = { { "audio",
        { { "echoCancellation", true }, { "noiseSuppression", m_callbacks.noiseCancel && m_callbacks.noiseCancel() },
            { "autoGainControl", true } } } };
    // The sizes and frame rate are ideals, not requirements, so a camera that cannot deliver 1280
    // by 720 at 24 frames may still be opened with what it has.
    if (video)
        constraints["video"] = { { "facingMode", "user" }, { "width", { { "ideal", 1280 } } },
            { "height", { { "ideal", 720 } } }, { "frameRate", { { "ideal", 24 } } } };
    else
        constraints["video"] = false;
    return constraints;
}

QCoro::Task<> CallEngine::openMedia(CallSessionPtr session, bool video)
{
    const Watch live = watch(session);
    // A stream that is already open is reused, so the devices are not opened a second time.
    if (!m_localStream) {
        auto opening = mediaFactory(mediaConstraints(video));
        StreamPtr stream = co_await std::move(opening);
        // The call ended while the devices were opening. The stream has not reached m_localStream
        // yet, so it must be disposed of here.
        if (!live.live()) {
            if (stream)
                stream->dispose();
            throw CallAbandoned();
        }
        m_localStream = std::move(stream);
    }
    AudioRouteWatcher::instance().addListener(
        this, [this](bool headsetPresent) { onAudioDevicesChanged(headsetPresent); });
    if (video) {
        m_localRenderer = m_media().createVideoRenderer();
        m_localRenderer->initialize();
        m_localRenderer->setSource(m_localStream);
        m_remoteRenderer = m_media().createVideoRenderer();
        m_remoteRenderer->initialize();
        session->speakerOn = true;
        session->route = AudioRoute::speaker;
    } else {
        session->speakerOn = false;
        session->route = AudioRoute::earpiece;
    }
}

QCoro::Task<Json> CallEngine::resolveIceServers()
{
    std::optional<Json> servers;
    // The prefetched result is taken out of the member and so serves one connection; a later call
    // asks the callback for current servers.
    if (const std::shared_ptr<IcePrefetch> prefetch = std::exchange(m_icePrefetch, nullptr)) {
        auto waiting = prefetch->result();
        servers = co_await std::move(waiting);
    } else if (m_callbacks.iceServers) {
        try {
            auto fetching = m_callbacks.iceServers();
            servers = co_await std::move(fetching);
        } catch (...) {
            servers.reset();
        }
    }
    // A failed fetch, a value that is not a list and an empty list all lead to the fallback. Two
    // fallback URLs give two server entries; with none configured the result is an empty list.
    if (servers && servers->is_array() && !servers->empty())
        co_return *servers;
    Json fallback = Json::array();
    for (const QString& url : m_settings.fallbackStunUrls)
        fallback.push_back(Json { { "urls", url } });
    co_return fallback;
}

QCoro::Task<> CallEngine::createPc(CallSessionPtr session)
{
    const Watch live = watch(session);
    auto resolving = resolveIceServers();
    const Json servers = co_await std::move(resolving);
    live.check();
    // These URLs are gathered only for the log entry; the connection receives the server list
    // unchanged.
    QStringList turnUrls;
    for (const Json& server : servers) {
        if (!server.is_object())
            continue;
        for (const QString& url : urlsOf(server)) {
            if (url.contains(u"turn:"_s))
                turnUrls.append(url);
        }
    }
    auto guessing = currentNetworkGuess();
    const QString net = co_await std::move(guessing);
    live.check();
    Json urls = Json::array();
    for (const QString& url : turnUrls)
        urls.push_back(url);
    log(u"ice_cfg"_s, Json { { "turn", !turnUrls.isEmpty() }, { "turn_urls", urls }, { "net", net } });

    auto creating = peerConnectionFactory(Json { { "iceServers", servers }, { "sdpSemantics", "unified-plan" } });
    PeerConnectionPtr pc = co_await std::move(creating);
    if (!live.live()) {
        // The new connection is not in m_pc yet, so nothing else would close it.
        try {
            auto closing = pc->close();
            co_await std::move(closing);
        } catch (...) {
            // The connection was never used.
        }
        throw CallAbandoned();
    }
    // Stored before the handlers are installed, because they drop events from any connection that
    // is not m_pc.
    m_pc = pc;
    // A new connection has no remote description, so the peer's candidates are queued again until
    // drainIce runs, and no restart offer is outstanding on it.
    m_remoteDescApplied = false;
    m_restartOutstanding = false;
    m_restartRetryTimer.reset();
    installHandlers(pc);
    if (m_localStream) {
        // The loop works on its own list because the call may end during a wait and m_localStream
        // may be gone by then; the check after each track stops the loop before the stream is used
        // again.
        const std::vector<TrackPtr> tracks = m_localStream->tracks();
        for (const TrackPtr& track : tracks) {
            auto adding = pc->addTrack(track, m_localStream);
            co_await std::move(adding);
            live.check(pc);
        }
    }
}

QCoro::Task<SessionDescription> CallEngine::describeLocally(CallSessionPtr session, PeerConnectionPtr pc, bool offer)
{
    const Watch live = watch(session);
    auto describing = offer ? pc->createOffer() : pc->createAnswer();
    const SessionDescription description = co_await std::move(describing);
    live.check(pc);
    auto setting = pc->setLocalDescription(description);
    co_await std::move(setting);
    live.check(pc);
    co_return description;
}

void CallEngine::installHandlers(const PeerConnectionPtr& pc)
{
    // The raw pointer serves only for comparison with m_pc. Late events of a replaced connection
    // are dropped that way, and the handlers do not keep the connection alive as a captured shared
    // pointer would. The two ICE state handlers only log and need no such test.
    PeerConnection* connection = pc.get();
    connect(connection, &PeerConnection::track, this, [this, connection](const TrackEvent& event) {
        if (m_pc.get() == connection)
            onRemoteTrack(event);
    });
    connect(connection, &PeerConnection::connectionStateChanged, this, [this, connection](PeerConnectionState state) {
        if (m_pc.get() == connection && m_session)
            onConnectionState(state);
    });
    connect(connection, &PeerConnection::iceCandidate, this, [this, connection](const IceCandidate& candidate) {
        if (m_pc.get() == connection && m_session)
            onLocalCandidate(candidate);
    });
    connect(connection, &PeerConnection::iceGatheringStateChanged, this, [this](IceGatheringState state) {
        log(u"ice_gather"_s, Json { { "s", stateWord(iceGatheringStateName(state)) } });
    });
    connect(connection, &PeerConnection::iceConnectionStateChanged, this, [this](IceConnectionState state) {
        log(u"ice_state"_s, Json { { "s", stateWord(iceConnectionStateName(state)) } });
    });
}

void CallEngine::onRemoteTrack(const TrackEvent& event)
{
    // A track of a renegotiation (the peer's screen or camera) may arrive on
    // a receiver that did not exist when the description was applied.
    auto syncing = mediaE2eeSync();
    Q_UNUSED(syncing);
    if (!event.track || event.track->kind() != u"video"_s || event.streams.empty())
        return;
    if (!m_remoteRenderer) {
        // On a voice call there is no renderer yet. The first video stream is kept until
        // showPendingRemoteStream can show it; a further one does not replace it.
        if (!m_pendingRemoteStream)
            m_pendingRemoteStream = event.streams.front();
        log(u"remote_video_pending"_s);
        return;
    }
    m_remoteRenderer->setSource(event.streams.front());
    log(u"remote_video"_s);
    notifyListeners();
}

// Relies on m_session being set, which the handler tests before calling.
void CallEngine::onConnectionState(PeerConnectionState state)
{
    const QString call = shortCallId(m_session->callId);
    switch (state) {
    case PeerConnectionState::connected:
        onConnected();
        return;
    case PeerConnectionState::disconnected:
        m_pcConnected = false;
        // A disconnected connection can recover by itself, so the ICE restart is delayed; a failed
        // one cannot, and gets a delay of zero below.
        enterReconnecting(m_session, u"disconnected"_s, lim::kIceKickDisconnected);
        return;
    case PeerConnectionState::failed:
        m_pcConnected = false;
        // A failure is survivable only in an active call with m_peerRestarts set. Otherwise the
        // peer is told and the call ends.
        if (m_phase == CallPhase::active && m_peerRestarts) {
            log(u"pc_failed_live"_s, Json { { "call", call } });
            enterReconnecting(m_session, u"failed"_s, std::chrono::milliseconds(0));
            return;
        }
        log(u"pc_failed"_s, Json { { "call", call } });
        sendEnd(u"failed"_s);
        teardown(CallEndReason::failed);
        return;
    case PeerConnectionState::fresh:
    case PeerConnectionState::connecting:
    case PeerConnectionState::closed:
        return;
    }
}

void CallEngine::onConnected()
{
    m_pcConnected = true;
    const CallSessionPtr session = m_session;
    const QString call = shortCallId(session->callId);
    const qint64 now = Clock::instance().nowMs();
    if (session->reconnecting) {
        session->reconnecting = false;
        // The clock is resumed, not started again, and connectedAt is worked out anew from it, so
        // the duration shown follows the clock across the interruption.
        session->clock.resume(now);
        if (const auto start = session->clock.displayStart(now))
            session->connectedAt = QDateTime::fromMSecsSinceEpoch(*start);
        m_reconnectTimer.reset();
        log(u"pc_reconnected"_s, Json { { "call", call } });
        notifyListeners();
        return;
    }
    // A connected event in any other phase, such as a repeat while already active, changes
    // nothing.
    if (m_phase != CallPhase::connecting && m_phase != CallPhase::outgoing)
        return;
    m_connectTimer.reset();
    m_phase = CallPhase::active;
    log(u"connected"_s, Json { { "call", call } });
    // The two sides start their clocks differently: the answering side as soon as its own audio is
    // ready, the calling side when its statistics show that audio packets have arrived.
    if (session->incoming)
        maybeMediaUp();
    else
        pollInboundAudio(session, 0);
    if (blocksRecording && blocksRecording())
        send(u"rec_policy"_s, Json { { "blocked", true } });
    notifyListeners();
}

void CallEngine::onLocalCandidate(const IceCandidate& candidate)
{
    // An empty candidate marks the end of gathering and carries nothing to send.
    if (candidate.candidate.isEmpty())
        return;
    logCandidate(u"cand_out"_s, candidate.candidate);
    m_iceBatch.push_back(
        Json { { "candidate", candidate.candidate }, { "sdpMid", candidate.sdpMid ? Json(*candidate.sdpMid) : Json() },
            { "sdpMLineIndex", candidate.sdpMLineIndex ? Json(*candidate.sdpMLineIndex) : Json() } });
    // Only the first candidate of a batch arms the timer and later ones do not postpone it: three
    // candidates found while it runs leave as one signal with three entries.
    if (!m_iceBatchTimer)
        arm(m_iceBatchTimer, lim::kIceBatch, [this] { flushIce(); });
}

void CallEngine::flushIce()
{
    // Cleared so that the next candidate arms a new timer. The batch is emptied even without a
    // session, which keeps leftovers out of the next call.
    m_iceBatchTimer.reset();
    Json batch = std::exchange(m_iceBatch, Json::array());
    if (!m_session || batch.empty())
        return;
    Json fields = { { "cands", std::move(batch) } };
    // The answering side adds the id of its answer, when it has one, so that the candidates can be
    // matched to that answer.
    if (m_session->incoming && m_myAnswerId)
        fields["aid"] = *m_myAnswerId;
    send(u"ice_batch"_s, std::move(fields));
}

QCoro::Task<> CallEngine::addRemoteCandidate(Json map)
{
    const auto text = map.find("candidate");
    const auto mid = map.find("sdpMid");
    const auto index = map.find("sdpMLineIndex");
    // A field that is missing or has the wrong type becomes an empty text or no value, so
    // malformed input does not throw here.
    IceCandidate candidate { text != map.end() && text->is_string() ? qstr(*text) : QString(),
        mid != map.end() && mid->is_string() ? std::optional<QString>(qstr(*mid)) : std::nullopt,
        index != map.end() && index->is_number_integer() ? std::optional<int>(index->get<int>()) : std::nullopt };
    logCandidate(u"cand_in"_s, candidate.candidate);
    // A connection cannot take candidates before its remote description is set, so they wait here
    // in order of arrival.
    if (!m_remoteDescApplied || !m_pc) {
        m_pendingRemoteCandidates.push_back(std::move(candidate));
        co_return;
    }
    const PeerConnectionPtr pc = m_pc;
    try {
        auto adding = pc->addCandidate(std::move(candidate));
        co_await std::move(adding);
    } catch (...) {
        // A candidate the connection refuses is skipped.
    }
}

QCoro::Task<> CallEngine::drainIce()
{
    // Set before the first wait, so candidates arriving during the loop go straight to the
    // connection. The queue is moved out for the same reason: nothing can change the list being
    // walked.
    m_remoteDescApplied = true;
    const PeerConnectionPtr pc = m_pc;
    std::vector<IceCandidate> pending = std::exchange(m_pendingRemoteCandidates, {});
    const std::weak_ptr<const bool> life = m_life;
    for (IceCandidate& candidate : pending) {
        try {
            auto adding = pc->addCandidate(std::move(candidate));
            co_await std::move(adding);
        } catch (...) {
            // A candidate the connection refuses is skipped.
        }
        // The engine may have been destroyed during the wait, so its life is tested before any
        // member is read.
        if (life.expired() || m_pc != pc)
            co_return;
    }
}

void CallEngine::parkEarlyIce(const QString& callId, const Json& signal)
{
    if (isOver(callId))
        return;
    const qint64 now = Clock::instance().nowMs();
    // Both maps hold the same call ids, so an expired entry is removed from both together.
    for (auto it = m_earlyIceAt.begin(); it != m_earlyIceAt.end();) {
        if (now - it->second > lim::kParkedMs) {
            m_earlyIce.erase(it->first);
            it = m_earlyIceAt.erase(it);
        } else {
            ++it;
        }
    }
    // When the table is full, a new call id is turned away and the parked ones are kept; an id
    // already in the table may still add candidates.
    if (!m_earlyIce.contains(callId) && m_earlyIce.size() >= lim::kParkedCalls)
        return;
    std::vector<Json>& parked = m_earlyIce[callId];
    // Each new signal for the call renews its time, so the expiry counts from the last one.
    m_earlyIceAt[callId] = now;
    std::vector<Json> incoming;
    // A signal may carry one candidate in "cand", several in "cands", or both; the single one is
    // then parked first.
    const auto cand = signal.find("cand");
    if (cand != signal.end() && cand->is_object())
        incoming.push_back(*cand);
    const auto cands = signal.find("cands");
    if (cands != signal.end() && cands->is_array()) {
        for (const Json& each : *cands) {
            if (each.is_object())
                incoming.push_back(each);
        }
    }
    for (Json& each : incoming) {
        // Beyond the limit for one call the remaining candidates are dropped and the earlier ones
        // stay.
        if (parked.size() >= lim::kParkedCandidates)
            break;
        parked.push_back(std::move(each));
    }
    log(u"ice_early"_s, Json { { "call", shortCallId(callId) }, { "n", parked.size() } });
}

void CallEngine::logCandidate(const QString& action, const QString& candidate) const
{
    if (candidate.isEmpty())
        return;
    static const QRegularExpression typPattern(u"typ (\\w+)"_s);
    const QRegularExpressionMatch typMatch = typPattern.match(candidate);
    const QString typ = typMatch.hasMatch() ? typMatch.captured(1) : u"?"_s;
    const QStringList fields = candidate.split(u' ');
    // The address is the fifth field of a candidate line, after foundation, component, transport
    // and priority. Shorter lines give an empty address and the family "?".
    const QString address = fields.size() >= 5 ? fields.at(4) : QString();
    // Any address without a colon counts as v4, including an mDNS host name, which the separate
    // "mdns" field points out.
    const QString fam = address.contains(u':') ? u"v6"_s : (address.isEmpty() ? u"?"_s : u"v4"_s);
    Json data = { { "typ", typ }, { "mdns", candidate.contains(u".local"_s) }, { "fam", fam } };
    // Only a relay candidate's address is logged, since it belongs to the TURN server; for other
    // types the entry holds just the type and family.
    if (typ == u"relay"_s && !address.isEmpty())
        data["srv_ip"] = address;
    log(action, data);
}

void CallEngine::logFingerprint(const QString& sdp) const
{
    static const QRegularExpression pattern(u"a=fingerprint:\\S+ ([0-9A-Fa-f:]+)"_s);
    const QRegularExpressionMatch match = pattern.match(sdp);
    // Eleven characters are the first four bytes of the fingerprint, as in "AB:CD:EF:01": enough
    // to compare the logs of both ends.
    if (match.hasMatch())
        log(u"dtls_fp"_s, Json { { "fp", match.captured(1).left(11) } });
}

void CallEngine::armConnectTimeout()
{
    arm(m_connectTimer, lim::kConnect, [this] {
        // The call may have connected or ended by the time the timer fires; only one still
        // connecting is failed.
        if (m_phase != CallPhase::connecting)
            return;
        log(u"connect_timeout"_s);
        sendEnd(u"failed"_s);
        teardown(CallEndReason::failed);
    });
}

void CallEngine::onNativeAudioActive(bool active)
{
    m_nativeAudioActive = active;
    log(u"native_audio"_s, Json { { "on", active } });
    if (active)
        maybeMediaUp();
}

void CallEngine::maybeMediaUp()
{
    // Called both when the connection comes up and when the system audio becomes active, in either
    // order. The call that finds the last condition met sends the signal, and m_mediaUpSent
    // prevents a repeat.
    if (!m_session || !m_session->incoming || m_mediaUpSent || !m_pcConnected || !m_nativeAudioActive || !m_localStream)
        return;
    m_mediaUpSent = true;
    Json fields = Json::object();
    if (m_myAnswerId)
        fields["aid"] = *m_myAnswerId;
    send(u"media_up"_s, std::move(fields));
    startClock(m_session, u"media_up_sent"_s);
}

void CallEngine::startClock(const CallSessionPtr& session, const QString& why)
{
    // Several events can lead here, and the first one wins; a later one must not reset the
    // duration.
    if (session->clock.everRan())
        return;
    const qint64 now = Clock::instance().nowMs();
    session->clock.start(now);
    if (const auto start = session->clock.displayStart(now))
        session->connectedAt = QDateTime::fromMSecsSinceEpoch(*start);
    // Polling for inbound audio has served its purpose once the clock runs.
    m_inboundPollTimer.reset();
    log(u"clock_start"_s, Json { { "call", shortCallId(session->callId) }, { "why", why } });
    notifyListeners();
}

void CallEngine::pollInboundAudio(CallSessionPtr session, int polls)
{
    arm(m_inboundPollTimer, lim::kInboundAudioPoll, [this, session, polls] {
        auto checking = checkInboundAudio(session, polls);
        Q_UNUSED(checking);
    });
}

QCoro::Task<> CallEngine::checkInboundAudio(CallSessionPtr session, int polls)
{
    if (m_session != session || session->clock.everRan())
        co_return;
    const std::weak_ptr<const bool> life = m_life;
    auto counting = inboundAudioPackets();
    const qint64 packets = co_await std::move(counting);
    // All conditions are tested again because the call may have ended, or the clock may have been
    // started by another event, while the statistics were read.
    if (life.expired() || m_session != session || session->clock.everRan())
        co_return;
    if (packets > 0) {
        startClock(session, u"stats"_s);
        co_return;
    }
    // The count starts at 0, so a limit of 3 would mean checks with polls 0, 1 and 2, then this
    // log entry. The call itself goes on; only the polling stops.
    if (polls + 1 >= lim::kInboundAudioPolls) {
        log(u"clock_no_inbound_audio"_s, Json { { "call", shortCallId(session->callId) } });
        co_return;
    }
    pollInboundAudio(session, polls + 1);
}

QCoro::Task<qint64> CallEngine::inboundAudioPackets()
{
    return statsTotal(u"inbound-rtp"_s, u"audio"_s, u"packetsReceived"_s);
}

QCoro::Task<qint64> CallEngine::statsTotal(QString type, QString kind, QString counter)
{
    const PeerConnectionPtr pc = m_pc;
    if (!pc)
        co_return 0;
    const std::string counterName = counter.toStdString();
    qint64 total = 0;
    try {
        auto asking = pc->stats();
        const std::vector<StatsReport> reports = co_await std::move(asking);
        for (const StatsReport& report : reports) {
            if (report.type != type)
                continue;
            const auto kindField = report.values.find("kind");
            // Reports name the media under "kind" or, failing that, "mediaType"; one with neither
            // is skipped.
            const auto named = kindField != report.values.end() ? kindField : report.values.find("mediaType");
            if (named == report.values.end()
                || (named->is_string() ? qstr(*named) : QString::fromStdString(named->dump())) != kind)
                continue;
            const auto value = report.values.find(counterName);
            if (value == report.values.end())
                continue;
            // Counters may come as numbers or as text: reports of 120 and "30" add up to 150, and
            // text that is no number adds 0.
            if (value->is_number()) {
                total += value->get<qint64>();
            } else if (value->is_string()) {
                bool ok = false;
                const qint64 parsed = qstr(*value).toLongLong(&ok);
                total += ok ? parsed : 0;
            }
        }
    } catch (...) {
        // A failure discards any partial sum, so the caller sees 0 as if nothing had been counted.
        co_return 0;
    }
    co_return total;
}

QCoro::Task<bool> CallEngine::startMediaE2ee(CallSessionPtr session, PeerConnectionPtr pc, QByteArray key)
{
    const Watch live = watch(session);
    // Kept local until every step has succeeded, so m_e2ee is not set to an encryption that failed
    // to start.
    auto e2ee = std::make_unique<MediaE2ee>(key, m_media().frameCryptors());
    QString failure;
    int attached = 0;
    try {
        auto starting = e2ee->start();
        co_await std::move(starting);
        auto syncing = e2ee->sync(pc);
        attached = co_await std::move(syncing);
    } catch (const std::exception& error) {
        failure = QString::fromLatin1(typeid(error).name());
    }
    // Starting may succeed for a call that has ended or changed its connection meanwhile. It is
    // then disposed of like a failure, but without an error entry.
    if (failure.isEmpty() && (!live.live() || m_pc != pc))
        failure = u"abandoned"_s;
    if (!failure.isEmpty()) {
        if (!live.engineGone() && failure != u"abandoned"_s)
            logError(u"media_e2ee_start_fail"_s, failure);
        std::shared_ptr<MediaE2ee> unused(std::move(e2ee));
        try {
            auto disposing = unused->dispose();
            co_await std::move(disposing);
        } catch (...) {
            // Nothing was attached that could leak frames.
        }
        co_return false;
    }
    e2ee->onFailure = [this, session](const QString& why) { mediaE2eeFallback(session, why); };
    m_e2ee = std::move(e2ee);
    session->e2eeOn = true;
    log(u"media_e2ee_on"_s, Json { { "call", shortCallId(session->callId) }, { "n", attached } });
    notifyListeners();
    co_return true;
}

QCoro::Task<> CallEngine::mediaE2eeSync()
{
    const CallSessionPtr session = m_session;
    const PeerConnectionPtr pc = m_pc;
    // Does nothing unless encryption is running, so callers may call it after any change of tracks
    // without testing first.
    if (!m_e2ee || !m_e2ee->started() || m_e2ee->off() || !pc || !session)
        co_return;
    const Watch live = watch(session);
    try {
        auto syncing = m_e2ee->sync(pc);
        co_await std::move(syncing);
    } catch (const std::exception& error) {
        if (!live.live() || m_pc != pc)
            co_return;
        logError(u"media_e2ee_sync_fail"_s, QString::fromLatin1(typeid(error).name()));
        // One failed sync ends encryption for the whole call, not just for the track that could
        // not be covered.
        mediaE2eeFallback(session, u"sync"_s);
    }
}

void CallEngine::mediaE2eeFallback(const CallSessionPtr& session, const QString& why, bool tell)
{
    // Runs once for a call: e2eeOff stays set afterwards, so repeated failures send no second
    // signal. With `tell` false the peer is not notified.
    if (!m_e2ee || m_session != session || session->e2eeOff)
        return;
    auto turningOff = m_e2ee->turnOff();
    Q_UNUSED(turningOff);
    session->e2eeOn = false;
    session->e2eeOff = true;
    if (tell)
        send(u"mk_off"_s);
    log(u"media_e2ee_off"_s, Json { { "call", shortCallId(session->callId) }, { "why", why } });
    notifyListeners();
}

} // namespace velkani
