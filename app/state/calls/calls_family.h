#pragma once

// The call family of the state (state.calls()): the one-to-one engine's way
// out and in. It turns every call signal the engine emits into a sealed
// control with the relay's wake and ring flags, hands every received one to
// the ring bookkeeping and the engine, serves the engines' ICE servers,
// rings and answers (call_rings.h), keeps the call log (call_log.h), the
// archive transfer between the account's devices (device_transfer.h), the
// rings of group calls (group_rings.h), the recordings and their
// transcripts (call_recordings.h, call_transcripts.h) and
// follows the engine's phases: ring done when a ring ends, the ring probe
// that keeps the relay socket checked while a call rings. Built over the
// hooks the state fills (calls_hooks.h). Main thread only.

#include "app/calls/call_phase.h"
#include "app/state/calls/call_log.h"
#include "app/state/calls/call_recordings.h"
#include "app/state/calls/call_rings.h"
#include "app/state/calls/call_screen_state.h"
#include "app/state/calls/call_transcripts.h"
#include "app/state/calls/calls_hooks.h"
#include "app/state/calls/device_transfer.h"
#include "app/state/calls/group_rings.h"
#include "app/state/calls/ice_servers.h"
#include "app/state/common/life_token.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace velkani {

class RelayChannel;

class CallsFamily {
public:
    // The relay is probed this often while a call rings, so a dead socket shows.
    static constexpr std::chrono::milliseconds kRingProbeEvery { 4'000 };

    // `publicStun`: the last fallback of the ICE servers.
    CallsFamily(CallsHooks hooks, QStringList publicStun);
    ~CallsFamily();

    IceServers& iceServers() { return m_ice; }
    CallRings& rings() { return m_rings; }
    GroupRings& groupRings() { return m_groupRings; }
    CallLog& log() { return m_log; }
    // The recorder, the sealed recordings and their index.
    CallRecordings& recordings() { return m_recordings; }
    // Transcripts, translations and summaries of the recordings.
    CallTranscripts& transcripts() { return m_transcripts; }
    // The archive transfer between this device and another of the account.
    DeviceTransfer& transfer() { return m_transfer; }
    // The in-call tools and the call notes of the call screen.
    CallScreenState& screen() { return m_screen; }
    // Ringtones, caller tunes and the call settings (call_sounds.h).
    CallSounds& sounds() { return m_sounds; }
    // Minimised call screens and the group call's name (call_screens.h).
    CallScreens& screens() { return m_screens; }

    QCoro::Task<Json> _callIceServers() { return m_ice._callIceServers(); }

    // Sends one signal to the peer's linked conversation; returns at once.
    // Without a linked conversation nothing is sent.
    void _sendCallCtl(const QString& peer, const Json& signal);
    // One group call signal of the group call engine; `wake` as it asks.
    QCoro::Task<> _sendGroupCallCtl(QString gid, Json signal, std::optional<QString> wake);
    // One received signal (blocked callers already answered): the ring
    // bookkeeping, then the engine, started and not awaited.
    void dispatchCallCtl(const QString& from, Json signal);

    // The relay's "media_e2ee" calls setting of its join; true when it sent none.
    // The first refusal of a channel is logged.
    bool mediaE2eeAllowed();

    // A call the address book asked for; none while another call runs.
    void _abStartCall(const QString& peer, bool video, bool groupCallActive);

    // On every engine notification, before the state's listeners are told.
    void _onCallEngineChange();
    const std::optional<QString>& ringingKey() const { return m_ringingKey; }
    bool ringProbeRunning() const { return m_ringProbe != nullptr; }

private:
    QCoro::Task<> send(Conversation to, Json signal, CallRingFlags flags, qint64 startedMs, bool logged);
    void syncCallService(CallPhase phase);
    void syncRingProbe(CallPhase phase);
    void armRingProbe();

    CallsHooks m_hooks;
    IceServers m_ice;
    CallLog m_log;
    CallRings m_rings;
    GroupRings m_groupRings;
    DeviceTransfer m_transfer;
    CallRecordings m_recordings;
    CallTranscripts m_transcripts;
    CallScreenState m_screen;
    CallSounds m_sounds;
    CallScreens m_screens;
    CallPhase m_lastCallPhase = CallPhase::idle;
    std::optional<QString> m_ringingKey;
    std::unique_ptr<ScheduledCall> m_ringProbe;
    bool m_callBusy = false;
    const RelayChannel* m_e2eeRefusalLogged = nullptr;
    LifeToken m_life;
};

} // namespace velkani
