#pragma once

// The control buttons of the group call screen as plain descriptions made
// from the engine's state: three rows of up to three buttons, each with its
// icon, label, tone and the screen's action. The functions decide which
// buttons exist and how they read; tapping one runs the screen's action.
// The tone is shared with the one-to-one call screen.

#include "app/calls/audio_route.h"

#include <QSet>
#include <QString>

#include <array>
#include <functional>
#include <optional>

namespace velkani {

class GroupCallEngine;

// How a control looks: neutral, engaged, in progress, not available now,
// or ending or stopping something.
enum class CallControlTone { plain, on, pending, locked, danger };

QString callControlToneName(CallControlTone tone);

// The meaning an icon conveys; the screens pick the artwork.
enum class CallControlIcon {
    mic,
    micOff,
    videocam,
    videocamOff,
    headsetMic,
    volumeUp,
    volumeDown,
    screenShare,
    stopScreenShare,
    callEnd,
    stickyNote,
    subtitles,
    summarize,
    stopSquare,
    recordDot,
    padlock,
    playCircle,
};

struct CallControlSpec {
    CallControlIcon icon = CallControlIcon::mic;
    QString label;
    CallControlTone tone = CallControlTone::plain;
    std::function<void()> onTap;

    // "CallControlSpec(" label " · " tone ")".
    QString toString() const;
};

struct GroupCallSlotActions {
    std::function<void()> onMute;
    std::function<void()> onCamera;
    std::function<void()> onAudio;
    std::function<void()> onRecord;
    std::function<void()> onShare;
    std::function<void()> onEnd;
    std::function<void()> onNotes;
    std::function<void()> onTranscribe;
    std::function<void()> onSummarize;
};

// What the buttons read of a group call.
struct GroupSlotState {
    bool muted = false;
    bool cameraOn = false;
    bool cameraStarting = false;
    AudioRoute audioRoute = AudioRoute::earpiece;
    bool screenSharing = false;
    bool screenLive = false;
    bool autoTranscribe = false;
    bool autoSummarize = false;
    // The record button's inputs.
    bool recording = false;
    bool consentRoundOpen = false;
    bool recordingHeldByOther = false;
    bool recordingPaused = false;
    // My setting or a member with a leg blocks recording.
    bool recordingBlocked = false;
    bool recordingAvailable = false;

    static GroupSlotState of(const GroupCallEngine& engine);
};

using GroupSlotRow = std::array<std::optional<CallControlSpec>, 3>;
using GroupSlotRows = std::array<GroupSlotRow, 3>;

// Row 1 mute, camera, audio; row 2 record (only where the platform records
// calls), share, end; row 3 the in-call tools that are on: "notes",
// "transcribe", "summarize".
GroupSlotRows groupCallSlots(const GroupSlotState& state, const GroupCallSlotActions& actions,
    bool platformRecordsCalls, const std::function<bool(const QString& tool)>& toolOn);
GroupSlotRows groupCallSlots(const GroupCallEngine& engine, const GroupCallSlotActions& actions,
    bool platformRecordsCalls, const std::function<bool(const QString& tool)>& toolOn);

// The record button: the first matching case of stop, asking, held by
// another, resume, record, and locked.
CallControlSpec groupRecordSlot(const GroupSlotState& state, std::function<void()> onRecord);
CallControlSpec groupRecordSlot(const GroupCallEngine& engine, std::function<void()> onRecord);

} // namespace velkani
