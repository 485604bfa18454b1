// The one-to-one call screen over a real application state and its call
// engine with test media sources: an incoming offer as the relay hands it
// over, an outgoing call ringing out and ending, the controls' sizes and
// rows in windows of several sizes, the taps that refuse with a notice,
// the answer that runs once, the audio output sheet, the call note editor
// on the call layer's own stack, and the shared screen's badge.

#include "app/calls/call_engine.h"
#include "app/calls/call_ids.h"
#include "app/data/velkani_storage.h"
#include "app/diag/event_log.h"
#include "app/screens/calls/call_overlay.h"
#include "app/state/calls/calls_family.h"
#include "app/state/prefs/prefs_family.h"
#include "tests/screens/screen_fixture.h"
#include "tests/screens/screen_shots.h"
#include "tests/support/manual_clock.h"
#include "tests/support/wait.h"

#include <QTest>

using namespace velkani;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using velkani::test::drainEvents;

namespace {

// Runs the call screen against a real application state: each test loads a small QML window,
// brings the engine to a phase with offer or callOut, then finds items by object name and checks
// their text, size or presence. Taps go in through the window, and what they did is read back from
// the engine, the state, the event log or the stored notes. The engine changes phase on its own
// time, so the helpers first wait for the phase and then settle the window before anything is
// looked up. Two tests, for the controls card and the shared screen, set properties on a component
// directly and place no call.
constexpr char kHost[] = R"(
    import QtQuick
    import Velkani.Screens
    Window {
        width: 420; height: 760
        CallHost { objectName: "host"; anchors.fill: parent }
    })";

constexpr char kPill[] = R"(
    import QtQuick
    import Velkani.Screens
    Window {
        width: 420; height: 120
        CallPill { objectName: "pill-layer" }
    })";

// The blanks and the line break in the first row are there on purpose: text made only of white
// space must count as no text. The blanks around "Plan" show that a real title is trimmed before
// it is drawn.
constexpr char kNoteRows[] = R"(
    import QtQuick
    import Velkani.Screens
    Window {
        width: 420; height: 300
        Column {
            width: parent.width
            CallNoteRow { objectName: "empty"; title: "  "; body: " \n " }
            CallNoteRow { objectName: "full"; title: " Plan "; body: "Bring the maps" }
        }
    })";

// The window is itself wide, so the quarter turn the test expects comes from the frame's shape and
// turnWide, not from a lack of width. The TapHandler lies on the window and counts the taps that
// the view lets through.
constexpr char kShare[] = R"(
    import QtQuick
    import Velkani.Screens
    Window {
        width: 640; height: 360
        property int taps: 0
        TapHandler { onTapped: taps++ }
        ScreenShareView {
            objectName: "share"; anchors.fill: parent; badge: true
            frameWidth: 1920; frameHeight: 1080; frameRotation: 0; turnWide: true
        }
    })";

// The card's width is set through cardWidth, apart from the window's, and 900 px leaves room for
// the widest card the test asks for.
constexpr char kCard[] = R"(
    import QtQuick
    import Velkani.Screens
    Window {
        width: 900; height: 760
        CallControlsCard { objectName: "card"; anchors.bottom: parent.bottom }
    })";

// picked starts at -1, which is no row's index, so a choice of row 0 could be told from no choice
// at all.
constexpr char kAudioSheet[] = R"(
    import QtQuick
    import QtQuick.Controls.Basic
    import Velkani.Screens
    Window {
        width: 420; height: 760
        property var stack: host
        property int picked: -1
        function open(props) { host.push(sheet, props) }
        StackView { id: host; anchors.fill: parent; initialItem: Item {} }
        Component { id: sheet; CallAudioRouteSheet { onChosen: index => picked = index } }
    })";

// The account that offers come from and calls go to. It has a name on screen only after addBo has
// put a contact with this same id into the state.
const QString kPeer = u"acct-bo"_s;

