// What the group call screen lays out and says, from scripted facts: the
// tile fit against an independent Python evaluation of its rule, the grid
// that scrolls, the reconciliation of pins with the engine's sharers, the
// pins and full stage, the people line, chips and badges, and the Record,
// Share, Transcribe and Summarize taps.

#include "app/screens/calls/group_call_controller.h"
#include "app/screens/calls/group_call_rules.h"
#include "tests/support/prerequisite.h"
#include "tests/support/python_oracle.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace velkani {
namespace {

// Checks the group call's rules as plain functions and state, without a window or a running
// engine. The tile tests compare computed grids with a Python oracle and with worked figures. The
// stage tests carry one GroupStageState through reconciliations and taps, so the order of their
// steps matters. The header and tool tests fill in GroupCallFacts, starting from callWith, and
// read back the texts, chips or tap outcome that follow from them.
struct FitCase {
    int count;
    std::optional<double> cap;
    double width;
    double height;
};

TEST(GroupCallTiles, the_fit_equals_an_independent_evaluation_of_the_rule)
{
    // The fixed cases cover no tiles, a zero width, a negative height, a single tile with and
    // without the cap, and stages far too small for their tiles.
    std::vector<FitCase> cases { { 0, std::nullopt, 800, 600 }, { 3, std::nullopt, 0, 600 },
        { 3, std::nullopt, 800, -1 }, { 1, std::nullopt, 800, 600 }, { 1, 240, 800, 600 },
        { 4, std::nullopt, 1000, 700 }, { 4, std::nullopt, 1000, 600 }, { 3, 240, 1200, 700 },
        { 9, std::nullopt, 200, 120 }, { 5, 240, 700, 300 }, { 2, std::nullopt, 10, 10 } };
    // The fixed seed yields the same 400 cases on each run, so a mismatch can be reproduced.
    QRandomGenerator random(84);
    for (int i = 0; i < 400; ++i) {
        // The upper bound is exclusive, so the count runs from 0 to 9.
        const int count = random.bounded(0, 10);
        // Widths run from -50 to 2349.99 and heights from -50 to 1549.99, so some stages have no
        // usable area and many have fractional sizes.
        const double width = random.bounded(2400) - 50 + random.bounded(100) / 100.0;
        const double height = random.bounded(1600) - 50 + random.bounded(100) / 100.0;
        cases.push_back({ count, random.bounded(2) ? std::optional<double>(240) : std::nullopt, width, height });
    }
    Json input { { "cases", Json::array() } };
    // A missing cap is sent as null, which keeps the width and height at the same positions in the
    // array.
    for (const FitCase& c : cases)
        input["cases"].push_back(Json::array({ c.count, c.cap ? Json(*c.cap) : Json(nullptr), c.width, c.height }));
    const test::OracleRun run = test::runPythonOracle(u"tests/screens/oracles/fit_call_tiles.py"_s, input);
    if (run.exitCode != 0)
        VELKANI_SKIP_OR_FAIL("python3 did not run the tile oracle: " + run.errors.toStdString());
    // Results are matched to cases by index, so a different length has to stop the test before the
    // loop reads past the end.
    ASSERT_EQ(run.output.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        const FitCase& c = cases[i];
        const CallTileFit fit = fitCallTiles(c.count, c.cap, c.width, c.height);
        // In the trace a cap of -1 stands for no cap.
        SCOPED_TRACE(testing::Message() << c.count << " tiles, cap " << c.cap.value_or(-1) << ", " << c.width << " x "
                                        << c.height);
        EXPECT_EQ(fit.columns, run.output[i][0].get<int>());
        // Sizes are floating-point quotients worked out separately in two languages, so they are
        // compared with a tiny tolerance, while columns must match exactly.
        EXPECT_NEAR(fit.size, run.output[i][1].get<double>(), 1e-9);
    }
    // The worked examples, so a fault shared with the oracle still shows.
    EXPECT_EQ(fitCallTiles(4, std::nullopt, 1000, 700).columns, 3);
    // With three columns and 10 px gaps the width allows (1000 - 2 × 10) / 3 = 326.67 px, and the
    // two rows allow (700 - 10) / 2 = 345 px, so the width sets the size.
    EXPECT_NEAR(fitCallTiles(4, std::nullopt, 1000, 700).size, 980.0 / 3, 1e-9);
    EXPECT_EQ(fitCallTiles(4, std::nullopt, 1000, 600).columns, 3);
    // At a height of 600 the two rows allow only (600 - 10) / 2 = 295 px, less than the 326.67 px
    // the width allows, so now the height sets the size.
    EXPECT_NEAR(fitCallTiles(4, std::nullopt, 1000, 600).size, 295, 1e-9);
    EXPECT_EQ(fitCallTiles(3, 240, 1200, 700).columns, 3);
    // A lone tile could take the shorter side, 600 px, but the cap cuts it to 240; the next check
    // lifts the cap and gets the 600.
    EXPECT_EQ(fitCallTiles(1, 240, 800, 600).size, 240);
    EXPECT_EQ(fitCallTiles(1, std::nullopt, 800, 600).size, 600);
    // An empty call still reports one column, with a size of 0, rather than zero columns.
    EXPECT_EQ(fitCallTiles(0, std::nullopt, 800, 600).columns, 1);
    EXPECT_EQ(fitCallTiles(0, std::nullopt, 800, 600).size, 0);
}

TEST(GroupCallTiles, small_tiles_scroll_in_two_to_six_columns_and_narrow_stages_have_no_cap)
{
    // The limit is inclusive: a stage exactly 700 px wide already has the cap, one just below it
    // has none.
    EXPECT_EQ(groupTileCap(699.9), std::nullopt);
    EXPECT_EQ(groupTileCap(700), 240);
    // 690 × 700 holds one tile of 690 when nothing caps it.
    EXPECT_EQ(GroupCallController::gridFor(1, 690, 700).value(u"size"_s).toDouble(), 690);
    EXPECT_EQ(GroupCallController::gridFor(1, 800, 700).value(u"size"_s).toDouble(), 240);
    struct Row {
        double width;
        int columns;
    };
    // The expected counts fit one column per 110 px of width, held between two and six: 330 gives
    // 3, 439 gives 3.99 and so 3, and 660 gives 6. At 150 the single column is raised to 2, and at
    // 2000 the eighteen are cut to 6.
    for (const Row row : { Row { 150, 2 }, Row { 330, 3 }, Row { 439, 3 }, Row { 660, 6 }, Row { 2000, 6 } }) {
        // Nine tiles in 60 px of height are far below 96 px.
        const QVariantMap grid = GroupCallController::gridFor(9, row.width, 60);
        EXPECT_TRUE(grid.value(u"scrolling"_s).toBool()) << row.width;
        EXPECT_EQ(grid.value(u"columns"_s).toInt(), row.columns) << row.width;
    }
    const QVariantMap roomy = GroupCallController::gridFor(4, 1000, 700);
    EXPECT_FALSE(roomy.value(u"scrolling"_s).toBool());
    // With the cap every count of two and more columns gives 240: the most columns win.
    EXPECT_EQ(roomy.value(u"columns"_s).toInt(), 4);
    // Even four columns leave (1000 - 3 × 10) / 4 = 242.5 px for a tile, so the cap is what limits
    // the size here.
    EXPECT_EQ(roomy.value(u"size"_s).toDouble(), 240);
}

const QString kA = u"acct-aaaaaaa"_s;
const QString kB = u"acct-bbbbbbb"_s;
const QString kC = u"acct-ccccccc"_s;

TEST(GroupCallStage, reconciliation_brings_new_shares_forward_and_keeps_hand_pins)
{
    // One reconciliation: the call id, members and sharers passed in, then the pin and its kind
    // expected afterwards.
    struct Step {
        std::optional<QString> cid;
        std::vector<QString> members;
        std::vector<QString> sharers;
        std::optional<QString> pinned;
        // Tells a pin made by a share from one made by hand. The first kind goes when its sharer
        // stops, the second stays.
        bool pinAuto;
    };
    struct Case {
        const char* name;
        // The hand pin set before the steps, if any.
        std::optional<QString> handPin;
        std::vector<Step> steps;
    };
    const std::vector<QString> abc { kA, kB, kC };
    // The steps of a case share one stage, so the second step of the first two cases depends on
    // what the first step left behind.
    const std::vector<Case> cases {
        { "a new sharer is pinned automatically and unpinned when it stops", std::nullopt,
            { { u"c1"_s, abc, { kA }, kA, true }, { u"c1"_s, abc, {}, std::nullopt, false } } },
        { "a hand pin stays when someone starts and stops sharing", kB,
            { { u"c1"_s, abc, { kA }, kB, false }, { u"c1"_s, abc, {}, kB, false } } },
        { "two new sharers in one build leave the last in the engine's order", std::nullopt,
            { { u"c1"_s, abc, { kC, kA }, kA, true } } },
        { "a pinned member who leaves is unpinned", kB, { { u"c1"_s, { kA, kC }, {}, std::nullopt, false } } },
        { "a new call id unpins", kB, { { u"c2"_s, abc, {}, std::nullopt, false } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GroupStageState stage;
        // The stage has to know call c1 before the hand pin is set. Otherwise the first step would
        // count as a new call and drop the pin.
        reconcileStage(stage, u"c1"_s, abc, {});
        if (c.handPin)
            stage.togglePin(*c.handPin);
        for (const Step& step : c.steps) {
            reconcileStage(stage, step.cid, step.members, step.sharers);
            EXPECT_EQ(stage.pinned, step.pinned);
            EXPECT_EQ(stage.pinAuto, step.pinAuto);
        }
    }

    GroupStageState stage;
    reconcileStage(stage, u"c1"_s, abc, { kA });
    // The share has pinned kA, so this toggle takes the pin away while kA goes on sharing.
    stage.togglePin(kA);
    reconcileStage(stage, u"c1"_s, abc, { kA });
    EXPECT_EQ(stage.pinned, std::nullopt) << "a share already seen does not take the stage back";
    // The fields are moved off their resting values first, so the checks below show that the new
    // call id really resets them.
    stage.collapsed = true;
    stage.togglePin(kB);
    stage.enterFullStage(kB);
    stage.chromeShown = true;
    EXPECT_TRUE(reconcileStage(stage, u"c9"_s, abc, {})) << "a new call cancels the chrome's timer";
    EXPECT_FALSE(stage.collapsed);
    EXPECT_FALSE(stage.fullStage);
    EXPECT_FALSE(stage.chromeShown);
    EXPECT_TRUE(stage.sharersSeen.isEmpty());
}

TEST(GroupCallStage, pins_and_the_full_stage_follow_the_taps)
{
    GroupStageState stage;
    // Pinning works on a fresh stage that has not been reconciled with any call.
    stage.togglePin(kA);
    EXPECT_EQ(stage.pinned, kA);
    stage.enterFullStage(kA);
    EXPECT_TRUE(stage.fullStage);
    EXPECT_FALSE(stage.chromeShown);
    stage.chromeShown = true;
    // Full stage cannot outlive its pin, so removing the pin ends it as well.
    stage.togglePin(kA);
    EXPECT_EQ(stage.pinned, std::nullopt) << "a double tap on the pinned member unpins it";
    EXPECT_FALSE(stage.fullStage);
    EXPECT_TRUE(stage.chromeShown) << "the chrome is left as it was";

    // Full stage of an automatic pin keeps it automatic; of another member, not.
    GroupStageState automatic;
    reconcileStage(automatic, u"c1"_s, { kA, kB }, { kA });
    automatic.enterFullStage(kA);
    EXPECT_TRUE(automatic.pinAuto);
    automatic.exitFullStage();
    EXPECT_EQ(automatic.pinned, kA) << "leaving full stage keeps the pin";
    // Going to full stage with a member other than the pinned one counts as the user's own choice,
    // so the pin stops being automatic.
    automatic.enterFullStage(kB);
    EXPECT_FALSE(automatic.pinAuto);
}

// Gives a connected call with nobody recording, sharing or paused, so a test sets only the facts
// it is about. The members are the others in the call; this device is not among them.
GroupCallFacts callWith(std::vector<QString> members)
{
    GroupCallFacts facts;
    facts.active = true;
    facts.gid = u"g1"_s;
    facts.cid = u"c1"_s;
    facts.members = std::move(members);
    // Accounts other than kA and kB are labelled with their first six characters, so kC reads
    // "acct-c".
    facts.label = [](const QString& account) {
        return account == kA ? u"Ana"_s : account == kB ? u"Bo"_s : account.left(6);
    };
    return facts;
}

// Keeps the chips' order, so comparing the lists also checks which chip comes first.
QStringList chipTexts(const GroupCallFacts& facts)
{
    QStringList texts;
    for (const GroupChip& chip : groupCallChips(facts))
        texts << chip.text;
    return texts;
}

TEST(GroupCallHeader, the_people_line_says_who_is_in_and_how_it_is_sealed)
{
    GroupCallFacts facts = callWith({});
    EXPECT_EQ(groupPeopleLine(facts), u"Waiting for others to join…"_s);
    facts = callWith({ kA, kB });
    facts.sealed = true;
    facts.allPostQuantum = true;
    // Two members plus this device make three.
    EXPECT_EQ(groupPeopleLine(facts), u"3 in the call · end-to-end encrypted · post-quantum"_s);
    facts.allPostQuantum = false;
    EXPECT_EQ(groupPeopleLine(facts), u"3 in the call · end-to-end encrypted"_s);
    facts.allPostQuantum = true;
    facts.sealed = false;
    // The post-quantum part needs both flags. Without sealed it is dropped although allPostQuantum
    // is set, and the rest of the line stays the same.
    EXPECT_EQ(groupPeopleLine(facts), u"3 in the call · end-to-end encrypted"_s);
}

TEST(GroupCallHeader, the_chips_name_the_recorder_the_pause_and_the_sharers)
{
    struct Pause {
        QString why;
        std::optional<QString> waitsFor;
        bool asking;
        QString sentence;
    };
    // The reason picks the wording and waitsFor the name, with "them" when nobody is named. While
    // a request is out, the hint to tap Record is left out, since asking again makes no sense yet.
    for (const Pause& p :
        { Pause { u"declined"_s, kA, false, u"Ana said no — recording is paused. Tap Record to ask again."_s },
            Pause { u"no_answer"_s, kB, false,
                u"Didn't hear back from Bo — recording is paused. Tap Record to ask again."_s },
            Pause { u"joined"_s, kA, true, u"Paused — asking Ana to allow recording"_s },
            Pause { u""_s, std::nullopt, false,
                u"Paused — waiting for them to allow recording. Tap Record to ask again."_s } }) {
        GroupCallFacts facts = callWith({ kA, kB });
        facts.paused = true;
        facts.pauseWhy = p.why;
        facts.pausedFor = p.waitsFor;
        facts.asking = p.asking;
        facts.recordingNotice = u"A notice"_s;
        EXPECT_EQ(chipTexts(facts), QStringList { p.sentence }) << "a pause hides the notice chip";
    }

    // Three sharers are counted instead of named, and their chip offers no action. The notice chip
    // comes before it.
    GroupCallFacts facts = callWith({ kA, kB, kC });
    facts.sharers = { kA, kB, kC };
    facts.recordingNotice = u"Ana left — recording ended."_s;
    const std::vector<GroupChip> chips = groupCallChips(facts);
    ASSERT_EQ(chips.size(), 2u);
    EXPECT_EQ(chips[0].kind, GroupChipKind::notice);
    EXPECT_TRUE(chips[0].muted);
    EXPECT_EQ(chips[1].text, u"3 people are sharing their screens"_s);
    EXPECT_EQ(chips[1].action, GroupChipAction::none);

    // Starting from new facts clears the earlier notice and sharers, which would otherwise add to
    // the chips.
    facts = callWith({ kA, kB });
    facts.sharers = { kB };
    facts.recordingBy = kA;
    facts.peerRecording = true;
    facts.consentGiven = true;
    EXPECT_EQ(chipTexts(facts), (QStringList { u"Ana is recording this call"_s, u"Bo is sharing their screen"_s }));
    // The recorder's chip lets the user withdraw consent only while it is given; after that the
    // chip still names the recorder but has no action.
    EXPECT_EQ(groupCallChips(facts)[0].action, GroupChipAction::withdrawConsent);
    facts.consentGiven = false;
    EXPECT_EQ(groupCallChips(facts)[0].action, GroupChipAction::none);

    facts = callWith({ kA });
    facts.recording = true;
    // A share that has been asked for but is not live yet reads as starting. A share notice then
    // takes the place of that text.
    facts.selfSharing = true;
    EXPECT_EQ(chipTexts(facts), (QStringList { u"Recording — everyone on this call agreed"_s, u"Starting share…"_s }));
    facts.shareNotice = u"Sharing didn't start — try Share again"_s;
    EXPECT_EQ(chipTexts(facts)[1], *facts.shareNotice);
    // The notice is still set at this point, so a live share takes precedence over it and brings
    // the stop action.
    facts.shareLive = true;
    EXPECT_EQ(chipTexts(facts)[1], u"Sharing your screen"_s);
    EXPECT_EQ(groupCallChips(facts)[1].action, GroupChipAction::stopShare);
}

TEST(GroupCallHeader, badges_come_in_the_order_sharing_recording_muted)
{
    EXPECT_EQ(groupBadges(true, true, true), (QStringList { u"sharing"_s, u"recording"_s, u"muted"_s }));
    // A missing badge leaves no gap, and the others keep their order.
    EXPECT_EQ(groupBadges(false, true, true), (QStringList { u"recording"_s, u"muted"_s }));
    EXPECT_EQ(groupBadges(true, false, true), (QStringList { u"sharing"_s, u"muted"_s }));
    EXPECT_TRUE(groupBadges(false, false, false).isEmpty());
}

TEST(GroupCallTools, record_takes_the_first_row_that_holds)
{
    struct Row {
        const char* name;
        std::function<void(GroupCallFacts&)> set;
        GroupTapAction action;
        QString notice;
    };
    // The rows run from the strongest condition to the weakest, and several also set a fact that a
    // later row reacts to. A request already out, for example, yields no action even though
    // someone else holds the recording. Changing the order of the checks in groupRecordTap would
    // therefore break these rows.
    const std::vector<Row> rows {
        { "this device records",
            [](GroupCallFacts& f) {
                f.recording = true;
                f.asking = true;
            },
            GroupTapAction::stopRecording, {} },
        { "my request is out",
            [](GroupCallFacts& f) {
                f.asking = true;
                f.heldByOther = true;
            },
            GroupTapAction::none, {} },
        { "another's paused recording",
            [](GroupCallFacts& f) {
                f.heldByOther = true;
                // With heldByOther the pause belongs to someone else and cannot be resumed from
                // here; the row for my own series sets paused without it and resumes.
                f.paused = true;
            },
            GroupTapAction::notice, u"Someone else started this recording — only they can resume it."_s },
        { "another records",
            [](GroupCallFacts& f) {
                f.heldByOther = true;
                f.recordingBy = kA;
            },
            GroupTapAction::notice, u"Ana is already recording this call — one recorder per call."_s },
        { "my paused series",
            [](GroupCallFacts& f) {
                f.paused = true;
                // A member who blocks recording does not stop the resume of a paused series; the
                // block is only considered after it.
                f.blockingMemberInCall = true;
            },
            GroupTapAction::resumeRecording, {} },
        { "a member blocks recording",
            [](GroupCallFacts& f) {
                f.blockingMemberInCall = true;
                // The recorder is available, so without the block this tap would ask to record.
                f.recorderAvailable = true;
            },
            GroupTapAction::notice,
            u"Someone on this call has turned off call recording in their settings — this call cannot be recorded."_s },
        { "the recorder is here", [](GroupCallFacts& f) { f.recorderAvailable = true; }, GroupTapAction::askRecording,
            {} },
        { "no recorder", [](GroupCallFacts&) {}, GroupTapAction::notice,
            u"Call recording isn't available on this device."_s },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // New facts for each row keep one row's flags from leaking into the next.
        GroupCallFacts facts = callWith({ kA, kB });
        row.set(facts);
        const GroupTapOutcome outcome = groupRecordTap(facts);
        EXPECT_EQ(outcome.action, row.action);
        EXPECT_EQ(outcome.notice, row.notice);
    }
    GroupCallFacts paused = callWith({ kA });
    paused.paused = true;
    // The outcome also carries a sentence for a request that gets refused, and it differs:
    // resuming blames members who left, while a first request gives a general reason.
    EXPECT_EQ(groupRecordTap(paused).refusedNotice, u"Nobody left to ask — they left the call."_s);
    GroupCallFacts ask = callWith({ kA });
    ask.recorderAvailable = true;
    EXPECT_EQ(groupRecordTap(ask).refusedNotice, u"Cannot ask right now."_s);
}

TEST(GroupCallTools, share_waits_for_the_call_and_stops_my_share)
{
    GroupCallFacts facts = callWith({ kA });
    // The call's state is checked first; once it is active, the same tap starts a share, or stops
    // the one already on.
    facts.active = false;
    EXPECT_EQ(groupShareTap(facts).notice, u"Screen share works once the call is connected."_s);
    facts.active = true;
    EXPECT_EQ(groupShareTap(facts).action, GroupTapAction::startShare);
    facts.selfSharing = true;
    EXPECT_EQ(groupShareTap(facts).action, GroupTapAction::stopShare);
}

TEST(GroupCallTools, transcribe_and_summarize_switch_and_ask_as_the_call_allows)
{
    GroupCallFacts recording = callWith({ kA });
    recording.recorderAvailable = true;
    recording.recording = true;
    // The second argument says which button was tapped: false for Transcribe, true for Summarize.
    GroupAutoTextOutcome out = groupAutoTextTap(recording, false);
    EXPECT_EQ(out.transcribe, true);
    // An empty optional means that the setting is left as it is, which differs from false, which
    // switches it off.
    EXPECT_EQ(out.summarize, std::nullopt);
    // A recording is already running, so there is nobody to ask and the notice only tells when the
    // transcript will come.
    EXPECT_EQ(
        out.then.notice, u"When this call ends, its recording is transcribed on this device — see Calls → Records."_s);
    recording.autoTranscribe = true;
    out = groupAutoTextTap(recording, false);
    EXPECT_EQ(out.transcribe, false) << "a second tap switches it off";
    EXPECT_EQ(out.then.action, GroupTapAction::none) << "without a notice";

    GroupCallFacts nobody = callWith({ kA, kB });
    nobody.recorderAvailable = true;
    out = groupAutoTextTap(nobody, true);
    // Summarize also turns transcription on, because a summary needs a transcript to work from.
    EXPECT_EQ(out.transcribe, true);
    EXPECT_EQ(out.summarize, true);
    // Nobody is recording yet, so the tap goes on to ask for a recording, with one sentence for a
    // request that went out and another for a refused one.
    EXPECT_EQ(out.then.action, GroupTapAction::askRecording);
    EXPECT_EQ(out.askedNotice,
        u"Asking everyone on the call to allow recording — the transcript is made from it, on this device only."_s);
    EXPECT_EQ(out.then.refusedNotice, u"Cannot ask right now."_s);

    GroupCallFacts other = nobody;
    other.heldByOther = true;
    EXPECT_EQ(groupAutoTextTap(other, false).then.notice,
        u"Someone else is recording this call — a transcript needs a recording of your own."_s);
    GroupCallFacts blocked = nobody;
    blocked.blockingMemberInCall = true;
    out = groupAutoTextTap(blocked, false);
    // No recording can be made in this call, so the setting is left alone instead of being
    // switched on for nothing.
    EXPECT_EQ(out.transcribe, std::nullopt);
    EXPECT_EQ(
        out.then.notice, u"Someone on this call has turned off call recording — no recording, so no transcript."_s);
    GroupCallFacts none = callWith({ kA });
    EXPECT_EQ(groupAutoTextTap(none, true).then.notice, u"Call recording isn't available on this device."_s);
    // Built on the facts in which nobody records, yet the tap only switches the summary off, since
    // it was already on.
    GroupCallFacts summaryOn = nobody;
    summaryOn.autoTranscribe = true;
    summaryOn.autoSummarize = true;
    out = groupAutoTextTap(summaryOn, true);
    EXPECT_EQ(out.summarize, false);
    EXPECT_EQ(out.transcribe, std::nullopt) << "switching the summary off leaves the transcript on";
}

} // namespace
} // namespace velkani
