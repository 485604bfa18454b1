/*
 * Recovers a call whose connection dropped by renegotiating ICE while the call goes on. The side
 * that placed the call makes the restart offers; the side that received it can only ask for one
 * with rsreq. enterReconnecting pauses the call clock, starts the overall time limit and schedules
 * a kick, which leads to restartIce on one side and to rsreq on the other. Offers are numbered and
 * an answer must repeat the current number, while received offers queue and are applied one by
 * one. The call or the engine can go away during a co_await, so the coroutines check for that
 * before they go on.
 */
#include "app/calls/call_engine.h"
#include "app/calls/call_engine_watch.h"
#include "app/calls/call_ids.h"
#include "app/calls/call_limits.h"
#include "app/calls/call_signal_fields.h"
#include "app/util/one_shot.h"

using namespace Qt::StringLiterals;

namespace velkani {

namespace lim = call_limits;
using namespace signal_fields;

namespace {

// Settles `servers` with what `fetch` gives; the restart waits for it only
// as long as its limit allows.
QCoro::Task<> fetchIceServersInto(std::function<QCoro::Task<Json>()> fetch, OneShot<Json> servers)
{
    // Both parameters are taken by value because this task can outlive the wait in
    // refreshIceConfig. Nobody awaits the task itself, so a failure has to travel through servers
    // or it would be lost.
    try {
        auto fetching = fetch();
        Json list = co_await std::move(fetching);
        servers.complete(std::move(list));
    } catch (...) {
        servers.fail(std::current_exception());
    }
}

// Used for the log entry only. Dumping urls to text lets one search cover both a single string and
// an array, so ["stun:a", "turn:b"] matches; entries that are not objects are skipped.
bool anyTurnServer(const Json& servers)
{
    for (const Json& server : servers) {
        const auto urls = server.is_object() ? server.find("urls") : server.end();
        if (urls != server.end() && urls->dump().find("turn") != std::string::npos)
            return true;
    }
    return false;
}

} // namespace

void CallEngine::logRestartFail(const std::exception& error, const QString& role) const
{
    if (m_callbacks.log)
        m_callbacks.log(u"error"_s, u"ice_restart_fail"_s, Json { { "err", failureText(error) }, { "role", role } });
}

// May be called again while already reconnecting: the clock, the time limit and the notification
// belong to the first call, so repeated drops do not extend the limit. Later calls can only
// reschedule the kick, and an empty kickDelay leaves it alone.
void CallEngine::enterReconnecting(
    const CallSessionPtr& session, const QString& why, std::optional<std::chrono::milliseconds> kickDelay)
{
    if (m_phase != CallPhase::active || m_session != session)
        return;
    if (!session->reconnecting) {
        session->reconnecting = true;
        session->clock.pause(Clock::instance().nowMs());
        log(u"pc_disconnected"_s, Json { { "call", shortCallId(session->callId) }, { "why", why } });
        arm(m_reconnectTimer, lim::kReconnect, [this, session] {
            // The connection may have recovered, or another call begun, by the time this fires.
            if (m_session != session || !session->reconnecting)
                return;
            log(u"reconnect_timeout"_s, Json { { "call", shortCallId(session->callId) } });
            sendEnd(u"failed"_s);
            teardown(CallEndReason::failed);
        });
        notifyListeners();
        if (onReconnecting) {
            try {
                onReconnecting();
            } catch (...) {
                // The probe only speeds up the relay's recovery.
            }
        }
    }
    if (m_peerRestarts && kickDelay)
        kickRestart(session, *kickDelay);
}

// On the receiving side this rearms itself and repeats rsreq until reconnecting ends or
// applyRestartOffer has answered an offer. The calling side kicks once, as restartIce arms its own
// retry timer.
void CallEngine::kickRestart(const CallSessionPtr& session, std::chrono::milliseconds delay)
{
    arm(m_iceKickTimer, delay, [this, session] {
        m_iceKickTimer.reset();
        if (m_session != session || !session->reconnecting || m_phase != CallPhase::active)
            return;
        if (!session->incoming) {
            // A QCoro task starts at once and runs on after its handle is dropped, so the timer
            // callback need not wait for it.
            auto restarting = restartIce(u"lost"_s);
            Q_UNUSED(restarting);
            return;
        }
        Json fields = Json::object();
        if (m_myAnswerId)
            fields["aid"] = *m_myAnswerId;
        send(u"rsreq"_s, std::move(fields));
        log(u"ice_restart_ask"_s, Json { { "call", shortCallId(session->callId) } });
        kickRestart(session, lim::kIceKickRepeat);
    });
}

QCoro::Task<> CallEngine::handleRestart(QString kind, Json signal)
{
    const CallSessionPtr session = m_session;
    if (kind == u"rsreq"_s) {
        // The peer repeats rsreq, so a request is ignored while an offer awaits its answer. A
        // further offer would raise the number and make the answer already on its way stale.
        if (!session->incoming && m_phase == CallPhase::active && !m_restartOutstanding) {
            auto restarting = restartIce(u"peer"_s);
            co_await std::move(restarting);
        }
    } else if (kind == u"rsanswer"_s) {
        auto answering = onRestartAnswer(session, std::move(signal));
        co_await std::move(answering);
    } else {
        onRestartOffer(session, std::move(signal));
    }
}

QCoro::Task<> CallEngine::restartIce(QString why)
{
    const CallSessionPtr session = m_session;
    const PeerConnectionPtr pc = m_pc;
    if (!session || !pc || session->incoming || !m_peerRestarts || m_phase != CallPhase::active || m_restartBusy)
        co_return;
    // Blocks a second restart while this one is still preparing its offer; m_restartOutstanding
    // takes over once the offer is sent.
    m_restartBusy = true;
    const std::weak_ptr<const bool> life = m_life;
    const Watch live = watch(session);
    try {
        // The servers come first because WebRTC uses a changed configuration at the next
        // gathering, which the restart brings about.
        auto refreshing = refreshIceConfig(pc);
        co_await std::move(refreshing);
        live.check(pc);
        auto restarting = pc->restartIce();
        co_await std::move(restarting);
        live.check(pc);
        auto describing = describeLocally(session, pc, true);
        const SessionDescription offer = co_await std::move(describing);
        // Counted only once the offer exists, so a failed attempt uses up no number. If the count
        // was 1, this offer goes out as 2 and a late answer to 1 is dropped.
        const int n = ++m_restartCount;
        m_restartOutstanding = true;
        m_remoteDescApplied = false;
        send(u"rsoffer"_s, Json { { "sdp", descriptionJson(offer) }, { "n", n } });
        log(u"ice_restart"_s, Json { { "why", why }, { "n", n } });
        // With no answer in time and the call still reconnecting, a new offer with the next number
        // replaces this one. restartIce does not test m_restartOutstanding, so the retry gets
        // through.
        arm(m_restartRetryTimer, lim::kRestartRetry, [this, session, pc] {
            m_restartRetryTimer.reset();
            if (m_session != session || m_pc != pc || !m_restartOutstanding || !session->reconnecting)
                return;
            auto retrying = restartIce(u"retry"_s);
            Q_UNUSED(retrying);
        });
    } catch (const CallAbandoned&) {
        // The call or its connection changed meanwhile.
    } catch (const std::exception& error) {
        if (!life.expired())
            logRestartFail(error, u"offerer"_s);
    }
    // Reached after success and failure alike, or no later restart could begin. If the engine is
    // gone, its members must not be touched.
    if (!life.expired())
        m_restartBusy = false;
}

// Best effort: a failed fetch, an overlong wait or a rejected configuration ends here without an
// exception, and the restart goes on with the old servers. Callers check the call and connection
// again afterwards.
QCoro::Task<> CallEngine::refreshIceConfig(PeerConnectionPtr pc)
{
    if (!m_callbacks.iceServers)
        co_return;
    OneShot<Json> servers;
    auto fetching = fetchIceServersInto(m_callbacks.iceServers, servers);
    Q_UNUSED(fetching);
    const std::weak_ptr<const bool> life = m_life;
    std::optional<Json> list;
    try {
        auto waiting = servers.wait(lim::kIceConfigRefresh);
        list = co_await waiting;
    } catch (...) {
        list.reset();
    }
    // An empty list is not applied, so it cannot wipe out the servers in use.
    if (life.expired() || !list || !list->is_array() || list->empty())
        co_return;
    try {
        auto configuring = pc->setConfiguration(
            PeerConnectionConfig::fromJson(Json { { "iceServers", *list }, { "sdpSemantics", "unified-plan" } }));
        co_await std::move(configuring);
    } catch (...) {
        // The connection keeps the servers it had.
        co_return;
    }
    if (!life.expired())
        log(u"ice_cfg_refresh"_s, Json { { "turn", anyTurnServer(*list) } });
}

QCoro::Task<> CallEngine::onRestartAnswer(CallSessionPtr session, Json signal)
{
    const std::optional<SessionDescription> answer = descriptionAt(signal);
    const PeerConnectionPtr pc = m_pc;
    if (session->incoming || !answer || !pc)
        co_return;
    const auto number = signal.find("n");
    const std::optional<int> n
        = number != signal.end() && number->is_number_integer() ? std::optional<int>(number->get<int>()) : std::nullopt;
    // A missing or non-integer n is an empty optional, which equals no count and so is stale too.
    // With a count of 3, an answer carrying 2 is logged and dropped, and the retry timer keeps
    // running.
    if (!m_restartOutstanding || n != m_restartCount) {
        log(u"ice_restart_answer_stale"_s, Json { { "n", n ? Json(*n) : Json() }, { "want", m_restartCount } });
        co_return;
    }
    // Cleared before the first co_await, so a duplicate answer arriving during
    // setRemoteDescription counts as stale.
    m_restartOutstanding = false;
    m_restartRetryTimer.reset();
    const Watch live = watch(session);
    try {
        auto applying = pc->setRemoteDescription(*answer);
        co_await std::move(applying);
        if (!live.live())
            co_return;
        log(u"ice_restart_done"_s, Json { { "n", *n } });
    } catch (const std::exception& error) {
        if (!live.live())
            co_return;
        logRestartFail(error, u"apply"_s);
    }
    // Runs after a failed apply as well, so waiting candidates are not held back by it.
    if (live.live() && m_pc == pc) {
        auto draining = drainIce();
        co_await std::move(draining);
    }
}

void CallEngine::onRestartOffer(const CallSessionPtr& session, Json signal)
{
    // Each offer is stored with the session it arrived in, so applyRestartOffer can drop it if
    // that call has ended. A running loop picks up the new entry itself.
    m_restartOffers.emplace_back(session, std::move(signal));
    if (m_restartOffersRunning)
        return;
    auto running = runRestartOffers();
    Q_UNUSED(running);
}

QCoro::Task<> CallEngine::runRestartOffers()
{
    m_restartOffersRunning = true;
    const std::weak_ptr<const bool> life = m_life;
    // life is tested first because the queue is a member of the engine, which may have gone during
    // the last co_await.
    while (!life.expired() && !m_restartOffers.empty()) {
        auto [session, signal] = std::move(m_restartOffers.front());
        m_restartOffers.pop_front();
        try {
            auto applying = applyRestartOffer(std::move(session), std::move(signal));
            co_await std::move(applying);
        } catch (...) {
            // One offer's failure leaves the next to be applied.
        }
    }
    if (!life.expired())
        m_restartOffersRunning = false;
}

QCoro::Task<> CallEngine::applyRestartOffer(CallSessionPtr session, Json signal)
{
    const std::optional<SessionDescription> offer = descriptionAt(signal);
    const PeerConnectionPtr pc = m_pc;
    if (!session->incoming || !offer || !pc || m_session != session
        || (m_phase != CallPhase::active && m_phase != CallPhase::connecting))
        co_return;
    const auto number = signal.find("n");
    // An offer without a usable number is still answered, with n as 0.
    const int n = number != signal.end() && number->is_number_integer() ? number->get<int>() : 0;
    const Watch live = watch(session);
    m_remoteDescApplied = false;
    bool failed = false;
    try {
        auto refreshing = refreshIceConfig(pc);
        co_await std::move(refreshing);
        live.check(pc);
        auto applying = pc->setRemoteDescription(*offer);
        co_await std::move(applying);
        live.check(pc);
        auto draining = drainIce();
        co_await std::move(draining);
        live.check(pc);
        auto describing = describeLocally(session, pc, false);
        const SessionDescription answer = co_await std::move(describing);
        Json fields = { { "sdp", descriptionJson(answer) }, { "n", n } };
        if (m_myAnswerId)
            fields["aid"] = *m_myAnswerId;
        send(u"rsanswer"_s, std::move(fields));
        // The offer has been answered, so the repeated rsreq stops. If an earlier step fails, the
        // timer stays armed and asks again.
        m_iceKickTimer.reset();
        log(u"ice_restart_in"_s, Json { { "n", n } });
    } catch (const CallAbandoned&) {
        // The call or its connection changed meanwhile.
    } catch (const std::exception& error) {
        if (live.live()) {
            logRestartFail(error, u"answerer"_s);
            // C++ forbids co_await inside a catch block, so the failure is noted here and the
            // draining done below.
            failed = true;
        }
    }
    // The candidates that waited for the offer still reach the connection.
    if (failed && live.live() && m_pc == pc) {
        auto draining = drainIce();
        co_await std::move(draining);
    }
}

} // namespace velkani