// The engine belongs to the state that the base fixture holds, while the call notes and the
// environment variables are shared by the whole process. The constructor and destructor therefore
// clear the notes on both sides of a test, and the variables are set again each time before a test
// first uses the engine.
class CallScreenTest : public test::ScreenTest {
protected:
    CallScreenTest()
    {
        qputenv("VELKANI_MEDIA_SOURCES", "test");
        qputenv("VELKANI_CALL_FALLBACK_STUN", "");
        // No sound server: the engine finds no outputs to offer.
        qputenv("PULSE_SERVER", QFile::encodeName(m_home.filePath(u"no-sound-server"_s)));
        VelkaniStorage::instance().callNotes.clear();
    }
    ~CallScreenTest() override
    {
        // This destructor runs before the base fixture is taken down, so the state is still there
        // while the engine shuts down and the events it left behind are handled. The notes are
        // cleared last, so that nothing written during that work reaches the next test.
        engine().shutdown();
        drainEvents();
        VelkaniStorage::instance().callNotes.clear();
    }
    CallEngine& engine() { return state().callEngine(); }
    // Ties kPeer to the name Bo. Without this a call with kPeer would be shown like one from a
    // stranger, as "Velkani call".
    void addBo() { addChat(Conversation(Contact(u"c-bo"_s, u"Bo"_s, QString(), false, kPeer), {})); }
    // An offer from `from` as the relay delivered it now.
    void offer(const QString& from, Json more = Json::object())
    {
        // Each offer gets a new call id, so a second offer in one test is another call and not a
        // repeat of the first. The relay time is taken from the clock in use, which keeps it right
        // under a manual clock too.
        Json signal { { "op", "call" }, { "kind", "offer" }, { "callId", newCallId().toStdString() },
            { "sdp", { { "type", "offer" }, { "sdp", "v=0" } } }, { "_relayAt", Clock::instance().nowMs() } };
        // Extra fields go in after the defaults, so a field of the same name replaces the default.
        // For example, { show: false, video: true } adds two fields and leaves the rest of the
        // offer as it was.
        for (const auto& [key, value] : more.items())
            signal[key] = value;
        // The signal goes in through the calls family and not straight to the engine, so the
        // state's own handling of a received control is part of what is tested.
        state().calls().dispatchCallCtl(from, std::move(signal));
        VELKANI_WAIT_EQ(engine().phase(), CallPhase::incoming);
        settle();
    }
    // Places a voice call and returns once it is ringing out. The engine must be idle before: the
    // result of startCall is not looked at, and the outgoing phase is the only sign that the call
    // was placed.
    void callOut()
    {
        auto calling = engine().startCall(kPeer, false);
        Q_UNUSED(calling);
        VELKANI_WAIT_EQ(engine().phase(), CallPhase::outgoing);
        settle();
    }
    // Gives a null string when no such item is visible, so a missing item fails a comparison with
    // its expected text instead of crashing the test.
    QString english(const char* name) const
    {
        QQuickItem* item = visibleNamed(QString::fromUtf8(name));
        return item ? item->property("english").toString() : QString();
    }
    // Finds the round part inside a named button, since the sizes under test are those of the
    // circle and not of the whole button with its label. It is null when the button is not
    // visible, so callers that read the width at once need the button on screen.
    QQuickItem* circleOf(const char* name) const
    {
        QQuickItem* button = visibleNamed(QString::fromUtf8(name));
        return button ? button->findChild<QQuickItem*>(u"circle"_s) : nullptr;
    }
    QString labelOf(const char* name) const
    {
        QQuickItem* button = visibleNamed(QString::fromUtf8(name));
        return button ? button->property("label").toString() : QString();
    }
    void resizeTo(int width, int height)
    {
        // A resize is only a request to the window system. Both sides are waited for, so that no
        // layout is measured at the old size.
        m_window->resize(width, height);
        VELKANI_WAIT_TRUE(m_window->height() == height && m_window->width() == width);
        settle();
    }
};

