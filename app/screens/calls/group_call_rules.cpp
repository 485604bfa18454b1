/*
 * Turns a snapshot of the call's facts into tile sizes, lines of text, chips and the outcomes of
 * taps. These functions carry nothing out: a tap gives back an action with its notices, and the
 * caller acts on it. The stage's view state is the one thing changed here. Taps pin members and
 * open or leave full stage, and reconcileStage then brings that state in line with the call's
 * present members and sharers.
 */
#include "app/screens/calls/group_call_rules.h"

#include "app/l10n/lang.h"

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

constexpr double kGroupTileGap = 10;
// A column count whose tile is at least this share of the largest wins
// when it has more columns.
constexpr double kGroupNearBest = 0.92;

QString groupText(const char* english)
{
    return tx(QString::fromUtf8(english));
}

// The sentence is translated in pieces around the word for the device, so the two halves carry
// their own spaces.
QString groupOnThisDevice(const char* before, const char* after)
{
    return groupText(before) + tx(u"device"_s) + groupText(after);
}

bool inList(const std::vector<QString>& list, const QString& value)
{
    return std::find(list.begin(), list.end(), value) != list.end();
}

} // namespace

// Tries each column count from one to the number of tiles and keeps the resulting size, then picks
// among the near best. With no tiles or no room the answer is one column of size 0.
CallTileFit fitCallTiles(int count, std::optional<double> maxTile, double width, double height)
{
    if (count <= 0 || width <= 0 || height <= 0)
        return { 1, 0 };
    std::vector<double> sizes(size_t(count) + 1, 0);
    double best = 0;
    for (int c = 1; c <= count; ++c) {
        // Rounds up: 5 tiles in 3 columns give (5 + 2) / 3 = 2 rows.
        const int rows = (count + c - 1) / c;
        // The gaps are taken off before dividing, and the tighter direction sets the square's
        // side. In a very small stage the gaps alone can exceed the space, hence the floor at 0
        // below.
        double size = std::min((width - (c - 1) * kGroupTileGap) / c, (height - (rows - 1) * kGroupTileGap) / rows);
        size = std::max(size, 0.0);
        if (maxTile && size > *maxTile)
            size = *maxTile;
        sizes[size_t(c)] = size;
        best = std::max(best, size);
    }
    CallTileFit fit { 1, sizes[1] };
    // Later matches overwrite earlier ones, so the most columns win. Two uncapped tiles in 400 ×
    // 410 measure 200 in one column and 195 in two; 195 is above 0.92 × 200 = 184, so two columns
    // are chosen. When the cap makes sizes equal, the higher count wins too.
    for (int c = 1; c <= count; ++c)
        if (sizes[size_t(c)] >= kGroupNearBest * best)
            fit = { c, sizes[size_t(c)] };
    return fit;
}

std::optional<double> groupTileCap(double width)
{
    return width >= 700 ? std::optional<double>(240) : std::nullopt;
}

int groupScrollingColumns(double width)
{
    // A width of 500 gives 4 columns; 150 gives 1, raised to 2, and 900 gives 8, cut to 6.
    return std::clamp(int(std::floor(width / 110)), 2, 6);
}

QString groupPeopleLine(const GroupCallFacts& facts)
{
    if (facts.members.empty())
        return groupText("Waiting for others to join…");
    // This device is not among the members, so it is added to the count.
    const QString people = QString::number(facts.members.size() + 1);
    if (facts.sealed && facts.allPostQuantum)
        return people + groupText(" in the call · end-to-end encrypted · post-quantum");
    return people + groupText(" in the call · end-to-end encrypted");
}

// The reason for the pause is looked at before the asking flag, so a refusal or a missing answer
// is still told while asking is set.
QString groupRecordPauseSentence(const GroupCallFacts& facts)
{
    const QString who = facts.pausedFor ? facts.labelOf(*facts.pausedFor) : groupText("them");
    if (facts.pauseWhy == u"declined"_s)
        return who + groupText(" said no — recording is paused. Tap Record to ask again.");
    if (facts.pauseWhy == u"no_answer"_s)
        return groupText("Didn't hear back from ") + who
            + groupText(" — recording is paused. Tap Record to ask again.");
    if (facts.asking)
        return groupText("Paused — asking ") + who + groupText(" to allow recording");
    return groupText("Paused — waiting for ") + who + groupText(" to allow recording. Tap Record to ask again.");
}

