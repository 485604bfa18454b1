// What the one-to-one call screen says and lays out, from scripted calls:
// the title, status and end texts, the running time, hidden callers, the
// chips, the consent card, the controls by phase with their taps' notices,
// the control card's sizes and the shared screen's geometry.

#include "app/screens/calls/call_controls_rules.h"
#include "app/screens/calls/call_layout.h"
#include "app/screens/calls/call_overlay_rules.h"
#include "app/screens/calls/screen_share_rules.h"

#include <QDateTime>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace velkani {
namespace {

// Feeds hand-made call sessions to the call screen's rule functions and compares the texts, looks,
// actions and sizes they return, with no window or running call. A test builds a CallSession, sets
// the flags it needs, wraps it with a phase in a facts struct and passes that to a rule. The facts
// point to the session instead of copying it, so the session must outlive them and later changes
// to it show through. Tap rules return an outcome, and where a test needs the next state it writes
// the result back itself. The clock is this fixed value, so running times come out the same on
// each run.
constexpr qint64 kNow = 1'800'000'000'000;

// The defaults describe an audio call whose peer shows their identity. Passing show as false makes
// the hidden caller used further down.
CallSession callOf(bool incoming, bool show = true, bool video = false)
{
    return CallSession(u"00112233445566aa"_s, incoming, u"acct-bo"_s, show, video);
}

// Stores the address of the call, so pass a named session and not a temporary. Without a label
// argument the peer is known as Bo, while nullopt stands for a peer with no conversation.
CallOverlayFacts factsOf(const CallSession& call, CallPhase phase, std::optional<QString> label = u"Bo"_s)
{
    CallOverlayFacts facts;
    facts.phase = phase;
    facts.session = &call;
    facts.contactLabel = std::move(label);
    facts.nowMs = kNow;
    return facts;
}

// Keeps the chips in the order the rule returns them, so comparing the lists checks order as well
// as wording.
QStringList chipTexts(const CallOverlayFacts& facts)
{
    QStringList texts;
    for (const CallChip& chip : callChips(facts))
        texts << chip.text;
    return texts;
}

// Table of phase and end reason against status text and look. The title is checked on each row
// too, as it must stay the peer's name whatever the status says.
TEST(CallOverlayTexts, every_phase_and_end_reason_reads_its_status)
{
    const CallSession audioIn = callOf(true);
    const CallSession videoIn = callOf(true, true, true);
    const CallSession out = callOf(false);
    struct Row {
        const char* name;
        const CallSession* call;
        CallPhase phase;
        std::optional<CallEndReason> reason;
        QString status;
        CallStatusLook look;
    };
    // The active row has no connectedAt, so it reads Connected instead of a time. Of the end
    // reasons, hangup, unavailable and answeredElsewhere share the plain Call ended, while the
    // others have their own text.
    const Row rows[] = {
        { "outgoing", &out, CallPhase::outgoing, {}, u"Ringing"_s, CallStatusLook::pending },
        { "incoming", &audioIn, CallPhase::incoming, {}, u"Incoming call"_s, CallStatusLook::pending },
        { "incoming video", &videoIn, CallPhase::incoming, {}, u"Incoming video call"_s, CallStatusLook::pending },
        { "connecting", &out, CallPhase::connecting, {}, u"Connecting"_s, CallStatusLook::pending },
        { "active before the clock", &out, CallPhase::active, {}, u"Connected"_s, CallStatusLook::live },
        { "declined", &out, CallPhase::ended, CallEndReason::declined, u"Call declined"_s, CallStatusLook::ended },
        { "busy", &out, CallPhase::ended, CallEndReason::busy, u"Busy on another call"_s, CallStatusLook::ended },
        { "no answer", &out, CallPhase::ended, CallEndReason::noAnswer, u"No answer"_s, CallStatusLook::ended },
        { "failed", &out, CallPhase::ended, CallEndReason::failed, u"Couldn't connect"_s, CallStatusLook::ended },
        { "hangup", &out, CallPhase::ended, CallEndReason::hangup, u"Call ended"_s, CallStatusLook::ended },
        { "unavailable", &out, CallPhase::ended, CallEndReason::unavailable, u"Call ended"_s, CallStatusLook::ended },
        { "elsewhere", &out, CallPhase::ended, CallEndReason::answeredElsewhere, u"Call ended"_s,
            CallStatusLook::ended },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CallOverlayFacts facts = factsOf(*row.call, row.phase);
        // Left empty for the phases before the end, where the status must come from the phase and
        // the session alone.
        facts.endReason = row.reason;
        const CallStatus status = callStatus(facts);
        EXPECT_EQ(status.text, row.status);
        EXPECT_EQ(status.look, row.look);
        EXPECT_EQ(callTitle(facts), u"Bo"_s);
    }
}

// Milliseconds in, text out. 750'000 ms is 750 s, so 12:30. 3'723'000 ms is 3600 + 120 + 3 s, so
// 1:02:03, with an hour part that appears without a leading zero. A negative span reads as 00:00.
TEST(CallOverlayTexts, the_running_time_counts_from_the_call_clock)
{
    EXPECT_EQ(callDuration(5'000), u"00:05"_s);
    EXPECT_EQ(callDuration(750'000), u"12:30"_s);
    EXPECT_EQ(callDuration(3'723'000), u"1:02:03"_s);
    EXPECT_EQ(callDuration(-400), u"00:00"_s);

    CallSession call = callOf(false);
    // The extra 400 ms show that part seconds are dropped: 3723.4 s still reads 1:02:03.
    call.connectedAt = QDateTime::fromMSecsSinceEpoch(kNow - 3'723'400);
    EXPECT_EQ(callStatus(factsOf(call, CallPhase::active)).text, u"1:02:03"_s);
}

// The label Bo is present in all of these facts, so a title of Velkani call proves that the name
// was held back and not merely unknown.
TEST(CallOverlayTexts, a_hidden_caller_stays_velkani_call_and_only_the_ring_says_identity_hidden)
{
    const CallSession hidden = callOf(true, false);
    CallOverlayFacts ringing = factsOf(hidden, CallPhase::incoming);
    EXPECT_EQ(callTitle(ringing), u"Velkani call"_s);
    EXPECT_FALSE(callIdentityShown(ringing));
    EXPECT_TRUE(callIdentityHiddenLine(ringing));

    // Once answered, the title stays neutral but the line about the hidden identity goes away.
    const CallOverlayFacts answered = factsOf(hidden, CallPhase::active);
    EXPECT_EQ(callTitle(answered), u"Velkani call"_s);
    EXPECT_FALSE(callIdentityHiddenLine(answered));

    // The user hides every caller; calling out always names the peer.
    const CallSession shown = callOf(true);
    // This caller does show their identity, so the user's own setting is enough to hide it.
    CallOverlayFacts hiddenByMe = factsOf(shown, CallPhase::incoming);
    hiddenByMe.hidePeerSetting = true;
    EXPECT_EQ(callTitle(hiddenByMe), u"Velkani call"_s);
    EXPECT_TRUE(callIdentityHiddenLine(hiddenByMe));
    // Both reasons to hide are set here, the session's flag and the user's setting, and neither
    // applies to an outgoing call.
    const CallSession out = callOf(false, false);
    CallOverlayFacts outgoing = factsOf(out, CallPhase::outgoing);
    outgoing.hidePeerSetting = true;
    EXPECT_EQ(callTitle(outgoing), u"Bo"_s);
    EXPECT_FALSE(callIdentityHiddenLine(outgoing));
}

// An outgoing call normally names the peer, so the neutral title here comes from the missing
// label. The status does not depend on the label.
TEST(CallOverlayTexts, a_peer_no_conversation_knows_is_a_velkani_call)
{
    const CallSession out = callOf(false);
    const CallOverlayFacts facts = factsOf(out, CallPhase::outgoing, std::nullopt);
    EXPECT_EQ(callTitle(facts), u"Velkani call"_s);
    EXPECT_EQ(callStatus(facts).text, u"Ringing"_s);
}

// Both conditions are needed: postQuantum without e2eeOn, and e2eeOn without postQuantum, each
// give the plain badge.
TEST(CallOverlayTexts, the_badge_says_post_quantum_only_with_media_encryption_in_force)
{
    CallSession call = callOf(false);
    CallOverlayFacts facts = factsOf(call, CallPhase::active);
    facts.postQuantum = true;
    EXPECT_EQ(callSecureBadge(facts), u"End-to-end encrypted call"_s);
    // Changes the session after the facts were made. The facts hold a pointer to it, so the next
    // badge already sees the new value.
    call.e2eeOn = true;
    EXPECT_EQ(callSecureBadge(facts), u"End-to-end encrypted call · post-quantum"_s);
    facts.postQuantum = false;
    EXPECT_EQ(callSecureBadge(facts), u"End-to-end encrypted call"_s);
}

// Each row shapes a fresh active call and lists the expected chip texts with their links, index by
// index. A call with nothing set has no chips.
TEST(CallOverlayTexts, each_chip_reads_as_the_call_stands_and_only_while_active)
{
    struct Row {
        const char* name;
        std::function<void(CallSession&)> shape;
        QStringList texts;
        std::vector<CallChipLink> links;
    };
    const std::vector<Row> rows = {
        { "nothing", [](CallSession&) {}, {}, {} },
        { "waiting", [](CallSession& c) { c.consentGiven = true; },
            { u"Recording allowed — waiting for it to start"_s }, { CallChipLink::none } },
        { "info", [](CallSession& c) { c.peerRecordNote = u"Recording did not start on their side"_s; },
            { u"Recording did not start on their side"_s }, { CallChipLink::none } },
        { "peer records", [](CallSession& c) { c.peerRecording = true; },
            { u"Recording — the other side is recording this call"_s }, { CallChipLink::stopPeerRecording } },
        { "I record", [](CallSession& c) { c.recording = true; }, { u"Recording — with their consent"_s },
            { CallChipLink::none } },
        { "both record",
            [](CallSession& c) {
                // Two recordings still give one chip: its text is the one for my own recording,
                // but its link is the one that stops the peer's.
                c.recording = true;
                c.peerRecording = true;
            },
            { u"Recording — with their consent"_s }, { CallChipLink::stopPeerRecording } },
        { "blocked", [](CallSession& c) { c.peerBlocksRecording = true; }, { u"They don't allow call recording"_s },
            { CallChipLink::none } },
        { "starting share", [](CallSession& c) { c.sharingScreen = true; }, { u"Starting share…"_s },
            { CallChipLink::stopShare } },
        { "live share",
            [](CallSession& c) {
                // sharingScreen alone reads Starting share…, and screenLive on top of it turns
                // that into Sharing your screen. The link stops the share in both states.
                c.sharingScreen = true;
                c.screenLive = true;
            },
            { u"Sharing your screen"_s }, { CallChipLink::stopShare } },
        { "peer shares", [](CallSession& c) { c.peerSharingScreen = true; }, { u"They're sharing their screen"_s },
            { CallChipLink::expand } },
        { "share failed", [](CallSession& c) { c.screenNote = u"Sharing didn't start — try Share again"_s; },
            { u"Sharing didn't start — try Share again"_s }, { CallChipLink::none } },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CallSession call = callOf(false);
        row.shape(call);
        const CallOverlayFacts facts = factsOf(call, CallPhase::active);
        EXPECT_EQ(chipTexts(facts), row.texts);
        std::vector<CallChipLink> links;
        for (const CallChip& chip : callChips(facts))
            links.push_back(chip.link);
        EXPECT_EQ(links, row.links);
        // Uses the same session with its flags still set, so it is the phase alone that empties
        // the list.
        EXPECT_TRUE(callChips(factsOf(call, CallPhase::connecting)).empty());
    }
}

// One session is changed step by step: the heading follows the video flag, and the no-sharing
// choice follows peerOffersNoExport.
TEST(CallOverlayTexts, the_consent_card_offers_no_sharing_only_when_the_request_asks_for_it)
{
    CallSession call = callOf(false, true, true);
    call.peerAsksRecording = true;
    std::optional<RecordConsentCard> card = recordConsentCard(factsOf(call, CallPhase::active));
    // Stops the test if there is no card, because reading through an empty optional is undefined
    // behaviour.
    ASSERT_TRUE(card);
    EXPECT_EQ(card->heading, u"They want to record this video call"_s);
    EXPECT_FALSE(card->offersNoExport);
    call.peerOffersNoExport = true;
    call.video = false;
    card = recordConsentCard(factsOf(call, CallPhase::active));
    ASSERT_TRUE(card);
    EXPECT_EQ(card->heading, u"They want to record this call"_s);
    EXPECT_TRUE(card->offersNoExport);
    EXPECT_TRUE(card->noExportLine.startsWith(u"Accept, no sharing:"_s));
    // The request flag is still set, yet the card must go once the peer is recording, since there
    // is nothing left to consent to.
    call.peerRecording = true;
    EXPECT_FALSE(recordConsentCard(factsOf(call, CallPhase::active)));
}

// The counterpart of factsOf for the control rules, and it too keeps only the address of the call.
// A recorder is assumed to be there unless a test says otherwise.
CallControlFacts controlFactsOf(const CallSession& call, CallPhase phase, bool recorder = true)
{
    CallControlFacts facts;
    facts.phase = phase;
    facts.session = &call;
    facts.recorderAvailable = recorder;
    return facts;
}

// Look of the record button by state. The label and the lock are separate matters: a declined
// request without a recorder keeps the label Declined but takes the locked tone and the lock icon.
TEST(CallControls, record_reads_by_the_first_rule_that_holds)
{
    struct Row {
        const char* name;
        bool recorder;
        std::function<void(CallSession&)> shape;
        QString label;
        CallControlTone tone;
        QString icon;
    };
    const std::vector<Row> rows = {
        { "recording", true, [](CallSession& c) { c.recording = true; }, u"Stop rec"_s, CallControlTone::danger,
            u"stop"_s },
        { "asking", true, [](CallSession& c) { c.recordAskPending = true; }, u"Asking…"_s, CallControlTone::pending,
            u"record"_s },
        { "blocked", true, [](CallSession& c) { c.peerBlocksRecording = true; }, u"Blocked"_s, CallControlTone::locked,
            u"lock"_s },
        { "declined", true, [](CallSession& c) { c.recordDeclined = true; }, u"Declined"_s, CallControlTone::plain,
            u"record"_s },
        { "declined, no recorder", false, [](CallSession& c) { c.recordDeclined = true; }, u"Declined"_s,
            CallControlTone::locked, u"lock"_s },
        { "free", true, [](CallSession&) {}, u"Record"_s, CallControlTone::plain, u"record"_s },
        { "no recorder", false, [](CallSession&) {}, u"Record"_s, CallControlTone::locked, u"lock"_s },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CallSession call = callOf(false);
        row.shape(call);
        const CallControl record = recordControl(controlFactsOf(call, CallPhase::active, row.recorder));
        EXPECT_EQ(record.label, row.label);
        EXPECT_EQ(record.tone, row.tone);
        EXPECT_EQ(record.icon, row.icon);
    }
}

// What a tap does, as opposed to how the button looks: after a refusal the button is still plain,
// but tapping it gives a notice and sends no new request. While a request is pending, a tap does
// nothing and says nothing.
TEST(CallControls, record_taps_stop_refuse_or_ask)
{
    struct Row {
        const char* name;
        bool recorder;
        std::function<void(CallSession&)> shape;
        CallTapAction action;
        QString notice;
    };
    // A text can come with an action other than notice: the free row returns askRecording together
    // with one. Callers have to go by the action and not by whether the text is empty.
    const std::vector<Row> rows = {
        { "recording", true, [](CallSession& c) { c.recording = true; }, CallTapAction::stopRecording, {} },
        { "peer blocks", true, [](CallSession& c) { c.peerBlocksRecording = true; }, CallTapAction::notice,
            u"They have turned off call recording in their settings — this call cannot be recorded."_s },
        { "no recorder", false, [](CallSession&) {}, CallTapAction::notice,
            u"Call recording isn't available on this device."_s },
        { "asking", true, [](CallSession& c) { c.recordAskPending = true; }, CallTapAction::none, {} },
        { "said no", true, [](CallSession& c) { c.recordDeclined = true; }, CallTapAction::notice,
            u"They said no to recording this call."_s },
        { "free", true, [](CallSession&) {}, CallTapAction::askRecording,
            u"Cannot ask right now — a recording is already running."_s },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CallSession call = callOf(false);
        row.shape(call);
        const CallTapOutcome outcome = recordTap(controlFactsOf(call, CallPhase::active, row.recorder));
        EXPECT_EQ(outcome.action, row.action);
        EXPECT_EQ(outcome.notice, row.notice);
    }
}

// Before the call is active a tap gives an explanation and no action. In the active call
// sharingScreen alone decides between start and stop.
TEST(CallControls, share_starts_only_in_a_live_call)
{
    CallSession call = callOf(false);
    const CallTapOutcome early = shareTap(controlFactsOf(call, CallPhase::connecting));
    EXPECT_EQ(early.action, CallTapAction::notice);
    EXPECT_EQ(early.notice, u"Screen share works once the call is connected."_s);
    EXPECT_EQ(shareTap(controlFactsOf(call, CallPhase::active)).action, CallTapAction::startShare);
    call.sharingScreen = true;
    EXPECT_EQ(shareTap(controlFactsOf(call, CallPhase::active)).action, CallTapAction::stopShare);
}

// The second argument of autoTextTap tells which button was tapped: false for Transcribe, true for
// Summarize. Recording is already on, so none of these taps has to ask the peer.
TEST(CallControls, transcribe_and_summarize_switch_together_with_one_notice)
{
    CallSession call = callOf(false);
    call.recording = true;
    AutoTextOutcome tap = autoTextTap(controlFactsOf(call, CallPhase::active), false);
    EXPECT_TRUE(tap.autoTranscribe);
    EXPECT_FALSE(tap.autoSummarize);
    EXPECT_EQ(
        tap.then.notice, u"When this call ends, its recording is transcribed on this device — see Calls → Records."_s);
    // The rule returns the new switch values and the session here is changed by hand, so without
    // this line the next tap would start from transcription off.
    call.autoTranscribe = tap.autoTranscribe;

    tap = autoTextTap(controlFactsOf(call, CallPhase::active), true);
    EXPECT_TRUE(tap.autoTranscribe);
    EXPECT_TRUE(tap.autoSummarize);
    EXPECT_EQ(tap.then.notice,
        u"When this call ends, its recording is transcribed and summarised on this device — see Calls → Records."_s);
    // Both switches are now on in the session. The two taps that follow are not written back, so
    // each of them starts from this state.
    call.autoSummarize = tap.autoSummarize;

    // Summarize again takes only the summary away; Transcribe takes both.
    tap = autoTextTap(controlFactsOf(call, CallPhase::active), true);
    EXPECT_TRUE(tap.autoTranscribe);
    EXPECT_FALSE(tap.autoSummarize);
    EXPECT_EQ(tap.then.action, CallTapAction::none);
    // Starts with both on again, and turning transcription off takes the summary with it, as a
    // summary is never left on alone in these outcomes. Nothing is announced when switching off.
    tap = autoTextTap(controlFactsOf(call, CallPhase::active), false);
    EXPECT_FALSE(tap.autoTranscribe);
    EXPECT_FALSE(tap.autoSummarize);
    EXPECT_TRUE(tap.then.notice.isEmpty());
}

// Transcribing needs a recording, so the outcome depends on whether one can still come about. Each
// row taps Transcribe from off.
TEST(CallControls, transcribe_refuses_or_asks_as_recording_stands)
{
    struct Row {
        const char* name;
        bool recorder;
        std::function<void(CallSession&)> shape;
        // Whether transcription is on after the tap. It stays off when the peer blocks recording
        // or there is no recorder, but goes on after a refused request, with a notice that says
        // there is no transcript without a recording.
        bool on;
        CallTapAction action;
        QString notice;
    };
    // With a request already pending, the switch goes on without asking twice. With none pending,
    // the tap has to ask, and its own notice is empty because the text depends on how the asking
    // goes.
    const std::vector<Row> rows = {
        { "peer blocks", true, [](CallSession& c) { c.peerBlocksRecording = true; }, false, CallTapAction::notice,
            u"They have turned off call recording — no recording, so no transcript."_s },
        { "no recorder", false, [](CallSession&) {}, false, CallTapAction::notice,
            u"Call recording isn't available on this device."_s },
        { "asking already", true, [](CallSession& c) { c.recordAskPending = true; }, true, CallTapAction::notice,
            u"When this call ends, its recording is transcribed on this device — see Calls → Records."_s },
        { "said no", true, [](CallSession& c) { c.recordDeclined = true; }, true, CallTapAction::notice,
            u"They said no to recording this call — no transcript without it."_s },
        { "free", true, [](CallSession&) {}, true, CallTapAction::askRecording, {} },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CallSession call = callOf(false);
        row.shape(call);
        const AutoTextOutcome tap = autoTextTap(controlFactsOf(call, CallPhase::active, row.recorder), false);
        EXPECT_EQ(tap.autoTranscribe, row.on);
        EXPECT_EQ(tap.then.action, row.action);
        EXPECT_EQ(tap.then.notice, row.notice);
    }
    CallSession free = callOf(false);
    // The outcome brings both texts along, one for a request that was made and one for a request
    // that could not be, so the caller can choose once it knows.
    const AutoTextOutcome asking = autoTextTap(controlFactsOf(free, CallPhase::active), false);
    EXPECT_EQ(asking.askedNotice,
        u"Asking the other side to allow recording — the transcript is made from it, on this device only."_s);
    EXPECT_EQ(asking.refusedNotice, u"Cannot ask right now."_s);
}

// Checks the controls by position as well as by key, because the layout relies on rows with fixed
// places where a missing tool leaves a gap.
TEST(CallControls, each_phase_has_its_controls_and_tools_off_leave_their_places_empty)
{
    CallSession call = callOf(true);
    CallControlFacts facts = controlFactsOf(call, CallPhase::incoming);
    CallControlsView view = oneToOneControls(facts);
    // Kind and row count are asserted before the rows are indexed, so a wrong view ends the test
    // instead of reading past the end.
    ASSERT_EQ(view.kind, CallControlsKind::incoming);
    ASSERT_EQ(view.rows.size(), 1u);
    EXPECT_EQ(view.rows[0][0]->key, u"call.decline"_s);
    EXPECT_EQ(view.rows[0][1]->key, u"call-accept-btn"_s);
    EXPECT_EQ(view.rows[0][1]->label, u"Accept"_s);
    EXPECT_TRUE(view.rows[0][1]->big);
    // While the answer is under way the accept button stays in its place but no longer acts, so a
    // second tap does nothing.
    facts.answering = true;
    view = oneToOneControls(facts);
    EXPECT_EQ(view.rows[0][1]->label, u"Answering…"_s);
    EXPECT_EQ(view.rows[0][1]->tone, CallControlTone::pending);
    EXPECT_FALSE(view.rows[0][1]->acts);

    // The three phases share one card, with the same keys in the same order. An empty place would
    // be listed as a dash, so a gap would fail the comparison too.
    for (const CallPhase phase : { CallPhase::outgoing, CallPhase::connecting, CallPhase::active }) {
        view = oneToOneControls(controlFactsOf(call, phase));
        ASSERT_EQ(view.kind, CallControlsKind::card);
        QStringList keys;
        for (const CallControlRow& row : view.rows)
            for (const std::optional<CallControl>& place : row)
                keys << (place ? place->key : u"-"_s);
        EXPECT_EQ(keys,
            QStringList({ u"call.mute"_s, u"call.camera"_s, u"call.audio"_s, u"call.record"_s, u"call.share"_s,
                u"call.end"_s, u"call.notes"_s, u"call.transcribe"_s, u"call.summarize"_s }));
    }
    facts = controlFactsOf(call, CallPhase::active);
    // The middle place of the third row is Transcribe. It must become empty while Notes and
    // Summarize keep their positions on either side.
    facts.transcribeOn = false;
    view = oneToOneControls(facts);
    EXPECT_TRUE(view.rows[2][0] && !view.rows[2][1] && view.rows[2][2]);
    EXPECT_EQ(oneToOneControls(controlFactsOf(call, CallPhase::ended)).kind, CallControlsKind::empty);

    // Camera in an audio call asks only while live, and stands still while asking.
    EXPECT_FALSE(oneToOneControls(controlFactsOf(call, CallPhase::connecting)).rows[0][1]->acts);
    facts = controlFactsOf(call, CallPhase::active);
    EXPECT_TRUE(oneToOneControls(facts).rows[0][1]->acts);
    // This flag is kept in the facts, whereas the pending recording request is kept in the
    // session.
    facts.videoAskPending = true;
    // Copies the control, because the view is a temporary that is gone after this statement.
    const CallControl asking = *oneToOneControls(facts).rows[0][1];
    EXPECT_EQ(asking.label, u"Asking…"_s);
    EXPECT_FALSE(asking.acts);
}

// Builds control rows in the shape that itemsIn reads: a list of lists in which a present control
// is a map and an empty place is a null value.
QVariantList rowsWith(std::initializer_list<std::initializer_list<bool>> rows)
{
    QVariantList out;
    for (const auto& row : rows) {
        QVariantList places;
        for (const bool present : row)
            places.append(present ? QVariant(QVariantMap { { u"key"_s, u"x"_s } }) : QVariant::fromValue(nullptr));
        // The explicit QVariant keeps the row nested. Appending one QVariantList to another
        // directly would add its elements and flatten the rows.
        out.append(QVariant(places));
    }
    return out;
}

// Checks both sides of each limit, so a change from less-than to less-or-equal would show up.
TEST(CallControlsLayout, sizes_follow_the_window)
{
    // Below 700 the buttons are 46, or 64 for a big one, and from 700 on they are 54 and 74.
    EXPECT_EQ(CallLayout::diameter(699), 46);
    EXPECT_EQ(CallLayout::diameter(699, true), 64);
    EXPECT_EQ(CallLayout::diameter(700), 54);
    EXPECT_EQ(CallLayout::diameter(700, true), 74);

    // Counts the places that are filled, not all places: 3 + 2 + 0 = 5, with the empty third row
    // adding nothing.
    EXPECT_EQ(
        CallLayout::itemsIn(rowsWith({ { true, true, true }, { true, false, true }, { false, false, false } })), 5);
    // The limit grows with the number of items: 550 for 6 and 802 for 9, which is 252 more for
    // three items, or 84 each. With no items the answer is false at any width.
    EXPECT_FALSE(CallLayout::fitsOneRow(6, 549));
    EXPECT_TRUE(CallLayout::fitsOneRow(6, 550));
    EXPECT_FALSE(CallLayout::fitsOneRow(9, 801));
    EXPECT_TRUE(CallLayout::fitsOneRow(9, 802));
    EXPECT_FALSE(CallLayout::fitsOneRow(0, 2000));

    // The arguments are width, height, rows and items. At 801 the 9 items do not fit one row, so
    // three rows count: 3 * (54 + 20) + 52 + 16 = 290. At 802 they fit, and the result drops to 54
    // + 20 + 52 = 126.
    EXPECT_EQ(CallLayout::reserve(801, 700, 3, 9), 290);
    EXPECT_EQ(CallLayout::reserve(802, 700, 3, 9), 126);
    // A height of 699 instead of 700 switches to the smaller buttons, which gives 3 * 66 + 68 =
    // 266.
    EXPECT_EQ(CallLayout::reserve(801, 699, 3, 9), 3 * (46 + 20) + 52 + 16);
    EXPECT_EQ(CallLayout::reserve(2000, 900, 0, 0), 0);

    // At 700 the box is 28 % of the given size, 196. The same share would give 140 for 500 and 280
    // for 1000, where the expected results are 150 and 230.
    EXPECT_EQ(CallLayout::avatarBox(500), 150);
    EXPECT_EQ(CallLayout::avatarBox(700), 196);
    EXPECT_EQ(CallLayout::avatarBox(1000), 230);
}

// A frame reported at 90 or 270 has its sides swapped, so 1920 by 1080 counts as 1080 by 1920. If
// either side is 0 there is no size yet, and nothing turns.
TEST(ScreenShareGeometry, sizes_and_turns_by_the_reported_frame)
{
    struct Row {
        const char* name;
        int width, height, rotation;
        std::optional<QSizeF> size;
        bool turns;
    };
    const Row rows[] = {
        { "wide at 0", 1920, 1080, 0, QSizeF(1920, 1080), true },
        { "wide reported at 90", 1920, 1080, 90, QSizeF(1080, 1920), false },
        { "wide reported at 270", 1920, 1080, 270, QSizeF(1080, 1920), false },
        { "wide at 180", 1920, 1080, 180, QSizeF(1920, 1080), true },
        { "square", 1000, 1000, 0, QSizeF(1000, 1000), false },
        { "before the first frame", 0, 1080, 0, std::nullopt, false },
        { "no height", 1920, 0, 0, std::nullopt, false },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(ScreenShareRules::contentSize(row.width, row.height, row.rotation), row.size);
        // The turn is decided after the swap: content wider than tall turns, while upright or
        // square content does not. With the last argument false, even the wide rows stay as they
        // are.
        EXPECT_EQ(ScreenShareRules::turns(row.width, row.height, row.rotation, true), row.turns);
        EXPECT_FALSE(ScreenShareRules::turns(row.width, row.height, row.rotation, false));
    }
}

} // namespace
} // namespace velkani
