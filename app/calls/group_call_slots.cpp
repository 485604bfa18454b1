/*
 * Turns the state of a group call into the buttons of its control grid. GroupSlotState::of takes a
 * snapshot of the engine, and the slot builders read just that snapshot and the tap callbacks, so
 * they can be run without an engine. Each button is a spec of icon, translated label, tone and
 * callback, and groupCallSlots places the specs in three rows of three. The overloads that take an
 * engine make the snapshot and pass it on. A snapshot does not follow the engine, so the grid has
 * to be built again after a change.
 */
#include "app/calls/group_call_slots.h"

#include "app/calls/group_call_engine.h"
#include "app/l10n/lang.h"

using namespace Qt::StringLiterals;

namespace velkani {
namespace {

CallControlSpec slot(CallControlIcon icon, const QString& label, CallControlTone tone, std::function<void()> onTap)
{
    // Labels are translated here, so the builders pass the source text; translating it in a
    // builder too would look up a text that is already translated.
    return CallControlSpec { icon, tx(label), tone, std::move(onTap) };
}

CallControlSpec muteSlot(const GroupSlotState& state, const GroupCallSlotActions& actions)
{
    return state.muted ? slot(CallControlIcon::micOff, u"Unmute"_s, CallControlTone::on, actions.onMute)
                       : slot(CallControlIcon::mic, u"Mute"_s, CallControlTone::plain, actions.onMute);
}

CallControlSpec cameraSlot(const GroupSlotState& state, const GroupCallSlotActions& actions)
{
    const CallControlIcon icon = state.cameraOn ? CallControlIcon::videocam : CallControlIcon::videocamOff;
    // Starting outranks on and off, while the icon still follows cameraOn. The tap callback stays
    // attached in the pending tone.
    if (state.cameraStarting)
        return slot(icon, u"Starting…"_s, CallControlTone::pending, actions.onCamera);
    return state.cameraOn ? slot(icon, u"Camera"_s, CallControlTone::on, actions.onCamera)
                          : slot(icon, u"Video off"_s, CallControlTone::plain, actions.onCamera);
}

CallControlSpec audioSlot(const GroupSlotState& state, const GroupCallSlotActions& actions)
{
    switch (state.audioRoute) {
    case AudioRoute::headset:
        return slot(CallControlIcon::headsetMic, u"Audio"_s, CallControlTone::on, actions.onAudio);
    case AudioRoute::speaker:
        return slot(CallControlIcon::volumeUp, u"Audio"_s, CallControlTone::on, actions.onAudio);
    case AudioRoute::earpiece:
        // The earpiece is the plain look after the switch. With no default case, a compiler can
        // warn when a route is added and not handled.
        break;
    }
    return slot(CallControlIcon::volumeDown, u"Audio"_s, CallControlTone::plain, actions.onAudio);
}

CallControlSpec shareSlot(const GroupSlotState& state, const GroupCallSlotActions& actions)
{
    if (!state.screenSharing)
        return slot(CallControlIcon::screenShare, u"Share"_s, CallControlTone::plain, actions.onShare);
    // Sharing is set before frames flow, so the button already has the stop icon while it reads as
    // starting. It turns to the on tone once the engine has seen encoded frames.
    return state.screenLive
        ? slot(CallControlIcon::stopScreenShare, u"Stop share"_s, CallControlTone::on, actions.onShare)
        : slot(CallControlIcon::stopScreenShare, u"Starting…"_s, CallControlTone::pending, actions.onShare);
}

} // namespace

QString callControlToneName(CallControlTone tone)
{
    switch (tone) {
    case CallControlTone::plain:
        return u"plain"_s;
    case CallControlTone::on:
        return u"on"_s;
    case CallControlTone::pending:
        return u"pending"_s;
    case CallControlTone::locked:
        return u"locked"_s;
    case CallControlTone::danger:
        // Danger leaves the switch so that the function returns a name on every path, even for a
        // value outside the enum.
        break;
    }
    return u"danger"_s;
}

QString CallControlSpec::toString() const
{
    return u"CallControlSpec("_s + label + u" · "_s + callControlToneName(tone) + u")"_s;
}

GroupSlotState GroupSlotState::of(const GroupCallEngine& engine)
{
    // blocksRecording and recordingAvailable are optional callbacks: unset, the first does not
    // block and the second means unavailable. A blocking member counts only while they have a leg,
    // so an entry for someone without one does not lock the button.
    bool blocked = engine.blocksRecording && engine.blocksRecording();
    for (const auto& [member, leg] : engine.legs())
        blocked = blocked || engine.recordingBlockedBy().contains(member);
    // The values are matched to the fields by position. Most are bools, so a swapped pair would
    // compile and show the wrong state; a new field needs its value at the same place here.
    return GroupSlotState { engine.muted(), engine.cameraOn(), engine.cameraStarting(), engine.audioRoute(),
        engine.screenSharing(), engine.screenLive(), engine.autoTranscribe(), engine.autoSummarize(),
        engine.recording(), engine.consentRoundOpen(), engine.recordingHeldByOther(), engine.recordingPaused(), blocked,
        engine.recordingAvailable && engine.recordingAvailable() };
}

// The order of the tests is the priority. A running recording can be stopped whatever else is set,
// and an open consent round comes next.
CallControlSpec groupRecordSlot(const GroupSlotState& state, std::function<void()> onRecord)
{
    if (state.recording)
        return slot(CallControlIcon::stopSquare, u"Stop rec"_s, CallControlTone::danger, std::move(onRecord));
    if (state.consentRoundOpen)
        return slot(CallControlIcon::recordDot, u"Asking…"_s, CallControlTone::pending, std::move(onRecord));
    // Has to be tested before the paused case below, or a recording paused by another member would
    // offer me a Resume button.
    if (state.recordingHeldByOther) {
        return slot(CallControlIcon::padlock, state.recordingPaused ? u"Paused"_s : u"Theirs"_s,
            CallControlTone::locked, std::move(onRecord));
    }
    if (state.recordingPaused)
        return slot(CallControlIcon::playCircle, u"Resume"_s, CallControlTone::on, std::move(onRecord));
    if (!state.recordingBlocked && state.recordingAvailable)
        return slot(CallControlIcon::recordDot, u"Record"_s, CallControlTone::plain, std::move(onRecord));
    // Reached when recording is blocked or unavailable. Both show the padlock, and the label tells
    // them apart; when both hold, Blocked wins. The callback stays attached, so a tap on a locked
    // button still reaches it.
    return slot(CallControlIcon::padlock, state.recordingBlocked ? u"Blocked"_s : u"Record"_s, CallControlTone::locked,
        std::move(onRecord));
}

CallControlSpec groupRecordSlot(const GroupCallEngine& engine, std::function<void()> onRecord)
{
    return groupRecordSlot(GroupSlotState::of(engine), std::move(onRecord));
}

GroupSlotRows groupCallSlots(const GroupSlotState& state, const GroupCallSlotActions& actions,
    bool platformRecordsCalls, const std::function<bool(const QString& tool)>& toolOn)
{
    // An empty toolOn counts as every tool being off, which leaves the third row empty.
    const auto on = [&toolOn](const QString& tool) { return toolOn && toolOn(tool); };
    GroupSlotRows rows;
    rows[0] = { muteSlot(state, actions), cameraSlot(state, actions), audioSlot(state, actions) };
    // Without platform recording this cell stays unset, and Share and End keep their columns. The
    // tool cells below work the same way: with just summarize on, it still sits in the third
    // column.
    if (platformRecordsCalls)
        rows[1][0] = groupRecordSlot(state, actions.onRecord);
    rows[1][1] = shareSlot(state, actions);
    rows[1][2] = slot(CallControlIcon::callEnd, u"End"_s, CallControlTone::danger, actions.onEnd);
    if (on(u"notes"_s))
        rows[2][0] = slot(CallControlIcon::stickyNote, u"Notes"_s, CallControlTone::plain, actions.onNotes);
    if (on(u"transcribe"_s)) {
        // The tool switch decides whether the button exists, and autoTranscribe decides its look.
        // A tool that is off hides the button even when autoTranscribe is set.
        rows[2][1] = state.autoTranscribe
            ? slot(CallControlIcon::subtitles, u"Text ✓"_s, CallControlTone::on, actions.onTranscribe)
            : slot(CallControlIcon::subtitles, u"Transcribe"_s, CallControlTone::plain, actions.onTranscribe);
    }
    if (on(u"summarize"_s)) {
        rows[2][2] = state.autoSummarize
            ? slot(CallControlIcon::summarize, u"Summary ✓"_s, CallControlTone::on, actions.onSummarize)
            : slot(CallControlIcon::summarize, u"Summarize"_s, CallControlTone::plain, actions.onSummarize);
    }
    return rows;
}

GroupSlotRows groupCallSlots(const GroupCallEngine& engine, const GroupCallSlotActions& actions,
    bool platformRecordsCalls, const std::function<bool(const QString& tool)>& toolOn)
{
    return groupCallSlots(GroupSlotState::of(engine), actions, platformRecordsCalls, toolOn);
}

} // namespace velkani