TEST_F(CallScreenTest, an_incoming_call_names_the_caller_or_hides_them_and_declining_leaves_at_once)
{
    addBo();
    load(kHost);
    EXPECT_FALSE(visibleNamed(u"call.overlay"_s)) << "no call: the screen draws nothing";

    offer(kPeer);
    EXPECT_EQ(english("call.title"), u":Bo"_s);
    EXPECT_EQ(english("call.status"), u"Incoming call"_s);
    EXPECT_TRUE(visibleNamed(u"call.avatar"_s));
    EXPECT_TRUE(visibleNamed(u"call.pulse"_s));
    EXPECT_FALSE(visibleNamed(u"call.identity-hidden"_s));
    EXPECT_FALSE(visibleNamed(u"call.minimise"_s));
    EXPECT_EQ(visibleNamed(u"call-secure-badge"_s)->property("text").toString(), u"End-to-end encrypted call"_s);
    EXPECT_EQ(labelOf("call-accept-btn"), u"Accept"_s);
    test::saveScreenShots(m_window.get(), u"call-incoming"_s);

    tapShown("call.decline");
    // Declining goes straight to idle, where hanging up an outgoing call passes through the ended
    // phase first. The wait also matters for the next offer: offer waits for the incoming phase,
    // and a call still incoming would satisfy that at once.
    VELKANI_WAIT_EQ(engine().phase(), CallPhase::idle);
    settle();
    EXPECT_FALSE(visibleNamed(u"call.overlay"_s)) << "a declined call shows no end text";

    // The caller is the same known contact as before, so this shows that show set to false wins
    // over the name the state has for the account.
    Json hiddenVideo = Json::object();
    hiddenVideo["show"] = false;
    hiddenVideo["video"] = true;
    offer(kPeer, hiddenVideo);
    EXPECT_EQ(english("call.title"), u"Velkani call"_s);
    EXPECT_EQ(english("call.status"), u"Incoming video call"_s);
    EXPECT_TRUE(visibleNamed(u"call.identity-hidden"_s));
    EXPECT_TRUE(visibleNamed(u"call.avatar-hidden"_s));
    EXPECT_FALSE(visibleNamed(u"call.avatar"_s));
    test::saveScreenShots(m_window.get(), u"call-incoming-hidden"_s);
    tapShown("call.decline");
    VELKANI_WAIT_EQ(engine().phase(), CallPhase::idle);

    // Here nothing asks for hiding. An account without a contact ends up with the same general
    // title and hidden avatar.
    offer(u"acct-stranger"_s);
    EXPECT_EQ(english("call.title"), u"Velkani call"_s);
    EXPECT_TRUE(visibleNamed(u"call.avatar-hidden"_s));
}

TEST_F(CallScreenTest, two_quick_accept_taps_answer_once_and_read_answering)
{
    addBo();
    load(kHost);
    offer(kPeer);
    QQuickItem* button = circleOf("call-accept-btn");
    ASSERT_NE(button, nullptr);
    // The spot is worked out once, before the first tap, so that the second click lands in the
    // same place whatever the button has turned into by then.
    const QPoint accept = button->mapToScene(QPointF(button->width() / 2, button->height() / 2)).toPoint();
    // Counts the accept entries in the event log. The log outlives a single test and may already
    // hold some, so the test compares the count with the one taken before the taps: 2 before and 3
    // after means one answer.
    const auto answers = [] {
        const auto events = EventLog::instance().events();
        return std::count_if(events.begin(), events.end(),
            [](const DiagEvent& e) { return e.cat == u"call"_s && e.action == u"accept"_s; });
    };
    const qsizetype before = answers();
    QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, accept);
    // The answer may already have moved the call on to connecting.
    if (engine().phase() == CallPhase::incoming) {
        EXPECT_EQ(labelOf("call-accept-btn"), u"Answering…"_s);
    }
    QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, accept);
    // Gives a wrongly started second answer the time to reach the log before the entries are
    // counted.
    settle();
    drainEvents();
    EXPECT_EQ(answers() - before, 1) << "the second tap answers nothing";
}

