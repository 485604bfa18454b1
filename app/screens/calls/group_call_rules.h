#pragma once

// The group call screen's rules as plain functions of what it reads: the
// size of the stage's tiles, the people line, the status chips and the
// people sheet's badges, the view state of the stage (pins, full stage and
// the reconciliation that brings a new screen share to the front), and
// what the Record, Share, Transcribe and Summarize taps do.

#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace velkani {

// ---- tiles ----

struct CallTileFit {
    int columns = 1;
    double size = 0;
};

// Square tiles with 10 px gaps: among the column counts whose tile comes
// within 8 % of the largest possible, the one with most columns.
CallTileFit fitCallTiles(int count, std::optional<double> maxTile, double width, double height);

// The grid's tiles are capped at 240 px in a stage at least 700 px wide.
std::optional<double> groupTileCap(double width);
// Below this the grid becomes a scrolling grid of fixed columns.
constexpr double kGroupMinTile = 96;
// That scrolling grid's columns in `width`: one per 110 px, 2 to 6.
int groupScrollingColumns(double width);

// ---- what the screen reads ----

struct GroupCallFacts {
    bool active = false;
    std::optional<QString> gid;
    std::optional<QString> cid;
    bool video = false;
    // The members with a leg, in the engine's order.
    std::vector<QString> members;
    QSet<QString> connected;
    QSet<QString> muted;
    QSet<QString> cameraOff;
    // The screen sharers in the engine's order.
    std::vector<QString> sharers;
    bool selfMuted = false;
    bool selfCameraOn = false;
    bool selfSharing = false;
    bool shareLive = false;
    std::optional<QString> shareNotice;
    // Media sealed on every leg, and every member's session post-quantum.
    bool sealed = false;
    bool allPostQuantum = false;
    // Recording consent.
    bool recording = false;
    std::optional<QString> recordingBy;
    bool peerRecording = false;
    bool heldByOther = false;
    bool paused = false;
    std::optional<QString> pausedFor;
    QString pauseWhy;
    bool asking = false;
    bool consentGiven = false;
    std::optional<QString> recordingNotice;
    // A member in the call announced that it does not allow recording.
    bool blockingMemberInCall = false;
    bool recorderAvailable = false;
    bool autoTranscribe = false;
    bool autoSummarize = false;
    // How a member is named; always some text.
    std::function<QString(const QString& account)> label;

    QString labelOf(const QString& account) const { return label ? label(account) : account.left(6); }
};

// "N in the call · end-to-end encrypted[ · post-quantum]", or the waiting line.
QString groupPeopleLine(const GroupCallFacts& facts);
QString groupRecordPauseSentence(const GroupCallFacts& facts);

enum class GroupChipKind { recording, paused, notice, sharing };
// What a chip's "Stop" does: withdraw my consent, or stop my share.
enum class GroupChipAction { none, withdrawConsent, stopShare };

struct GroupChip {
    GroupChipKind kind = GroupChipKind::notice;
    QString text;
    GroupChipAction action = GroupChipAction::none;
    bool muted = false;
};

std::vector<GroupChip> groupCallChips(const GroupCallFacts& facts);

// The people sheet's badges "sharing", "recording", "muted" in that order,
// each when it holds.
QStringList groupBadges(bool sharing, bool recording, bool muted);

// ---- the stage's view state ----

struct GroupStageState {
    std::optional<QString> pinned;
    bool pinAuto = false;
    bool fullStage = false;
    bool chromeShown = false;
    bool collapsed = false;
    QSet<QString> sharersSeen;
    std::optional<QString> lastCallId;

    // Pin none, full stage and chrome off.
    void unpin();
    // A member's double tap: unpins that member when pinned, else pins it by hand.
    void togglePin(const QString& member);
    void enterFullStage(const QString& member);
    void exitFullStage();
};

// Brings the pin in line with the engine: a new call starts afresh, a pin
// whose member left (or whose share ended, when the pin was automatic)
// goes, and a member who starts sharing is pinned unless someone is pinned
// by hand. True when the chrome's timer is to be cancelled.
bool reconcileStage(GroupStageState& stage, const std::optional<QString>& callId, const std::vector<QString>& members,
    const std::vector<QString>& sharers);

// ---- the tools ----

enum class GroupTapAction { none, notice, stopRecording, resumeRecording, askRecording, startShare, stopShare };

struct GroupTapOutcome {
    GroupTapAction action = GroupTapAction::none;
    QString notice;
    // Shown when the awaited or asked operation answers false.
    QString refusedNotice;
};

GroupTapOutcome groupRecordTap(const GroupCallFacts& facts);
GroupTapOutcome groupShareTap(const GroupCallFacts& facts);

// Transcribe (summary false) and Summarize: the switches to set, then
// what follows. `askRecording` asks for consent and shows `askedNotice`
// or `refusedNotice` by the answer.
struct GroupAutoTextOutcome {
    std::optional<bool> transcribe;
    std::optional<bool> summarize;
    GroupTapOutcome then;
    QString askedNotice;
};

GroupAutoTextOutcome groupAutoTextTap(const GroupCallFacts& facts, bool summary);

} // namespace velkani
