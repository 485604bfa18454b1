/*
 * Runs the tokenless socket that carries sealed items. An item is written at once when the lane is
 * joined and buffered otherwise; the join reply then flushes the buffer. A join refused for want
 * of a proof starts solve(), which joins again on the same socket. Each written frame is counted
 * in m_inFlight and its tickets are kept under its ref until handleFrame() sees the reply or the
 * socket is lost. Progress and errors go out as short texts on m_events.
 */
#include "app/net/relay/sealed_lane.h"

#include "app/diag/net_meter.h"
#include "app/net/relay/pow_solver.h"
#include "app/net/relay/relay_protocol.h"
#include "app/net/relay/velkani_http.h"
#include "app/util/json_int.h"

#include <limits>

namespace velkani {
namespace {

constexpr auto kSettlePoll = std::chrono::milliseconds(40);
const char* const kTopic = "sealed:lobby";

// Text for the error events. A string reason is returned bare, another type as JSON, and a
// response object without a reason gives "null". With no response object the whole payload is
// dumped.
QString reasonOf(const Json& payload)
{
    if (payload.is_object() && payload.contains("response") && payload["response"].is_object()) {
        const Json& response = payload["response"];
        const Json reason = response.contains("reason") ? response["reason"] : Json();
        return reason.is_string() ? qstr(reason.get<std::string>()) : qstr(reason.dump());
    }
    return qstr(payload.dump());
}

} // namespace

// The base class is initialised before m_baseUrl, so socketUrl() reads baseUrl before it is moved
// from.
SealedLane::SealedLane(QUrl baseUrl)
    : RelayChannelSocket(socketUrl(baseUrl, QStringLiteral("/sealed/websocket?vsn=2.0.0")), 1),
      m_baseUrl(std::move(baseUrl))
{
}

// Tickets still held here can get no reply any more, so they are settled as lost instead of
// leaving their holders waiting.
SealedLane::~SealedLane()
{
    loseInFlight();
    for (Buffered& waiting : m_buffer) {
        if (waiting.ticket)
            waiting.ticket->settle(SendOutcome::lost);
    }
}

// The map is emptied before the first ticket settles, so nothing that settling sets off can change
// the map being walked. The counters are left alone; beforeOpen() adjusts them.
void SealedLane::loseInFlight()
{
    for (auto& [ref, tickets] : std::exchange(m_inFlightTickets, {}))
        settleAll(tickets, SendOutcome::lost);
}

QCoro::Task<> SealedLane::connect()
{
    return openSocket();
}

// A pending reconnect timer is left to do its work, so a burst of send() calls does not cut the
// backoff short.
void SealedLane::ensureConnected()
{
    if (m_disposed || (joined() && hasSocket()) || reconnectScheduled())
        return;
    openSocket();
}

// Frames unanswered on the old socket are written off: with 3 in flight, m_lost grows by 3 and
// m_inFlight returns to 0. The new generation number tells a solve() still running that its socket
// is gone, and clearing m_solving lets the new socket ask for a proof of its own.
void SealedLane::beforeOpen()
{
    m_lost += m_inFlight;
    m_inFlight = 0;
    loseInFlight();
    m_solving = false;
    ++m_socketGeneration;
}

// The join uses ref "1", by which handleFrame() recognises its reply; refs from nextRef() must
// therefore differ from it. A proof in m_pow is sent with each join until one succeeds.
void SealedLane::sendJoin()
{
    Json payload = Json::object();
    if (m_pow)
        payload["pow"] = *m_pow;
    payload["proto"] = RelayProtocol::joinPayload();
    try {
        writeFrame(Json::array({ "1", "1", kTopic, "phx_join", std::move(payload) }));
    } catch (const std::exception&) {
        // Write errors are not reported on the lane; the guard recovers.
    }
}

void SealedLane::emitText(QString text)
{
    m_events.emit(std::move(text));
}

void SealedLane::report(Happening happening, const QString& text)
{
    switch (happening) {
    case Happening::openFailed:
    case Happening::streamError:
        emitText(QStringLiteral("error:") + text);
        return;
    case Happening::connectTimeout:
        emitText(QStringLiteral("error:connect timeout"));
        return;
    case Happening::heartbeatTimeout:
        emitText(QStringLiteral("error:heartbeat timeout"));
        return;
    case Happening::parseError:
        emitText(QStringLiteral("error:parse ") + text);
        return;
    case Happening::closed:
        // Tickets settle as soon as the socket closes, while the frame count moves into m_lost
        // only when the next socket opens.
        loseInFlight();
        emitText(QStringLiteral("closed"));
        return;
    }
}

// The heartbeat stops even when no new timer is armed. At most one reconnect is pending, and each
// one armed is counted in the meter.
void SealedLane::scheduleReconnect()
{
    cancelHeartbeat();
    if (m_disposed || reconnectScheduled())
        return;
    NetMeter::instance().reconnect();
    armReconnect(std::chrono::milliseconds(nextBackoff().second));
}

void SealedLane::handleFrame(const InboundFrame& frame)
{
    if (frame.event != u"phx_reply" || frame.topic != QLatin1String(kTopic))
        return;
    const Json& payload = frame.payload;
    const bool ok = payload.is_object() && payload.contains("status") && payload["status"] == "ok";
    const Json response = payload.is_object() && payload.contains("response") ? payload["response"] : Json();
    // A reply to a sent frame. Counting is by frame, not by item: a refused batch of 10 adds 1 to
    // m_lost and settles every ticket of that frame as refused.
    if (frame.ref != "1") {
        m_inFlight = std::max(0, m_inFlight - 1);
        if (frame.ref.is_string()) {
            if (const auto it = m_inFlightTickets.find(qstr(frame.ref.get<std::string>()));
                it != m_inFlightTickets.end()) {
                settleAll(it->second, ok ? SendOutcome::ok : SendOutcome::refused);
                m_inFlightTickets.erase(it);
            }
        }
        if (!ok) {
            ++m_lost;
            emitText(QStringLiteral("send_error:") + reasonOf(payload));
        }
        return;
    }
    if (ok) {
        // A repeated success reply must not reset the backoff or flush again.
        if (joined())
            return;
        setJoined(true);
        // The proof has served its join; a later join starts without one.
        m_pow.reset();
        // A cap below one item would never finish a batch.
        if (response.is_object() && response.contains("cap")) {
            // A missing or unusable cap keeps the previous value, which also survives a change of
            // socket.
            if (const auto cap = jsonInteger(response["cap"],
                    { .min = 1, .max = std::numeric_limits<int>::max(), .reals = JsonReals::Truncated }))
                m_batchCap = int(*cap);
        }
        cancelGuard();
        resetAttempt();
        emitText(QStringLiteral("joined"));
        flushBuffer();
        return;
    }
    // The socket stays open while the proof is computed. m_solving is not cleared until the next
    // socket opens, so each socket gets one attempt; a second pow_required ends in the error path
    // below.
    if (response.is_object() && response.contains("reason") && response["reason"] == "pow_required" && !m_solving) {
        m_solving = true;
        emitText(QStringLiteral("pow"));
        solve();
        return;
    }
    emitText(QStringLiteral("error:join ") + reasonOf(payload));
    closeSocket();
}

QCoro::Task<> SealedLane::solve()
{
    // The lane may be destroyed or change sockets during the await. self covers the first case,
    // the saved generation the second.
    QPointer<SealedLane> self(this);
    const quint64 generation = m_socketGeneration;
    const QUrl base = m_baseUrl;
    std::optional<Json> solution;
    try {
        auto fetching = PowSolver::fetchAndSolve(base, VelkaniHttp::client());
        solution = co_await std::move(fetching);
    } catch (const std::exception&) {
        solution.reset(); // any failure is no proof
    }
    if (!self || m_disposed)
        co_return;
    if (!solution) {
        // The failure is reported either way, but only the socket that asked for the proof is
        // closed; a newer one is left running.
        emitText(QStringLiteral("error:pow unavailable"));
        if (generation == m_socketGeneration)
            closeSocket();
        co_return;
    }
    m_pow = std::move(solution);
    // A socket opened meanwhile has sent its own join; it carries the proof
    // at its next join.
    if (generation == m_socketGeneration)
        sendJoin();
}

// A frame counts as in flight only after a successful write. The tickets are moved into the map
// only then, so the failure path at the end still has them to settle as lost.
void SealedLane::sendFrame(const QString& event, Json payload, SendTickets tickets)
{
    if (!hasSocket()) {
        settleAll(tickets, SendOutcome::lost);
        return;
    }
    const QString ref = nextRef();
    try {
        if (writeFrame(Json::array({ "1", ref.toStdString(), kTopic, event.toStdString(), std::move(payload) }))) {
            ++m_inFlight;
            if (!tickets.empty())
                m_inFlightTickets[ref] = std::move(tickets);
            return;
        }
    } catch (const std::exception&) {
        // Write errors are ignored on the lane.
    }
    settleAll(tickets, SendOutcome::lost);
}

// At the limit the oldest item makes room: the 401st pushes out the first, whose ticket settles as
// lost. m_lost is not raised for it.
void SealedLane::buffer(Json item, SendTicketPtr ticket)
{
    if (m_buffer.size() >= size_t(kBufferCap)) {
        if (m_buffer.front().ticket)
            m_buffer.front().ticket->settle(SendOutcome::lost);
        m_buffer.pop_front();
    }
    m_buffer.push_back({ std::move(item), std::move(ticket) });
}

void SealedLane::send(Json item, SendTicketPtr ticket)
{
    if (!joined() || !hasSocket()) {
        // Buffered before the connection is requested, so the item is already waiting when the
        // join succeeds.
        buffer(std::move(item), std::move(ticket));
        ensureConnected();
        return;
    }
    sendFrame(QStringLiteral("sealed:send"), std::move(item), ticket ? SendTickets { ticket } : SendTickets {});
}

void SealedLane::sendBatch(std::vector<Json> items, SendTickets tickets)
{
    if (items.empty())
        return;
    // Pads a short or empty list with null tickets, so tickets[i] is valid for each item below.
    tickets.resize(items.size());
    if (!joined() || !hasSocket()) {
        for (size_t i = 0; i < items.size(); ++i)
            buffer(std::move(items[i]), tickets[i]);
        ensureConnected();
        return;
    }
    if (items.size() == 1) {
        send(std::move(items.front()), tickets.front());
        return;
    }
    // With a cap of 600, 1300 items become frames of 600, 600 and 100. The tickets of a chunk
    // settle together, because the relay answers the frame as a whole.
    for (size_t start = 0; start < items.size(); start += size_t(m_batchCap)) {
        Json chunk = Json::array();
        SendTickets chunkTickets;
        for (size_t i = start; i < std::min(items.size(), start + size_t(m_batchCap)); ++i) {
            chunk.push_back(std::move(items[i]));
            if (tickets[i])
                chunkTickets.push_back(tickets[i]);
        }
        sendFrame(QStringLiteral("sealed:send_batch"), Json { { "items", std::move(chunk) } }, std::move(chunkTickets));
    }
}

// Sends oldest first, one frame per item. An item whose write fails is not buffered again; its
// ticket settles as lost.
void SealedLane::flushBuffer()
{
    std::deque<Buffered> items;
    items.swap(m_buffer);
    for (Buffered& waiting : items)
        sendFrame(QStringLiteral("sealed:send"), std::move(waiting.item),
            waiting.ticket ? SendTickets { waiting.ticket } : SendTickets {});
}

QCoro::Task<bool> SealedLane::settled(std::chrono::milliseconds timeout)
{
    QPointer<SealedLane> self(this);
    const qint64 deadline = Clock::instance().nowMs() + timeout.count();
    while (true) {
        if (!self)
            co_return false;
        // Tested before the deadline, so an idle joined lane gives true even with a zero timeout.
        if (joined() && m_buffer.empty() && m_inFlight == 0)
            co_return true;
        if (m_disposed || Clock::instance().nowMs() >= deadline)
            co_return false;
        co_await delayFor(kSettlePoll);
    }
}

void SealedLane::dispose()
{
    // Set first, so ensureConnected() and scheduleReconnect() do nothing during the teardown.
    m_disposed = true;
    cancelAllTimers();
    dropSocket();
    loseInFlight();
    for (Buffered& waiting : std::exchange(m_buffer, {})) {
        if (waiting.ticket)
            waiting.ticket->settle(SendOutcome::lost);
    }
    // Closed last, so whatever the steps above emit still finds the stream open.
    m_events.close();
}

} // namespace velkani