std::vector<GroupChip> groupCallChips(const GroupCallFacts& facts)
{
    std::vector<GroupChip> chips;
    // One chip stands for both cases, and this device's own recording decides the text. Consent
    // can be withdrawn from the chip only when the recording is another member's and consent was
    // given.
    if (facts.recording || facts.peerRecording) {
        GroupChip chip { GroupChipKind::recording,
            facts.recording
                ? groupText("Recording — everyone on this call agreed")
                : facts.labelOf(facts.recordingBy.value_or(QString())) + groupText(" is recording this call") };
        if (!facts.recording && facts.consentGiven)
            chip.action = GroupChipAction::withdrawConsent;
        chips.push_back(chip);
    }
    if (facts.paused)
        chips.push_back({ GroupChipKind::paused, groupRecordPauseSentence(facts) });
    // A leftover notice gives way to this device's own recording or a pause, whose chips already
    // tell the state.
    if (facts.recordingNotice && !facts.recording && !facts.paused)
        chips.push_back({ GroupChipKind::notice, *facts.recordingNotice, GroupChipAction::none, true });
    // The own share comes before the others', because its chip carries the stop link. Until it is
    // live the chip shows the share's notice, or the starting text when there is none.
    if (facts.selfSharing || !facts.sharers.empty()) {
        QString text;
        if (!facts.selfSharing && facts.sharers.size() == 1)
            text = facts.labelOf(facts.sharers.front()) + groupText(" is sharing their screen");
        else if (!facts.selfSharing)
            text = QString::number(facts.sharers.size()) + groupText(" people are sharing their screens");
        else if (facts.shareLive)
            text = groupText("Sharing your screen");
        else
            text = facts.shareNotice.value_or(groupText("Starting share…"));
        chips.push_back(
            { GroupChipKind::sharing, text, facts.selfSharing ? GroupChipAction::stopShare : GroupChipAction::none });
    }
    return chips;
}

QStringList groupBadges(bool sharing, bool recording, bool muted)
{
    QStringList badges;
    if (sharing)
        badges << u"sharing"_s;
    if (recording)
        badges << u"recording"_s;
    if (muted)
        badges << u"muted"_s;
    return badges;
}

void GroupStageState::unpin()
{
    pinned.reset();
    pinAuto = false;
    fullStage = false;
    chromeShown = false;
}

void GroupStageState::togglePin(const QString& member)
{
    // An empty pin equals no member, so this branch is taken only when that very member is pinned.
    if (pinned == member) {
        // The chrome and its timer stay as they are.
        pinned.reset();
        pinAuto = false;
        fullStage = false;
        return;
    }
    pinned = member;
    pinAuto = false;
}

void GroupStageState::enterFullStage(const QString& member)
{
    // Full stage on the automatically pinned member keeps the pin automatic, so the end of the
    // share also ends full stage. For another member the pin counts as made by hand and outlasts
    // the share.
    pinAuto = pinAuto && pinned == member;
    pinned = member;
    fullStage = true;
    chromeShown = false;
}

void GroupStageState::exitFullStage()
{
    fullStage = false;
    chromeShown = false;
}

