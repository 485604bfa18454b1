/*
 * Works out, from one snapshot of a call's facts, what the call screen's buttons show and what
 * tapping some of them should lead to. No state is kept here: each function reads the facts and
 * returns values, so the caller asks again when the call changes and carries out the returned
 * action and switches itself. `oneToOneControls` accepts a missing session and returns an empty
 * view; `recordControl` and the tap functions need the session set. Refused taps come back as
 * notices with translated text.
 */
#include "app/screens/calls/call_controls_rules.h"

#include "app/l10n/lang.h"

namespace velkani {

namespace {

// Keys and icon names must stay within Latin-1. Labels are read as UTF-8, since some hold "…" or
// "✓", and only they are translated.
CallControl control(const char* key, const char* icon, const char* label, CallControlTone tone = CallControlTone::plain)
{
    return { QString::fromLatin1(key), QString::fromLatin1(icon), tx(QString::fromUtf8(label)), tone };
}

CallControl muteControl(const CallSession& call)
{
    return call.muted ? control("call.mute", "mic_off", "Unmute", CallControlTone::on)
                      : control("call.mute", "mic", "Mute");
}

// In a video call the button shows the camera's state and a pending ask is not looked at. Without
// video, a pending ask makes it inert; otherwise it acts only in the active phase, so while the
// call is connecting it is shown but does nothing.
CallControl cameraControl(const CallControlFacts& facts)
{
    const CallSession& call = *facts.session;
    if (call.video)
        return call.cameraOn ? control("call.camera", "videocam", "Camera")
                             : control("call.camera", "videocam_off", "Cam off", CallControlTone::on);
    if (facts.videoAskPending) {
        CallControl asking = control("call.camera", "videocam", "Asking…", CallControlTone::pending);
        asking.acts = false;
        return asking;
    }
    CallControl camera = control("call.camera", "videocam", "Camera");
    camera.acts = facts.phase == CallPhase::active;
    return camera;
}

CallControl audioControl(const CallSession& call)
{
    switch (call.route) {
    case AudioRoute::headset:
        return control("call.audio", "headset", "Audio", CallControlTone::on);
    case AudioRoute::speaker:
        return control("call.audio", "volume_up", "Audio", CallControlTone::on);
    // Leaves the switch for the plain button below, which also serves a route value not listed
    // here.
    case AudioRoute::earpiece:
        break;
    }
    return control("call.audio", "volume_down", "Audio");
}

CallControl shareControl(const CallSession& call)
{
    if (!call.sharingScreen)
        return control("call.share", "screen_share", "Share");
    // Between the start of sharing and the live picture the button reads "Starting…". It still
    // acts, and `shareTap` then stops the share.
    return call.screenLive ? control("call.share", "stop_screen_share", "Stop share", CallControlTone::on)
                           : control("call.share", "stop_screen_share", "Starting…", CallControlTone::pending);
}

bool recordingLocked(const CallControlFacts& facts)
{
    return !facts.recorderAvailable || facts.session->peerBlocksRecording;
}

CallTapOutcome notice(const char* text)
{
    return { CallTapAction::notice, tx(QString::fromUtf8(text)) };
}

// The three parts are translated separately and then joined, so the spaces at their edges belong
// to the text and must stay.
QString onThisDevice(const char* before, const char* after)
{
    return tx(QString::fromUtf8(before)) + tx(QStringLiteral("device")) + tx(QString::fromUtf8(after));
}

} // namespace

// The order matters: a running recording comes first, so Stop shows even when recording is
// otherwise locked. A missing recorder has no label of its own: the button reads "Record", or
// "Declined" after a refusal, with the lock icon and the locked tone.
CallControl recordControl(const CallControlFacts& facts)
{
    const CallSession& call = *facts.session;
    const bool locked = recordingLocked(facts);
    const char* icon = locked ? "lock" : "record";
    if (call.recording)
        return control("call.record", "stop", "Stop rec", CallControlTone::danger);
    if (call.recordAskPending)
        return control("call.record", icon, "Asking…", CallControlTone::pending);
    if (call.peerBlocksRecording)
        return control("call.record", "lock", "Blocked", CallControlTone::locked);
    const CallControlTone tone = locked ? CallControlTone::locked : CallControlTone::plain;
    if (call.recordDeclined)
        return control("call.record", icon, "Declined", tone);
    return control("call.record", icon, "Record", tone);
}

CallControlsView oneToOneControls(const CallControlFacts& facts)
{
    if (!facts.session)
        return {};
    const CallSession& call = *facts.session;
    switch (facts.phase) {
    case CallPhase::incoming: {
        CallControl accept = facts.answering
            ? control("call-accept-btn", "phone", "Answering…", CallControlTone::pending)
            : control("call-accept-btn", "phone", "Accept", CallControlTone::on);
        accept.big = true;
        // While an answer is in progress Accept takes no second tap, but Decline still acts.
        accept.acts = !facts.answering;
        return { CallControlsKind::incoming,
            { { control("call.decline", "call_end", "Decline", CallControlTone::danger), accept, std::nullopt } } };
    }
    case CallPhase::outgoing:
    case CallPhase::connecting:
    case CallPhase::active: {
        // Slots are fixed: with notes off and transcribe on, slot 0 stays empty and Transcribe
        // keeps the second place. With all three tools off the row is still returned, with three
        // empty slots.
        CallControlRow tools;
        if (facts.notesOn)
            tools[0] = control("call.notes", "sticky_note", "Notes");
        if (facts.transcribeOn)
            tools[1] = call.autoTranscribe ? control("call.transcribe", "subtitles", "Text ✓", CallControlTone::on)
                                           : control("call.transcribe", "subtitles", "Transcribe");
        if (facts.summarizeOn)
            tools[2] = call.autoSummarize ? control("call.summarize", "summarize", "Summary ✓", CallControlTone::on)
                                          : control("call.summarize", "summarize", "Summarize");
        return { CallControlsKind::card,
            { { muteControl(call), cameraControl(facts), audioControl(call) },
                { recordControl(facts), shareControl(call),
                    control("call.end", "call_end", "End", CallControlTone::danger) },
                tools } };
    }
    case CallPhase::idle:
    case CallPhase::ended:
        break;
    }
    // The default view has kind `empty` and no rows, the same answer as for a missing session.
    return {};
}

// Here the other side's block and a missing recorder outrank a pending ask, unlike in
// `recordControl`, so a tap on "Asking…" can still bring a notice. Otherwise a tap during the ask
// has no outcome, which prevents a second question.
CallTapOutcome recordTap(const CallControlFacts& facts)
{
    const CallSession& call = *facts.session;
    if (call.recording)
        return { CallTapAction::stopRecording, {} };
    if (call.peerBlocksRecording)
        return notice("They have turned off call recording in their settings — this call cannot be recorded.");
    if (!facts.recorderAvailable)
        return notice("Call recording isn't available on this device.");
    if (call.recordAskPending)
        return {};
    if (call.recordDeclined)
        return notice("They said no to recording this call.");
    // The text travels with the action for the case that the question cannot be put; it is not a
    // notice for every ask.
    return { CallTapAction::askRecording,
        tx(QStringLiteral("Cannot ask right now — a recording is already running.")) };
}

CallTapOutcome shareTap(const CallControlFacts& facts)
{
    if (facts.session->sharingScreen)
        return { CallTapAction::stopShare, {} };
    if (facts.phase == CallPhase::active)
        return { CallTapAction::startShare, {} };
    return notice("Screen share works once the call is connected.");
}

AutoTextOutcome autoTextTap(const CallControlFacts& facts, bool summarize)
{
    const CallSession& call = *facts.session;
    AutoTextOutcome out { call.autoTranscribe, call.autoSummarize, {}, {}, {} };
    // Switching off comes before the refusals, so it works even when recording is blocked. A
    // summary needs the transcript: with both on, a Transcribe tap clears both, while a Summarize
    // tap leaves transcription on.
    if (summarize ? call.autoSummarize : call.autoTranscribe) {
        out.autoSummarize = false;
        if (!summarize)
            out.autoTranscribe = false;
        return out;
    }
    // This refusal and the next return the switches as they were, so a tap that cannot lead to a
    // recording turns nothing on.
    if (call.peerBlocksRecording) {
        out.then = notice("They have turned off call recording — no recording, so no transcript.");
        return out;
    }
    if (!facts.recorderAvailable) {
        out.then = notice("Call recording isn't available on this device.");
        return out;
    }
    // With both off, a Summarize tap sets both and a Transcribe tap sets only its own.
    out.autoTranscribe = true;
    if (summarize)
        out.autoSummarize = true;
    // A recording that runs or is already being asked for will serve the transcript too, so no
    // second question is put.
    if (call.recording || call.recordAskPending) {
        out.then = { CallTapAction::notice,
            summarize ? onThisDevice(
                "When this call ends, its recording is transcribed and summarised on this ", " — see Calls → Records.")
                      : onThisDevice(
                          "When this call ends, its recording is transcribed on this ", " — see Calls → Records.") };
    } else if (call.recordDeclined) {
        out.then = notice("They said no to recording this call — no transcript without it.");
    } else {
        out.then = { CallTapAction::askRecording, {} };
        out.askedNotice = onThisDevice(
            "Asking the other side to allow recording — the transcript is made from it, on this ", " only.");
        out.refusedNotice = tx(QStringLiteral("Cannot ask right now."));
    }
    return out;
}

} // namespace velkani
