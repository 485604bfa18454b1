// The group call screen's control rows as the engine's state makes them:
// every button's label, icon meaning and tone, the record button's cases in
// their order, and the rows' shape with and without a recorder and tools.

#include "app/calls/group_call_slots.h"
#include "tests/calls/support/group_engine_fixture.h"

using namespace Qt::StringLiterals;

namespace velkani::test {
namespace {

// Checks how the state of a group call becomes its control rows: the look of each button, the
// slots that stay empty and the action a tap runs. Tables of hand-made GroupSlotState values go
// through groupCallSlots or groupRecordSlot, and expectLook compares each result with a Look. The
// last test hands over a live engine instead and changes it between calls. A slot is found by row
// and position and is optional, so a missing button is a different result from a locked one.
struct Look {
    CallControlIcon icon;
    QString label;
    CallControlTone tone;
};

void expectLook(const std::optional<CallControlSpec>& spec, const Look& look)
{
    // An empty slot must stop here, before the dereferences below. Taking an optional also lets
    // groupRecordSlot's plain spec be passed in.
    ASSERT_TRUE(spec);
    EXPECT_EQ(spec->label, look.label);
    // The label goes into the message to show which button was wrong, as the icon alone prints
    // poorly.
    EXPECT_EQ(spec->icon, look.icon) << spec->label.toStdString();
    EXPECT_EQ(spec->tone, look.tone) << spec->toString().toStdString();
}

// Stands in for the check of which tools are switched on, and says yes to each name.
bool allTools(const QString&)
{
    return true;
}

TEST(GroupCallSlots, every_button_reads_its_label_icon_and_tone_from_the_state)
{
    using I = CallControlIcon;
    using T = CallControlTone;
    struct Row {
        const char* name;
        GroupSlotState state;
        // Position in the result: row first, then the slot within it.
        int row;
        int slot;
        Look look;
    };
    // The default state, from which each case below differs only in the fields it sets.
    const GroupSlotState plain;
    // Works on a copy, so a change made for one case does not leak into the next. The parameter is
    // auto because each case passes a lambda of its own type.
    const auto with = [&plain](auto change) {
        GroupSlotState state = plain;
        change(state);
        return state;
    };
    // Covers each position except row 1, slot 0, the record button, whose cases depend on their
    // order and have the next test to themselves.
    const Row rows[] = {
        { "mute", plain, 0, 0, { I::mic, u"Mute"_s, T::plain } },
        { "unmute", with([](auto& s) { s.muted = true; }), 0, 0, { I::micOff, u"Unmute"_s, T::on } },
        { "video_off", plain, 0, 1, { I::videocamOff, u"Video off"_s, T::plain } },
        { "camera", with([](auto& s) { s.cameraOn = true; }), 0, 1, { I::videocam, u"Camera"_s, T::on } },
        { "camera_starting_from_off", with([](auto& s) { s.cameraStarting = true; }), 0, 1,
            { I::videocamOff, u"Starting…"_s, T::pending } },
        { "camera_starting_from_on", with([](auto& s) {
             // While the camera is starting, the icon still follows cameraOn and only the label
             // and tone say that it is pending. From off the same label comes with videocamOff.
             s.cameraStarting = true;
             s.cameraOn = true;
         }),
            0, 1, { I::videocam, u"Starting…"_s, T::pending } },
        { "audio_earpiece", plain, 0, 2, { I::volumeDown, u"Audio"_s, T::plain } },
        { "audio_speaker", with([](auto& s) { s.audioRoute = AudioRoute::speaker; }), 0, 2,
            { I::volumeUp, u"Audio"_s, T::on } },
        { "audio_headset", with([](auto& s) { s.audioRoute = AudioRoute::headset; }), 0, 2,
            { I::headsetMic, u"Audio"_s, T::on } },
        { "share", plain, 1, 1, { I::screenShare, u"Share"_s, T::plain } },
        { "share_starting", with([](auto& s) { s.screenSharing = true; }), 1, 1,
            { I::stopScreenShare, u"Starting…"_s, T::pending } },
        { "stop_share", with([](auto& s) {
             // Both flags are needed: screenSharing alone is still "Starting…", and screenLive
             // turns it into "Stop share".
             s.screenSharing = true;
             s.screenLive = true;
         }),
            1, 1, { I::stopScreenShare, u"Stop share"_s, T::on } },
        { "end", plain, 1, 2, { I::callEnd, u"End"_s, T::danger } },
        { "notes", plain, 2, 0, { I::stickyNote, u"Notes"_s, T::plain } },
        { "transcribe", plain, 2, 1, { I::subtitles, u"Transcribe"_s, T::plain } },
        { "text_on", with([](auto& s) { s.autoTranscribe = true; }), 2, 1, { I::subtitles, u"Text ✓"_s, T::on } },
        { "summarize", plain, 2, 2, { I::summarize, u"Summarize"_s, T::plain } },
        { "summary_on", with([](auto& s) { s.autoSummarize = true; }), 2, 2, { I::summarize, u"Summary ✓"_s, T::on } },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Empty actions will do, as nothing is tapped here.
        const GroupSlotRows slots = groupCallSlots(row.state, {}, true, allTools);
        expectLook(slots[row.row][row.slot], row.look);
    }
}

TEST(GroupCallSlots, the_record_button_takes_the_first_case_that_matches)
{
    using I = CallControlIcon;
    using T = CallControlTone;
    struct Row {
        const char* name;
        GroupSlotState state;
        Look look;
    };
    // Six flags by position, in the order of the parameters. The row "theirs", for instance, sets
    // only heldByOther and available.
    const auto state = [](bool recording, bool asking, bool heldByOther, bool paused, bool blocked, bool available) {
        GroupSlotState s;
        s.recording = recording;
        s.consentRoundOpen = asking;
        s.recordingHeldByOther = heldByOther;
        s.recordingPaused = paused;
        s.recordingBlocked = blocked;
        s.recordingAvailable = available;
        return s;
    };
    // Flags of later cases are left on where they could compete, to prove the order. The first row
    // has all six set and still reads "Stop rec"; "my_series_paused" is blocked and has no
    // recorder, yet offers "Resume".
    const Row rows[] = {
        { "i_record", state(true, true, true, true, true, true), { I::stopSquare, u"Stop rec"_s, T::danger } },
        { "asking", state(false, true, true, true, true, true), { I::recordDot, u"Asking…"_s, T::pending } },
        { "paused_by_another", state(false, false, true, true, true, true), { I::padlock, u"Paused"_s, T::locked } },
        { "theirs", state(false, false, true, false, false, true), { I::padlock, u"Theirs"_s, T::locked } },
        { "my_series_paused", state(false, false, false, true, true, false), { I::playCircle, u"Resume"_s, T::on } },
        { "record", state(false, false, false, false, false, true), { I::recordDot, u"Record"_s, T::plain } },
        { "blocked", state(false, false, false, false, true, true), { I::padlock, u"Blocked"_s, T::locked } },
        { "no_recorder", state(false, false, false, false, false, false), { I::padlock, u"Record"_s, T::locked } },
    };
    int taps = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Called directly rather than through the rows, so this test depends on the state alone
        // and not on the flag that leaves the recorder out.
        const CallControlSpec spec = groupRecordSlot(row.state, [&taps] { ++taps; });
        expectLook(spec, row.look);
        // Tapped for the locked looks too: being locked changes how the button looks, and the
        // action still runs.
        spec.onTap();
    }
    // Eight rows, eight taps. The cast avoids comparing a signed number with an unsigned one.
    EXPECT_EQ(taps, int(std::size(rows)));
}

TEST(GroupCallSlots, rows_leave_out_the_recorder_without_one_and_the_tools_that_are_off)
{
    // The third argument leaves the recorder out, and the predicate switches every tool off.
    const GroupSlotRows bare = groupCallSlots(GroupSlotState {}, {}, false, [](const QString&) { return false; });
    // The record slot is left empty and its neighbours keep their places; Share and End do not
    // move up.
    EXPECT_FALSE(bare[1][0]);
    EXPECT_TRUE(bare[1][1] && bare[1][2]);
    for (const std::optional<CallControlSpec>& tool : bare[2])
        EXPECT_FALSE(tool);
    for (const std::optional<CallControlSpec>& button : bare[0])
        EXPECT_TRUE(button);

    // The predicate is asked by tool name, so one tool can be on while the other two stay empty in
    // their own slots.
    const GroupSlotRows notesOnly
        = groupCallSlots(GroupSlotState {}, {}, true, [](const QString& tool) { return tool == u"notes"_s; });
    ASSERT_TRUE(notesOnly[1][0]);
    // The label is "Record" whether the button is plain or locked, so this shows only that the
    // button is there.
    EXPECT_EQ(notesOnly[1][0]->label, u"Record"_s);
    EXPECT_TRUE(notesOnly[2][0]);
    EXPECT_FALSE(notesOnly[2][1] || notesOnly[2][2]);
    EXPECT_EQ(notesOnly[1][2]->toString(), u"CallControlSpec(End · danger)"_s);
}

TEST(GroupCallSlots, each_button_runs_its_own_action)
{
    QStringList tapped;
    // Makes an action that notes its name when run. Holding the bare pointer is fine because
    // string literals live as long as the program.
    const auto tap
        = [&tapped](const char* name) { return [&tapped, name] { tapped.append(QString::fromLatin1(name)); }; };
    // Filled by position, so the order must match the fields of the struct. A swap would show up
    // below as a name in the wrong place.
    const GroupCallSlotActions actions { tap("mute"), tap("camera"), tap("audio"), tap("record"), tap("share"),
        tap("end"), tap("notes"), tap("transcribe"), tap("summarize") };
    for (const GroupSlotRow& row : groupCallSlots(GroupSlotState {}, actions, true, allTools)) {
        // No check for an empty slot is needed: with the recorder and each tool on, the nine slots
        // are filled.
        for (const std::optional<CallControlSpec>& button : row)
            button->onTap();
    }
    // The loop taps row by row, so the list reads as the screen does, with record opening the
    // second row.
    EXPECT_EQ(tapped,
        (QStringList { u"mute"_s, u"camera"_s, u"audio"_s, u"record"_s, u"share"_s, u"end"_s, u"notes"_s,
            u"transcribe"_s, u"summarize"_s }));
}

using GroupCallSlotsOfEngine = GroupEngineTest;

TEST_F(GroupCallSlotsOfEngine, the_rows_follow_the_engine_its_recorder_and_my_recording_setting)
{
    ASSERT_TRUE(await(engine().start(kGid, false)));
    // The join carries the cid of the running call and a jn made for the fixture clock's present
    // time.
    from(u"m1"_s, signal("join", { { "jn", nonceAt(clock.nowMs()) } }, *engine().cid()));
    // No recordingAvailable has been set yet, so the button is there but locked.
    EXPECT_EQ(groupRecordSlot(engine(), {}).toString(), u"CallControlSpec(Record · locked)"_s);
    engine().recordingAvailable = [] { return true; };
    EXPECT_EQ(groupRecordSlot(engine(), {}).toString(), u"CallControlSpec(Record · plain)"_s);
    // A recorder is still available, but my own setting against recording wins. The three looks
    // differ without any event in between, so the callbacks are asked each time the button is
    // made.
    engine().blocksRecording = [] { return true; };
    EXPECT_EQ(groupRecordSlot(engine(), {}).toString(), u"CallControlSpec(Blocked · locked)"_s);

    engine().toggleMute();
    EXPECT_EQ(await(engine().setCamera(true)), std::nullopt);
    // The engine is passed where the other tests pass a GroupSlotState, so these checks also cover
    // the step from engine to state.
    const GroupSlotRows slots = groupCallSlots(engine(), {}, true, allTools);
    EXPECT_EQ(slots[0][0]->toString(), u"CallControlSpec(Unmute · on)"_s);
    EXPECT_EQ(slots[0][1]->toString(), u"CallControlSpec(Camera · on)"_s);
    // The camera took the call to the loudspeaker.
    EXPECT_EQ(slots[0][2]->icon, CallControlIcon::volumeUp);
}

} // namespace
} // namespace velkani::test
