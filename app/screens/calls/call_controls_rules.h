#pragma once

// The controls of the one-to-one call screen in each phase: which buttons
// stand in which rows, how each reads, and what the taps that may refuse
// (Record, Share, Transcribe, Summarize) do in the call's present state.

#include "app/calls/call_phase.h"
#include "app/calls/call_session.h"
#include "app/calls/group_call_slots.h"

#include <QString>

#include <array>
#include <optional>
#include <vector>

namespace velkani {

// One button; `key` is its object name on the screen and names its action.
struct CallControl {
    QString key;
    // The artwork's name in CallIcon.qml.
    QString icon;
    QString label;
    CallControlTone tone = CallControlTone::plain;
    bool big = false;
    // False: the button shows but a tap does nothing.
    bool acts = true;
};

using CallControlRow = std::array<std::optional<CallControl>, 3>;

// The control card of a call in progress, the answer row of a ringing
// call, or the empty 74 px area of the end.
enum class CallControlsKind { card, incoming, empty };

struct CallControlsView {
    CallControlsKind kind = CallControlsKind::empty;
    std::vector<CallControlRow> rows;
};

// What the controls read besides the call itself.
struct CallControlFacts {
    CallPhase phase = CallPhase::idle;
    const CallSession* session = nullptr;
    bool videoAskPending = false;
    // The native call recorder can record on this device.
    bool recorderAvailable = false;
    // The three in-call tools the user keeps on.
    bool notesOn = true;
    bool transcribeOn = true;
    bool summarizeOn = true;
    // An answer is in progress.
    bool answering = false;
};

CallControlsView oneToOneControls(const CallControlFacts& facts);
// Row 2's Record button by the first rule that holds.
CallControl recordControl(const CallControlFacts& facts);

// A tap's outcome: something to run, a notice to show, or nothing.
enum class CallTapAction { none, notice, stopRecording, askRecording, startShare, stopShare };

struct CallTapOutcome {
    CallTapAction action = CallTapAction::none;
    QString notice;
};

CallTapOutcome recordTap(const CallControlFacts& facts);
CallTapOutcome shareTap(const CallControlFacts& facts);

// Transcribe (summarize false) and Summarize: the switches to set on the
// call, and what follows. `askRecording` asks for consent and then shows
// one of `askedNotice` or `refusedNotice` by the answer.
struct AutoTextOutcome {
    bool autoTranscribe = false;
    bool autoSummarize = false;
    CallTapOutcome then;
    QString askedNotice;
    QString refusedNotice;
};

AutoTextOutcome autoTextTap(const CallControlFacts& facts, bool summarize);

} // namespace velkani