TEST_F(CallScreenTest, ringing_out_then_ending_shows_call_ended_for_its_time_then_nothing)
{
    // Made before the call is placed, so that the timer for the end text runs on this clock and
    // moves only when the test advances it.
    test::ManualClock clock;
    addBo();
    load(kHost);
    callOut();
    EXPECT_EQ(english("call.title"), u":Bo"_s);
    EXPECT_EQ(english("call.status"), u"Ringing"_s);
    EXPECT_TRUE(visibleNamed(u"call.minimise"_s));
    EXPECT_TRUE(visibleNamed(u"call.controls-card"_s));
    test::saveScreenShots(m_window.get(), u"call-ringing"_s);

    tapShown("call.end");
    VELKANI_WAIT_EQ(engine().phase(), CallPhase::ended);
    settle();
    EXPECT_EQ(english("call.status"), u"Call ended"_s);
    EXPECT_FALSE(visibleNamed(u"call.minimise"_s));
    EXPECT_FALSE(visibleNamed(u"call.controls-card"_s));
    test::saveScreenShots(m_window.get(), u"call-ended"_s);
    // The two steps enclose the time the end text stays: at 2.1 s the call must still be ended,
    // and at 2.3 s in all it must go idle. Events are drained before the first check so that a
    // timer firing too early would show.
    clock.advance(2'100ms);
    drainEvents();
    EXPECT_EQ(engine().phase(), CallPhase::ended);
    clock.advance(200ms);
    VELKANI_WAIT_EQ(engine().phase(), CallPhase::idle);
    settle();
    EXPECT_FALSE(visibleNamed(u"call.overlay"_s));
}

TEST_F(CallScreenTest, calm_mode_stills_the_dots_but_the_rings_still_move_while_ringing)
{
    addBo();
    load(kHost);
    callOut();
    auto* overlay = m_window->findChild<CallOverlayController*>();
    ASSERT_NE(overlay, nullptr);
    // Both flags are read before calm mode is set, so the later change of dotsStill can only be
    // put down to that setting.
    EXPECT_TRUE(overlay->animating());
    EXPECT_FALSE(overlay->dotsStill());
    state().prefs().setCalmMode(true);
    VELKANI_WAIT_TRUE(overlay->dotsStill());
    EXPECT_TRUE(overlay->animating()) << "ringing pulses even in calm mode";
    EXPECT_FALSE(overlay->breathing());
}

TEST_F(CallScreenTest, the_avatar_and_the_buttons_follow_the_window_and_the_card_takes_one_row_when_wide)
{
    addBo();
    load(kHost);
    offer(kPeer);
    // The expected heights fit 28 % of the window's height held between 150 and 230: 700 px gives
    // 196, while 500 px would give 140 and is raised to 150, and 1000 px would give 280 and is cut
    // to 230.
    const struct {
        int height;
        int box;
    } boxes[] = { { 500, 150 }, { 700, 196 }, { 1000, 230 } };
    for (const auto& row : boxes) {
        SCOPED_TRACE(row.height);
        resizeTo(420, row.height);
        EXPECT_EQ(visibleNamed(u"call.avatar-box"_s)->height(), row.box);
    }
    // 699 and 700 are the two sides of the height at which the buttons grow, so a limit that is
    // off by one pixel fails here.
    resizeTo(420, 699);
    EXPECT_EQ(circleOf("call-accept-btn")->width(), 64);
    EXPECT_EQ(circleOf("call.decline")->width(), 46);
    resizeTo(420, 700);
    EXPECT_EQ(circleOf("call-accept-btn")->width(), 74);
    EXPECT_EQ(circleOf("call.decline")->width(), 54);
    tapShown("call.decline");
    VELKANI_WAIT_EQ(engine().phase(), CallPhase::idle);

    // Nine controls ringing out: rows below 802 px, one row from there.
    callOut();
    // The limit agrees with the other card test: 84 px for each control and 46 px over, so nine
    // controls need 9 × 84 + 46 = 802 px.
    resizeTo(801, 760);
    EXPECT_FALSE(visibleNamed(u"call-controls-one-row"_s));
    // Row names count from 0, so this is the third row, which nine controls fill.
    EXPECT_TRUE(visibleNamed(u"call.controls-row-2"_s));
    resizeTo(802, 760);
    EXPECT_TRUE(visibleNamed(u"call-controls-one-row"_s));
    EXPECT_EQ(circleOf("call.mute")->width(), 54);
    test::saveScreenShots(m_window.get(), u"call-controls-one-row"_s);

    // Collapsing keeps one button, which brings the card back.
    tapShown("call.controls-collapse");
    settle();
    EXPECT_FALSE(visibleNamed(u"call.controls-card"_s));
    tapShown("call.controls-expand");
    settle();
    EXPECT_TRUE(visibleNamed(u"call.controls-card"_s));
}

TEST_F(CallScreenTest, an_empty_third_row_is_left_out_and_six_controls_fit_one_row_from_550)
{
    load(kCard);
    QQuickItem* card = find("card");
    // Makes one control as the card expects it. The key also becomes the item's object name, which
    // is how the test finds "f" later.
    const auto place = [](const char* key) {
        return QVariant(QVariantMap { { u"key"_s, QString::fromUtf8(key) }, { u"icon"_s, u"mic"_s },
            { u"label"_s, QString::fromUtf8(key) }, { u"tone"_s, u"plain"_s }, { u"big"_s, false },
            { u"acts"_s, true } });
    };
    // Stands for an empty place in a row. It is not counted as a control: the rows below hold a,
    // b, c, d and f, which makes five.
    const QVariant none = QVariant::fromValue(nullptr);
    card->setProperty("rows",
        QVariantList { QVariant(QVariantList { place("a"), place("b"), place("c") }),
            QVariant(QVariantList { place("d"), none, place("f") }), QVariant(QVariantList { none, none, none }) });
    card->setProperty("cardWidth", 465);
    settle();
    EXPECT_TRUE(visibleNamed(u"call.controls-row-1"_s));
    EXPECT_FALSE(visibleNamed(u"call.controls-row-2"_s)) << "the empty third row is left out";
    EXPECT_FALSE(visibleNamed(u"call-controls-one-row"_s)) << "five controls need 466 px";
    // With 84 px a control and 46 px over, five controls need 466 px and six need 550. The old
    // rows would fit into 549 px, so the width and the new rows are both set before the window
    // settles.
    card->setProperty("cardWidth", 549);
    card->setProperty("rows",
        QVariantList { QVariant(QVariantList { place("a"), place("b"), place("c") }),
            QVariant(QVariantList { place("d"), place("e"), place("f") }),
            QVariant(QVariantList { none, none, none }) });
    settle();
    EXPECT_FALSE(visibleNamed(u"call-controls-one-row"_s));
    card->setProperty("cardWidth", 550);
    settle();
    QQuickItem* row = visibleNamed(u"call-controls-one-row"_s);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(visibleNamed(u"call.controls-card"_s)->width(), 550);
    // The last control of the second row is now in the single row, so joining the rows dropped
    // none at the end.
    EXPECT_TRUE(visibleNamed(u"f"_s));
}

TEST_F(CallScreenTest, taps_that_cannot_act_yet_say_why)
{
    addBo();
    load(kHost);
    callOut();
    tapShown("call.share");
    VELKANI_WAIT_EQ(noticeText(), u"Screen share works once the call is connected."_s);
    EXPECT_FALSE(engine().session()->sharingScreen);
    tapShown("call.record");
    VELKANI_WAIT_EQ(noticeText(), u"Call recording isn't available on this device."_s);
    tapShown("call.transcribe");
    VELKANI_WAIT_EQ(noticeText(), u"Call recording isn't available on this device."_s);
    // A refused tap must leave both the wish and the label as they were, or the screen would
    // promise a transcript of a call that cannot be recorded.
    EXPECT_FALSE(engine().session()->autoTranscribe);
    EXPECT_EQ(labelOf("call.transcribe"), u"Transcribe"_s);
    tapShown("call.audio");
    VELKANI_WAIT_EQ(noticeText(), u"No other sound output was found."_s);
    EXPECT_EQ(labelOf("call.camera"), u"Camera"_s);
    tapShown("call.camera");
    settle();
    // The window has settled by now, so a request started by the tap would already be pending.
    EXPECT_FALSE(engine().videoAskPending()) << "no video request before the call is live";
}

TEST_F(CallScreenTest, notes_open_above_the_call_and_keep_the_note_of_this_call)
{
    addBo();
    load(kHost);
    callOut();
    QQuickItem* host = visibleNamed(u"host"_s);
    tapShown("call.notes");
    // The depth counts the pages on the call layer's stack: 1 is the call alone, 2 is the call
    // with the editor above it.
    VELKANI_WAIT_EQ(host->property("depth").toInt(), 2);
    settle();
    auto* title = qobject_cast<QQuickItem*>(visibleNamed(u"call.note-title"_s));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->property("text").toString(), u":Bo"_s);
    EXPECT_EQ(english("call.sheet-title"), u"New call note"_s);
    test::saveScreenShots(m_window.get(), u"call-note-editor"_s);
    // A 61st character cannot be typed; blanks and breaks of the body stay.
    title->setProperty("text", QString());
    title->forceActiveFocus();
    for (int i = 0; i < 61; ++i)
        QTest::keyClick(m_window.get(), Qt::Key_X);
    EXPECT_EQ(title->property("text").toString().size(), 60);
    // A title of blanks only is saved as "Call note", while the blanks at the ends of the body and
    // its empty line must come back unchanged.
    title->setProperty("text", u"   "_s);
    visibleNamed(u"call.note-body"_s)->setProperty("text", u"  first\n\nsecond  "_s);
    tapShown("call.note-save");
    VELKANI_WAIT_EQ(host->property("depth").toInt(), 1);

    const CallNotes& notes = state().calls().screen().notes();
    // The note is looked up by the id of the call that is still ringing, which is also what lets a
    // second tap on Notes find it instead of starting a new one.
    const std::optional<QString> saved = notes.noteForCall(engine().session()->callId);
    ASSERT_TRUE(saved);
    const Json note = *notes.note(*saved);
    EXPECT_EQ(note["title"], "Call note");
    EXPECT_EQ(note["body"], "  first\n\nsecond  ");
    EXPECT_EQ(note["call"], engine().session()->callId.toStdString());

    // Notes again opens that note, with Delete, which asks first.
    tapShown("call.notes");
    VELKANI_WAIT_EQ(host->property("depth").toInt(), 2);
    settle();
    EXPECT_EQ(english("call.sheet-title"), u"Edit call note"_s);
    EXPECT_EQ(visibleNamed(u"call.note-title"_s)->property("text").toString(), u"Call note"_s);
    tapShown("call.note-delete");
    // The question is searched for as a plain object under the window, so the lookup does not
    // depend on its being an item in the visible tree. The test stops at the question and leaves
    // the note in place; the destructor clears it.
    VELKANI_WAIT_TRUE(m_window->findChild<QObject*>(u"call.note-delete-confirm"_s) != nullptr);
    QObject* confirm = m_window->findChild<QObject*>(u"call.note-delete-confirm"_s);
    EXPECT_EQ(confirm->property("title").toString(), u"Delete note?"_s);
}

