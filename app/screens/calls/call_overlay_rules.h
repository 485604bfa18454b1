#pragma once

// What the one-to-one call screen says, worked out from the engine's phase,
// the current call and the few settings it reads: the title, the status
// line, the chips under it, the consent card and the badge. Plain functions
// over plain values, so every rule is checked without a window.

#include "app/calls/call_phase.h"
#include "app/calls/call_session.h"

#include <QString>

#include <optional>
#include <vector>

namespace velkani {

// Everything the texts depend on at one moment.
struct CallOverlayFacts {
    CallPhase phase = CallPhase::idle;
    // None: no call, and the screen draws nothing.
    const CallSession* session = nullptr;
    std::optional<CallEndReason> endReason;
    // The display label of the conversation that knows the peer; none when
    // no conversation does.
    std::optional<QString> contactLabel;
    // The user hides callers' identities on call surfaces.
    bool hidePeerSetting = false;
    // The end-to-end encryption with the peer is post-quantum.
    bool postQuantum = false;
    qint64 nowMs = 0;
};

// How the status line reads: ringing and connecting pulse, a live call is
// green, an ended one muted.
enum class CallStatusLook { pending, live, ended };

struct CallStatus {
    QString text;
    CallStatusLook look = CallStatusLook::pending;
};

// A chip under the status line and the link it may carry.
enum class CallChipKind { waitingForRecording, recordingInfo, recording, recordingBlocked, sharing };
enum class CallChipLink { none, stopPeerRecording, stopShare, expand };

struct CallChip {
    CallChipKind kind;
    QString text;
    CallChipLink link = CallChipLink::none;
};

// The card by which the peer asks to record.
struct RecordConsentCard {
    QString heading;
    QString explanation;
    // The third choice, "Accept, no sharing", and the line that explains it.
    bool offersNoExport = false;
    QString noExportLine;
};

// The running time since `connectedMs`: "00:05", "12:30", "1:02:03".
QString callDuration(qint64 elapsedMs);

// The caller is named: always when calling out; when called, only when the
// caller lets it show and the user does not hide callers.
bool callIdentityShown(const CallOverlayFacts& facts);
// The peer's label when named and known, else "Velkani call".
QString callTitle(const CallOverlayFacts& facts);
CallStatus callStatus(const CallOverlayFacts& facts);
// "Identity hidden" stands under the status while a hidden caller rings.
bool callIdentityHiddenLine(const CallOverlayFacts& facts);
QString callSecureBadge(const CallOverlayFacts& facts);
// The remote picture fills the window: a live video call with the peer's
// camera on, or the peer's shared screen.
bool callShowsPicture(const CallOverlayFacts& facts);
std::vector<CallChip> callChips(const CallOverlayFacts& facts);
std::optional<RecordConsentCard> recordConsentCard(const CallOverlayFacts& facts);

} // namespace velkani
