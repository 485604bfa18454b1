/*
 * Joins the parts of the call family and carries call signals between peers and the call engine.
 * Outgoing signals get ring flags, go out through the control hook and are logged; incoming ones
 * pass the ring bookkeeping before the engine takes them. The engine's change reports drive the
 * rest: ring state, the busy flag, the recorder check and a repeating channel probe while a call
 * rings. Asynchronous work is started and not awaited here, so code that resumes later checks the
 * life token before it touches members.
 */
#include "app/state/calls/calls_family.h"
#include "app/state/calls/group_call_out.h"

#include "app/calls/call_engine.h"
#include "app/calls/call_ids.h"
#include "app/diag/event_log.h"
#include "app/models/json_read.h"
#include "app/net/relay/relay_channel.h"
#include "app/net/relay/sealed_lane.h"
#include "app/state/common/state_log.h"

using namespace Qt::StringLiterals;

namespace velkani {

// The hooks parameter is moved into m_hooks first, so the other members must be built from m_hooks
// and not from the parameter. The lambdas capture this and reach members that are built later,
// such as m_transcripts, so they must not run during construction.
CallsFamily::CallsFamily(CallsHooks hooks, QStringList publicStun)
    : m_hooks(std::move(hooks)), m_ice(m_hooks, std::move(publicStun)), m_log(m_hooks), m_rings(m_hooks, m_log),
      m_groupRings(m_hooks, m_log, m_rings), m_transfer(DeviceTransferHooks {
                                                 .iceServers = [this] { return _callIceServers(); },
                                                 .media = m_hooks.transferMedia,
                                                 .sendToDevice = m_hooks.sendToOwnDevice,
                                                 .tempFolder = m_hooks.tempFolder,
                                                 .writeArchive = m_hooks.writeArchive,
                                                 .importArchive = m_hooks.importArchive,
                                                 .pendingInvite = m_hooks.pendingTransferInvite,
                                                 .notify = m_hooks.notify,
                                                 .syncSignal = m_hooks.syncSignal,
                                             }),
      m_recordings(
          m_hooks, [this](const QString& peer, const Json& signal) { _sendCallCtl(peer, signal); },
          [this](const QString& key, bool summarise) {
              // The task handle is dropped on purpose: a QCoro task starts when called and runs on
              // after its handle is gone.
              auto transcribing = m_transcripts._autoTranscribeAfterCall(key, summarise);
              Q_UNUSED(transcribing);
          }),
      m_transcripts(m_hooks, m_recordings), m_screen(m_hooks), m_sounds(m_hooks.sounds), m_screens(m_hooks.screens)
{
    // m_groupRings is built with m_rings, so m_rings cannot be given it at construction; these
    // callbacks close the circle afterwards.
    m_rings.groupRingAction
        = [this](bool answer, std::optional<QString> key) { return m_groupRings._groupRingAction(answer, key); };
    m_rings.groupRingOpen = [this](std::optional<QString> key) { m_groupRings._groupRingOpen(std::move(key)); };
}

CallsFamily::~CallsFamily() = default;

// Works out the flags before sending, because they depend on the engine's phase at this moment. A
// caller's "end" while still outgoing sets ringEnd and the cid, while the same "end" in an active
// call sets neither. Without a connected conversation the signal is dropped silently.
void CallsFamily::_sendCallCtl(const QString& peer, const Json& signal)
{
    std::optional<Conversation> to = m_hooks.connectedConversation(peer);
    if (!to)
        return;
    const QString kind = jsonread::textAt(signal, "kind").value_or(QString());
    const std::optional<QString> callId = jsonread::textAt(signal, "callId");
    CallRingFlags flags;
    flags.ring = kind == u"offer";
    // The caller gives up while the callee's devices still ring.
    flags.ringEnd = kind == u"answered" || (kind == u"end" && m_hooks.engine().phase() == CallPhase::outgoing);
    if ((flags.ring || flags.ringEnd) && callId)
        flags.cid = callCid(*callId);
    // These kinds get a timing line on success; a failed send is logged whatever its kind.
    const bool logged = kind == u"accepting" || kind == u"answer" || kind == u"offer";
    auto sending = send(std::move(*to), signal, std::move(flags), Clock::instance().nowMs(), logged);
    Q_UNUSED(sending);
}

// Parameters are taken by value because the coroutine outlives its caller's arguments.
QCoro::Task<> CallsFamily::send(Conversation to, Json signal, CallRingFlags flags, qint64 startedMs, bool logged)
{
    const LifeToken::Watch life = m_life.watch();
    // Read before the signal is moved into the send below.
    const std::string kind = jsonread::textAt(signal, "kind").value_or(QString()).toStdString();
    std::optional<std::string> failure;
    try {
        auto sending = m_hooks.sendControl(std::move(to), std::move(signal), std::move(flags));
        co_await std::move(sending);
    } catch (const std::exception& e) {
        failure = e.what();
    }
    // Logging a failure uses no member, so it can come before the life check; the success path
    // reads m_hooks and cannot.
    if (failure) {
        EventLog::instance().log(u"call", u"ctl_send_fail", Json { { "kind", kind }, { "err", *failure } });
        co_return;
    }
    if (life.gone() || !logged)
        co_return;
    const RelayChannel* channel = m_hooks.channel();
    // The lane's state when the send finished, which may differ from its state at the start; a
    // missing channel or lane counts as false.
    const bool lane = channel && channel->lane() && channel->lane()->joined();
    logState(u"call", u"ctl_out",
        Json { { "kind", kind }, { "ms", Clock::instance().nowMs() - startedMs }, { "lane", lane } });
}

// The order matters: the ring bookkeeping and the copy of the offer both need the signal intact,
// and the engine takes it by move at the end.
void CallsFamily::dispatchCallCtl(const QString& from, Json signal)
{
    m_rings.noteRingCtl(from, signal);
    const bool offer = jsonread::textAt(signal, "kind") == u"offer";
    if (offer) {
        const std::optional<QString> callId = jsonread::textAt(signal, "callId");
        const std::optional<qint64> relayAt = jsonread::integer(jsonread::member(signal, "_relayAt"));
        // An offer without a call id or an integer "_relayAt" is still dispatched, but its arrival
        // is not noted.
        if (callId && relayAt)
            m_log.noteOfferArrival(*callId, *relayAt);
        m_rings.setOfferInDispatch(std::pair { from, signal });
    }
    // The engine reports a dropped offer before its first wait, so the
    // offer in dispatch is the one it drops.
    auto handling = m_hooks.engine().handleCtl(from, std::move(signal));
    Q_UNUSED(handling);
    if (offer)
        m_rings.setOfferInDispatch(std::nullopt);
}

// Not a coroutine itself: it hands back the free function's task, so waiting on it is up to the
// caller.
QCoro::Task<> CallsFamily::_sendGroupCallCtl(QString gid, Json signal, std::optional<QString> wake)
{
    return sendGroupCallCtl(m_hooks, std::move(gid), std::move(signal), std::move(wake));
}

// No channel, or one that has not stated a choice, counts as allowed; an explicit false is needed
// to refuse. The refusal is logged when the channel differs from the last one logged, so repeated
// questions on one channel give one line.
bool CallsFamily::mediaE2eeAllowed()
{
    const RelayChannel* channel = m_hooks.channel();
    const std::optional<bool> allowed = channel ? channel->mediaE2ee() : std::nullopt;
    if (!allowed)
        return true;
    if (!*allowed && m_e2eeRefusalLogged != channel) {
        m_e2eeRefusalLogged = channel;
        logState(u"call", u"media_e2ee_off_by_relay");
    }
    return *allowed;
}

void CallsFamily::_abStartCall(const QString& peer, bool video, bool groupCallActive)
{
    CallEngine& engine = m_hooks.engine();
    // The engine's idle state does not stand in for group calls here, so the caller passes that
    // in. A busy state is logged and the request dropped, not queued.
    if (!engine.idle() || groupCallActive) {
        logState(u"abook", u"call_busy");
        return;
    }
    logState(u"abook", u"call", Json { { "v", video }, { "to", EventLog::shortId(peer).toStdString() } });
    auto starting = engine.startCall(peer, video);
    Q_UNUSED(starting);
}

// The part above the phase comparison runs on every report, the part below it on a change of
// phase.
void CallsFamily::_onCallEngineChange()
{
    const CallEngine& engine = m_hooks.engine();
    const CallPhase phase = engine.phase();
    if (m_rings.answering() && phase != CallPhase::incoming)
        m_rings._setAnswering(false);
    // Kept when the session is gone, so the end of ringing can still be matched to its call.
    if (engine.session())
        m_ringingKey = callCid(engine.session()->callId);
    syncCallService(phase);
    if (phase == m_lastCallPhase)
        return;
    // Compares with the previous phase, so it must run before m_lastCallPhase is updated. Going
    // from incoming to active or to ended both finish the ring.
    if (m_lastCallPhase == CallPhase::incoming && m_ringingKey)
        m_rings._ringDone(*m_ringingKey);
    m_lastCallPhase = phase;
    if (phase == CallPhase::active || phase == CallPhase::ended)
        m_hooks.clearRingWake();
    // A host that could not record at start is asked again in every call.
    if (phase == CallPhase::active && !m_recordings.recorderAvailable()) {
        auto asking = m_recordings.refreshAvailability();
        Q_UNUSED(asking);
    }
    syncRingProbe(phase);
}

// The platform call service has no desktop side: the flag only tells the log.
void CallsFamily::syncCallService(CallPhase phase)
{
    const bool busy = phase == CallPhase::connecting || phase == CallPhase::active;
    // Moving from connecting to active keeps busy true, so one call logs a single line.
    if (busy == m_callBusy)
        return;
    m_callBusy = busy;
    if (busy)
        logState(u"call", u"fg_service", Json { { "on", false } });
}

void CallsFamily::syncRingProbe(CallPhase phase)
{
    if (phase == CallPhase::outgoing || phase == CallPhase::incoming) {
        // A probe already armed is kept, so a change between the two ringing phases does not
        // restart its interval.
        if (!m_ringProbe)
            armRingProbe();
    } else {
        m_ringProbe.reset();
    }
}

// The callback arms the next probe itself, which makes the repetition. It does not look at the
// phase, so stopping relies on syncRingProbe resetting m_ringProbe.
void CallsFamily::armRingProbe()
{
    const LifeToken::Watch life = m_life.watch();
    m_ringProbe = Clock::instance().schedule(kRingProbeEvery, [this, life] {
        if (life.gone())
            return;
        // Looked up at each firing, since the channel may be absent then; the probe is skipped but
        // the chain goes on.
        if (RelayChannel* channel = m_hooks.channel())
            channel->probe();
        armRingProbe();
    });
}

} // namespace velkani