TEST_F(CallScreenTest, minimising_is_kept_by_the_state_and_the_pill_names_the_call_and_brings_it_back)
{
    addBo();
    load(kHost);
    callOut();
    tapShown("call.minimise");
    VELKANI_WAIT_TRUE(state().values().callMinimized);

    // Only the window changes here. The call lives in the state's engine and goes on ringing,
    // which is why the pill has something to show.
    load(kPill);
    settle();
    EXPECT_EQ(english("call.pill-label"), u":Bo · connecting…"_s) << "no call clock yet";
    EXPECT_TRUE(visibleNamed(u"call.pill-return"_s));
    test::saveScreenShots(m_window.get(), u"call-pill"_s);
    tapShown("call.pill-return");
    VELKANI_WAIT_TRUE(!state().values().callMinimized);
    bool restored = false;
    // The way back must also leave its trace in the log. An event need not carry data, so that is
    // checked before its "e" field is read.
    for (const DiagEvent& event : EventLog::instance().events())
        restored |= event.action == u"surface"_s && event.data && (*event.data)["e"] == "restore";
    EXPECT_TRUE(restored);
    engine().hangUp();
    // This test runs on the real clock, and the ended phase lasts a little over two seconds, so
    // the wait is given five.
    VELKANI_WAIT_TRUE_FOR(engine().phase() == CallPhase::idle, 5'000);

    // A peer no conversation knows.
    auto calling = engine().startCall(u"acct-stranger"_s, true);
    Q_UNUSED(calling);
    VELKANI_WAIT_EQ(english("call.pill-label"), u"Velkani call · connecting…"_s);
}

TEST_F(CallScreenTest, a_note_row_names_a_blank_note_and_asks_for_text_when_it_has_none)
{
    load(kNoteRows);
    settle();
    // Both rows contain parts with the same names, so the search starts at the given row and not
    // at the window.
    const auto textIn = [this](const char* row, const char* part) {
        return shownNamed(find(row), QString::fromUtf8(part))->property("english").toString();
    };
    EXPECT_EQ(textIn("empty", "call.note-row-title"), u"Call note"_s);
    EXPECT_EQ(textIn("empty", "call.note-row-text"), u"No text yet — tap to add."_s);
    EXPECT_EQ(textIn("full", "call.note-row-title"), u"Plan"_s);
    EXPECT_EQ(textIn("full", "call.note-row-text"), u"Bring the maps"_s);
}

TEST_F(CallScreenTest, the_audio_sheet_marks_only_the_output_in_use)
{
    load(kAudioSheet);
    const QVariantList routes {
        QVariantMap { { u"label"_s, u"Speakers"_s }, { u"route"_s, u"speaker"_s }, { u"current"_s, false } },
        QVariantMap { { u"label"_s, u"USB headset"_s }, { u"route"_s, u"headset"_s }, { u"current"_s, false } },
    };
    pushSheet("open", { { u"routes"_s, routes } });
    EXPECT_EQ(english("call.sheet-title"), u"Audio output"_s);
    EXPECT_TRUE(visibleNamed(u"call.audio-route-1"_s));
    // No route is marked as current, and the sheet must not fall back to marking the first one.
    EXPECT_FALSE(visibleNamed(u"call.audio-route-check"_s)) << "no output chosen: no check mark";
    tapShown("call.audio-route-1");
    // Choosing an output also closes the sheet: the stack is back at its first page, and picked
    // holds the row's index counted from 0.
    VELKANI_WAIT_EQ(depth(), 1);
    EXPECT_EQ(m_window->property("picked").toInt(), 1);

    QVariantList chosen = routes;
    // toMap returns a copy, so the changed map has to be written back into the list before it is
    // pushed.
    QVariantMap second = chosen[1].toMap();
    second[u"current"_s] = true;
    chosen[1] = second;
    pushSheet("open", { { u"routes"_s, chosen } });
    QQuickItem* check = visibleNamed(u"call.audio-route-check"_s);
    ASSERT_NE(check, nullptr);
    test::saveScreenShots(m_window.get(), u"call-audio-sheet"_s);
    // The mark's parent tells which row it sits in; that it is visible would not show that it is
    // on the right output.
    EXPECT_EQ(check->parentItem()->objectName(), u"call.audio-route-1"_s);
}

TEST_F(CallScreenTest, a_wide_share_turns_a_quarter_and_its_badge_lets_taps_through)
{
    load(kShare);
    settle();
    QQuickItem* share = find("share");
    EXPECT_TRUE(share->property("turned").toBool());
    EXPECT_EQ(find("call.share-turner")->rotation(), 90);
    QQuickItem* badge = find("call.share-badge");
    // The badge's middle is mapped to the scene so that the click hits it wherever the turned view
    // has put it. The count of 1 comes from the handler on the window underneath.
    QTest::mouseClick(m_window.get(), Qt::LeftButton, {},
        badge->mapToScene(QPointF(badge->width() / 2, badge->height() / 2)).toPoint());
    VELKANI_WAIT_EQ(m_window->property("taps").toInt(), 1);

    // A frame rotation of 90 swaps the sides, so 1920 × 1080 is shown as 1080 × 1920. That is
    // already tall, and the extra quarter turn must go.
    share->setProperty("frameRotation", 90);
    settle();
    EXPECT_FALSE(share->property("turned").toBool());
    EXPECT_EQ(share->property("contentSize").toSizeF(), QSizeF(1080, 1920));
    // A frame without a width has no shape to judge, so the content size is empty and nothing is
    // turned, although frameRotation is still 90.
    share->setProperty("frameWidth", 0);
    settle();
    EXPECT_TRUE(share->property("contentSize").toSizeF().isEmpty());
    EXPECT_EQ(find("call.share-turner")->rotation(), 0);
}

} // namespace
