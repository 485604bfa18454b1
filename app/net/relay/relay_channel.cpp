/*
 * Runs the live relay channel: it joins over a socket, sends JSON frames and turns inbound frames
 * into RelayEvents for listeners. Frames sent before the join is accepted, or refused by the
 * socket, wait in a bounded queue that is flushed after the next successful join. Send tickets are
 * kept in m_awaited under their frame's ref until a reply, a close, a queue drop or a shutdown
 * settles them. The join reply also refreshes the capabilities and limits before listeners hear of
 * the join. Once stop or dispose has set m_stopped, no reconnect is scheduled.
 */
#include "app/net/relay/relay_channel.h"

#include "app/diag/build_identity.h"
#include "app/diag/event_log.h"
#include "app/diag/net_meter.h"
#include "app/net/relay/relay_protocol.h"
#include "app/net/relay/sealed_lane.h"
#include "app/util/json_int.h"

#include <QUrl>

namespace velkani {
namespace {

// A frame is [join ref, ref, topic, event, payload], so index 3 is the event name. Anything
// shorter logs as "?".
QString eventKind(const Json& frame)
{
    return frame.is_array() && frame.size() >= 4 && frame[3].is_string() ? qstr(frame[3].get<std::string>())
                                                                         : QStringLiteral("?");
}

// Never absent, unlike the optional-returning textOf used by the REST calls: null becomes an empty
// string, and other types become their JSON text, so 5 gives "5".
QString textOf(const Json& value)
{
    if (value.is_string())
        return qstr(value.get<std::string>());
    return value.is_null() ? QString() : qstr(value.dump());
}

} // namespace

// The token is percent-encoded so that its characters cannot split the query: "a&b" travels as
// "a%26b".
RelayChannel::RelayChannel(QUrl baseUrl, QString accountId, QString token)
    : RelayChannelSocket(socketUrl(baseUrl,
                             QStringLiteral("/socket/websocket?token=")
                                 + QString::fromLatin1(QUrl::toPercentEncoding(token)) + QStringLiteral("&vsn=2.0.0")),
        0),
      m_accountId(std::move(accountId))
{
}

// Settles whatever is still waiting, so no sender is left holding a ticket that nothing will
// answer.
RelayChannel::~RelayChannel()
{
    loseAll();
}

void RelayChannel::setLane(std::unique_ptr<SealedLane> lane)
{
    m_lane = std::move(lane);
}

QCoro::Task<> RelayChannel::connect()
{
    return openSocket();
}

// Optional facts are left out rather than sent empty: the device id when unknown, "pres" unless it
// is private. The qualified call at the end is a different function; unqualified, it would call
// this one again.
Json RelayChannel::joinPayload() const
{
    Json payload = Json::object();
    payload["build"] = kVelkaniBuildNumber;
    payload["version"] = versionWithBuild().toStdString();
    payload["platform"] = platform::kPlatformWord.toString().toStdString();
    payload["rail"] = kVelkaniRail.toString().toStdString();
    if (deviceId)
        payload["device_id"] = deviceId->toStdString();
    if (m_presPrivate)
        payload["pres"] = "private";
    payload["proto"] = RelayProtocol::joinPayload();
    return payload;
}

// Bypasses raw, which would queue the frame until the join is accepted, and the join is this very
// frame. Its join ref "1" is the one that frame() puts on later frames.
void RelayChannel::sendJoin()
{
    rawImmediate(Json::array({ "1", "1", topic().toStdString(), "phx_join", joinPayload() }));
}

// Each call draws a new ref, and replies are matched by it, so a frame that has to wait must be
// kept and resent as it is, not built again.
Json RelayChannel::frame(const QString& event, Json payload)
{
    return Json::array(
        { "1", nextRef().toStdString(), topic().toStdString(), event.toStdString(), std::move(payload) });
}

bool RelayChannel::rawImmediate(const Json& frame)
{
    try {
        return writeFrame(frame);
    } catch (const std::exception& error) {
        // What fails here is the frame's encoding, and the encoder's text may
        // quote the frame's bytes: only our own exceptions keep their text.
        EventLog::instance().log(
            u"relay", u"sink_fail", Json { { "kind", eventKind(frame) }, { "err", EventLog::ownErrText(error) } });
        // True although nothing was written: false would make the callers keep the frame, and one
        // that cannot be encoded would fail again at every flush and block those behind it.
        return true;
    }
}

void RelayChannel::raw(Json frame, SendTickets tickets)
{
    // Tickets are entered before the write, so that markWritten, a reply or a queue drop can find
    // them. They start as unwritten, which protects a queued frame from loseWritten.
    if (!tickets.empty())
        m_awaited[refOf(frame)] = { std::move(tickets), false };
    if (joined() && hasSocket() && rawImmediate(frame)) {
        markWritten(frame);
        return;
    }
    queue(std::move(frame));
}

void RelayChannel::queue(Json frame)
{
    // When the queue is full the oldest frame gives way to the new one, and its tickets are
    // settled as lost because it will not be sent.
    if (m_pending.size() >= size_t(kPendingCap)) {
        if (const auto dropped = m_awaited.find(refOf(m_pending.front())); dropped != m_awaited.end()) {
            settleAll(dropped->second.tickets, SendOutcome::lost);
            m_awaited.erase(dropped);
        }
        m_pending.pop_front();
        EventLog::instance().log(
            u"relay", u"pending_drop", Json { { "cap", kPendingCap }, { "kind", eventKind(frame) } });
    }
    m_pending.push_back(std::move(frame));
}

void RelayChannel::flushPending()
{
    std::deque<Json> frames;
    // Working on a swapped-out copy keeps frames queued during the flush apart, so they line up
    // behind the older ones. With A, B, C waiting, a failure at B and D queued meanwhile, the
    // queue becomes B, C, D.
    frames.swap(m_pending);
    while (!frames.empty()) {
        if (!rawImmediate(frames.front())) {
            // The socket failed mid-flush: what it did not take waits, in
            // order, for the next join.
            for (Json& later : m_pending)
                frames.push_back(std::move(later));
            m_pending.clear();
            // Goes back through queue rather than straight into the deque, so the cap also holds
            // for the merged list.
            for (Json& frame : frames)
                queue(std::move(frame));
            return;
        }
        markWritten(frames.front());
        frames.pop_front();
    }
}

QString RelayChannel::refOf(const Json& frame)
{
    return frame.is_array() && frame.size() > 1 && frame[1].is_string() ? qstr(frame[1].get<std::string>()) : QString();
}

void RelayChannel::markWritten(const Json& frame)
{
    if (const auto it = m_awaited.find(refOf(frame)); it != m_awaited.end())
        it->second.written = true;
}

// A reply to a written frame can no longer arrive once its socket has closed, so its tickets are
// lost. Unwritten frames still wait in m_pending and keep theirs for the next join.
void RelayChannel::loseWritten()
{
    for (auto it = m_awaited.begin(); it != m_awaited.end();) {
        if (it->second.written) {
            settleAll(it->second.tickets, SendOutcome::lost);
            it = m_awaited.erase(it);
        } else {
            ++it;
        }
    }
}

void RelayChannel::loseAll()
{
    // Both containers are emptied before any ticket is settled, so code that reacts to a
    // settlement by calling back in cannot disturb the loop. Frames in m_pending stay, now without
    // tickets.
    for (auto& [ref, awaited] : std::exchange(m_awaited, {}))
        settleAll(awaited.tickets, SendOutcome::lost);
    for (Outgoing& outgoing : std::exchange(m_dispatchQueue, {}))
        settleAll(outgoing.tickets, SendOutcome::lost);
}

void RelayChannel::emitEvent(RelayEvent event)
{
    // Copied out first, because the event itself is moved into emit below. Events without an
    // acknowledgement pass an empty callback.
    std::shared_ptr<DeliveryAck> ack = event.ack;
    Broadcast<RelayEvent>::After after;
    if (ack) {
        // The item is acknowledged only once it was handled: after every
        // listener returned without throwing, unless one took the
        // acknowledgement over. With nobody listening the relay keeps it.
        after = [ack](bool handled) {
            if (handled && !ack->deferred())
                ack->confirm();
            else if (!handled)
                EventLog::instance().log(u"relay", u"ack_held", Json { { "id", EventLog::shortId(ack->id()) } });
        };
    }
    m_events.emit(std::move(event), std::move(after));
}

void RelayChannel::report(Happening happening, const QString& text)
{
    switch (happening) {
    case Happening::openFailed:
    case Happening::streamError:
        emitEvent(RelayEvent::error(text));
        return;
    case Happening::connectTimeout:
        emitEvent(RelayEvent::error(QStringLiteral("connect timeout — forcing reconnect")));
        return;
    case Happening::heartbeatTimeout:
        emitEvent(RelayEvent::error(QStringLiteral("heartbeat timeout — zombie socket, forcing reconnect")));
        return;
    case Happening::parseError:
        emitEvent(RelayEvent::error(QStringLiteral("parse: ") + text));
        return;
    case Happening::closed:
        // Runs before the event goes out, so the written frames' tickets are settled by the time a
        // listener hears of the close.
        loseWritten();
        emitEvent(RelayEvent::of(RelayEventType::closed));
        return;
    }
}

void RelayChannel::scheduleReconnect()
{
    cancelHeartbeat();
    // A second trigger while a reconnect is already scheduled changes nothing. The drain delay is
    // taken only after this test, so it is not used up by a call that schedules nothing.
    if (m_stopped || reconnectScheduled())
        return;
    // The relay's drain delay counts for one reconnect only, then backoff applies again. With a
    // drain of 500 the event says "in": 1, "ms": 500 and "drain": true; otherwise it carries the
    // backoff step and the jittered delay.
    const std::optional<int> drain = std::exchange(m_drainDelay, std::nullopt);
    const auto [step, jittered] = nextBackoff();
    const int delay = drain ? *drain : jittered;
    NetMeter::instance().reconnect();
    Json data { { "in", drain ? 1 : step }, { "attempt", attempt() }, { "ms", delay } };
    if (drain)
        data["drain"] = true;
    emitEvent(RelayEvent::of(RelayEventType::reconnecting, std::move(data)));
    armReconnect(std::chrono::milliseconds(delay));
}

// Ends reconnecting but, unlike dispose, leaves the event stream open. handleReply relies on that:
// it stops first and then emits the reason.
void RelayChannel::stop()
{
    m_stopped = true;
    loseAll();
    cancelReconnect();
    cancelHeartbeat();
}

// The lane is woken even when this channel is stopped. If the channel is not up, a scheduled wait
// is dropped and the attempt count reset, so the socket opens now; if it looks up, a heartbeat
// tests it.
void RelayChannel::ensureConnected()
{
    if (m_lane)
        m_lane->ensureConnected();
    if (m_stopped)
        return;
    if (!joined() || !hasSocket()) {
        cancelReconnect();
        resetAttempt();
        openSocket();
        return;
    }
    sendHeartbeat();
}

// Lighter than ensureConnected: when the channel is joined, or stopped, the lane is left alone.
void RelayChannel::probe()
{
    if (m_stopped)
        return;
    if (!joined() || !hasSocket())
        ensureConnected();
    else
        sendHeartbeat();
}

// The final shutdown, which also takes down the lane, the timers and the socket. The flag is set
// first, so an acknowledgement confirmed from here on sends nothing, and the event stream is
// closed last.
void RelayChannel::dispose()
{
    m_stopped = true;
    loseAll();
    if (m_lane)
        m_lane->dispose();
    cancelAllTimers();
    dropSocket();
    m_events.close();
}

void RelayChannel::handleFrame(const InboundFrame& frame)
{
    const QString& event = frame.event;
    const Json& payload = frame.payload;
    if (event == u"phx_reply") {
        if (frame.topic == topic())
            handleReply(frame);
        return;
    }
    if (event == u"message:new") {
        handleMessage(payload);
        return;
    }
    // For events that are nothing without their map, a wrong payload throws. The list, flag and
    // notice events below skip a wrong payload silently instead.
    const auto mapOrThrow = [&payload]() -> Json {
        if (!payload.is_object())
            throw std::runtime_error("payload is not a map");
        return payload;
    };
    if (event == u"typing")
        emitEvent(RelayEvent::of(RelayEventType::typing, mapOrThrow()));
    else if (event == u"receipt")
        emitEvent(RelayEvent::of(RelayEventType::receipt, mapOrThrow()));
    else if (event == u"presence:state")
        emitEvent(RelayEvent::of(RelayEventType::presence, mapOrThrow()));
    else if (event == u"verify:code")
        emitEvent(RelayEvent::of(RelayEventType::verifyCode, mapOrThrow()));
    else if (event == u"presence:states") {
        if (payload.is_object() && payload.contains("states") && payload["states"].is_array()) {
            // A batch is unfolded into single presence events, so listeners need to handle only
            // one form.
            for (const Json& state : payload["states"]) {
                if (state.is_object())
                    emitEvent(RelayEvent::of(RelayEventType::presence, state));
            }
        }
    } else if (event == u"lost:flag") {
        if (payload.is_object())
            emitEvent(RelayEvent::of(RelayEventType::lostFlag, payload));
    } else if (event == u"security:notice") {
        if (payload.is_object())
            emitEvent(RelayEvent::of(RelayEventType::securityNotice, payload));
    } else if (event == u"drain") {
        // Cleared first, so a drain without a usable number also cancels an earlier delay and
        // leaves the reconnect to normal backoff. A fractional value is cut: 1500.7 becomes 1500.
        m_drainDelay.reset();
        if (payload.is_object() && payload.contains("reconnect_in_ms") && payload["reconnect_in_ms"].is_number())
            m_drainDelay = int(payload["reconnect_in_ms"].get<double>());
        EventLog::instance().log(
            u"relay", u"drain", Json { { "in_ms", m_drainDelay ? Json(*m_drainDelay) : Json(nullptr) } });
    }
}

void RelayChannel::handleReply(const InboundFrame& frame)
{
    const Json& payload = frame.payload;
    const bool ok = payload.is_object() && payload.contains("status") && payload["status"] == "ok";
    // Before the join, the only frame on the socket is the join itself.
    if (const auto it
        = joined() && frame.ref.is_string() ? m_awaited.find(qstr(frame.ref.get<std::string>())) : m_awaited.end();
        it != m_awaited.end()) {
        settleAll(it->second.tickets, ok ? SendOutcome::ok : SendOutcome::refused);
        m_awaited.erase(it);
        return;
    }
    if (ok) {
        if (joined())
            return;
        // The order matters: learn runs before the joined event, so listeners can read the new
        // capabilities and limits, and the flush comes last because queued frames may go out only
        // after the join.
        setJoined(true);
        learn(payload.contains("response") ? payload["response"] : Json());
        cancelGuard();
        resetAttempt();
        emitEvent(RelayEvent::of(RelayEventType::joined));
        flushPending();
        return;
    }
    if (!payload.is_object() || !payload.contains("response") || !payload["response"].is_object())
        return;
    const Json& response = payload["response"];
    const QString reason = response.contains("reason") ? textOf(response["reason"]) : QString();
    // For the reasons named here the channel stops before it emits, since joining again would meet
    // the same answer. Stopping also settles all open tickets as lost. Other reasons leave the
    // channel running.
    if (reason == u"upgrade_required" || reason == u"protocol_too_old") {
        stop();
        emitEvent(RelayEvent::of(RelayEventType::upgradeRequired));
    } else if (reason == u"app_expired") {
        stop();
        emitEvent(RelayEvent::of(RelayEventType::appExpired,
            Json { { "until", response.contains("until") ? textOf(response["until"]) : QString() } }));
    } else if (reason == u"lost_pending" || reason == u"device_blocked") {
        stop();
        emitEvent(RelayEvent::of(RelayEventType::held, response));
    }
}

// Each setting is reset before it is read, so nothing from an earlier join survives when the relay
// leaves a field out. A missing field reads as null, which fails the type checks below just as a
// wrong type does.
void RelayChannel::learn(const Json& reply)
{
    const Json response = reply.is_object() ? reply : Json::object();
    const auto field = [&response](const char* key) -> Json { return response.contains(key) ? response[key] : Json(); };
    m_caps.clear();
    if (const Json caps = field("caps"); caps.is_array()) {
        for (const Json& cap : caps)
            m_caps.insert(textOf(cap));
    }
    // Only a JSON true counts; 1 or "true" leaves it false.
    m_sealedOnly = field("sealed_only") == true;
    RelayProtocol::noteJoin(field("proto"));
    m_mediaBytes.reset();
    // A limit below one byte or beyond 64 bits is no limit we can keep.
    if (const Json limits = field("limits"); limits.is_object() && limits.contains("media_bytes"))
        m_mediaBytes = jsonInteger(limits["media_bytes"], { .min = 1, .reals = JsonReals::Truncated });
    const Json echoes = field("echoes");
    m_echoPublic.reset();
    m_echoOpen = false;
    m_echoOrigin.reset();
    if (echoes.is_object()) {
        const Json pub = echoes.contains("public") ? echoes["public"] : Json();
        // Keeps three cases apart: no echoes object leaves the value absent, an object with a
        // missing or null "public" gives "off", and otherwise the relay's own word is kept.
        m_echoPublic = pub.is_null() ? QStringLiteral("off") : textOf(pub);
        m_echoOpen = echoes.contains("open") && echoes["open"] == true;
        if (echoes.contains("origin") && echoes["origin"].is_string()) {
            const QString origin = textOf(echoes["origin"]);
            if (origin.startsWith(u"https://"))
                m_echoOrigin = origin;
        }
    }
    // Stays absent unless the relay sends a boolean, so "not told" can be distinguished from
    // false.
    m_mediaE2ee.reset();
    if (const Json calls = field("calls");
        calls.is_object() && calls.contains("media_e2ee") && calls["media_e2ee"].is_boolean())
        m_mediaE2ee = calls["media_e2ee"].get<bool>();
}

void RelayChannel::handleMessage(const Json& payload)
{
    if (!payload.is_object())
        throw std::runtime_error("payload is not a map");
    const Json dev = payload.contains("dev") ? payload["dev"] : Json();
    if (!dev.is_null() && !dev.is_string())
        throw std::runtime_error("dev is not text");
    // An item for another device of the account is that device's to take.
    if (dev.is_string() && deviceId && qstr(dev.get<std::string>()) != *deviceId)
        return;
    RelayEvent event = RelayEvent::of(RelayEventType::message, payload);
    const Json id = payload.contains("id") ? payload["id"] : Json();
    if (id.is_string()) {
        // The acknowledgement can outlive the channel, because a listener may take it over and
        // confirm later. The guarded pointer turns null when the channel is destroyed, and
        // confirming is then a no-op, as it is after a stop.
        QPointer<RelayChannel> self(this);
        event.ack = std::make_shared<DeliveryAck>(qstr(id.get<std::string>()), [self](const QString& itemId) {
            if (self && !self->m_stopped)
                self->ack(itemId);
        });
    }
    emitEvent(std::move(event));
    // Checked only after the event went out: a message with a numeric id still reaches listeners,
    // without an acknowledgement, and is then reported as malformed by this throw.
    if (!id.is_null() && !id.is_string())
        throw std::runtime_error("id is not text");
}

} // namespace velkani