// The order matters: reset for a new call, drop a stale pin, then look for new sharers. A pin
// dropped here thus leaves room for a share that begins in the same pass.
bool reconcileStage(GroupStageState& stage, const std::optional<QString>& callId, const std::vector<QString>& members,
    const std::vector<QString>& sharers)
{
    bool cancelChrome = false;
    if (callId != stage.lastCallId) {
        stage.lastCallId = callId;
        stage.collapsed = false;
        stage.unpin();
        stage.sharersSeen.clear();
        cancelChrome = true;
    }
    if (stage.pinned && (!inList(members, *stage.pinned) || (stage.pinAuto && !inList(sharers, *stage.pinned)))) {
        stage.unpin();
        cancelChrome = true;
    }
    for (const QString& sharer : sharers) {
        // A sharer is marked as seen even when a pin by hand keeps it from the front. Unpinning
        // later therefore does not bring an old share back. If two new sharers arrive together
        // with nothing pinned, the first is pinned and the second replaces it, so the last in the
        // list stays.
        const bool seen = stage.sharersSeen.contains(sharer);
        stage.sharersSeen.insert(sharer);
        if (!seen && (!stage.pinned || stage.pinAuto)) {
            stage.pinned = sharer;
            stage.pinAuto = true;
        }
    }
    // Forgets those who stopped sharing, so that a later share by the same member counts as new.
    for (auto it = stage.sharersSeen.begin(); it != stage.sharersSeen.end();)
        it = inList(sharers, *it) ? std::next(it) : stage.sharersSeen.erase(it);
    return cancelChrome;
}

// The first case that holds decides. A tap while consent is being asked does nothing, which avoids
// a second request, and another member's recording is ruled out before resuming or asking is
// considered.
GroupTapOutcome groupRecordTap(const GroupCallFacts& facts)
{
    if (facts.recording)
        return { GroupTapAction::stopRecording };
    if (facts.asking)
        return {};
    if (facts.heldByOther && facts.paused)
        return { GroupTapAction::notice, groupText("Someone else started this recording — only they can resume it.") };
    if (facts.heldByOther)
        return { GroupTapAction::notice,
            facts.labelOf(facts.recordingBy.value_or(QString()))
                + groupText(" is already recording this call — one recorder per call.") };
    if (facts.paused)
        return { GroupTapAction::resumeRecording, {}, groupText("Nobody left to ask — they left the call.") };
    if (facts.blockingMemberInCall)
        return { GroupTapAction::notice,
            groupText("Someone on this call has turned off call recording in their settings — this call cannot be "
                      "recorded.") };
    if (facts.recorderAvailable)
        return { GroupTapAction::askRecording, {}, groupText("Cannot ask right now.") };
    return { GroupTapAction::notice, groupText("Call recording isn't available on this device.") };
}

GroupTapOutcome groupShareTap(const GroupCallFacts& facts)
{
    if (facts.selfSharing)
        return { GroupTapAction::stopShare };
    if (facts.active)
        return { GroupTapAction::startShare };
    return { GroupTapAction::notice, groupText("Screen share works once the call is connected.") };
}

GroupAutoTextOutcome groupAutoTextTap(const GroupCallFacts& facts, bool summary)
{
    GroupAutoTextOutcome out;
    if (summary ? facts.autoSummarize : facts.autoTranscribe) {
        if (summary)
            out.summarize = false;
        else
            out.transcribe = false;
        return out;
    }
    // Both refusals return before a switch is set; an empty switch in the outcome means leave it
    // as it is.
    if (facts.blockingMemberInCall) {
        out.then = { GroupTapAction::notice,
            groupText("Someone on this call has turned off call recording — no recording, so no transcript.") };
        return out;
    }
    if (!facts.recorderAvailable) {
        out.then = { GroupTapAction::notice, groupText("Call recording isn't available on this device.") };
        return out;
    }
    // A summary is made from the transcript, so turning on Summarize turns on Transcribe as well.
    out.transcribe = true;
    if (summary)
        out.summarize = true;
    if (facts.recording || facts.asking) {
        out.then = { GroupTapAction::notice,
            summary ? groupOnThisDevice(
                "When this call ends, its recording is transcribed and summarised on this ", " — see Calls → Records.")
                    : groupOnThisDevice(
                        "When this call ends, its recording is transcribed on this ", " — see Calls → Records.") };
    } else if (facts.heldByOther) {
        // The switches stay set here although nothing is asked, since another member holds the
        // recording.
        out.then = { GroupTapAction::notice,
            groupText("Someone else is recording this call — a transcript needs a recording of your own.") };
    } else {
        out.then = { GroupTapAction::askRecording, {}, groupText("Cannot ask right now.") };
        out.askedNotice = groupOnThisDevice(
            "Asking everyone on the call to allow recording — the transcript is made from it, on this ", " only.");
    }
    return out;
}

} // namespace velkani
