/*
 * Checks the question asked before a hurtful text is sent: which texts go at once, which open the
 * dialog, what each answer logs, and how the flagged card offers its actions. The check is reached
 * in two ways, through a coroutine function whose task holds the answer and through a QML item
 * that reports by its decided signal. Each test loads the same window, which holds that item and
 * two cards, and log entries are compared as JSON strings in the order they were written.
 */
#include "app/kit/labels/think_twice.h"
#include "app/state/prefs/prefs_family.h"
#include "tests/kit/kit_state_fixture.h"
#include "tests/support/await.h"

#include <QSignalSpy>

using namespace velkani;
using namespace Qt::StringLiterals;

namespace {

constexpr char kThinkTwiceWindow[] = R"(
    import QtQuick
    import Velkani.Kit
    Window {
        width: 900; height: 700
        property bool revealed: false
        property bool muted: false
        Item { objectName: "home"; anchors.fill: parent }
        ThinkTwice { objectName: "think-twice" }
        Column {
            y: 20; width: 360
            FlaggedTextCard { objectName: "with-mute"; width: 360; onReveal: () => revealed = true; onMute: () => muted = true }
            FlaggedTextCard { objectName: "without-mute"; width: 360; onReveal: () => revealed = true }
        }
    })";

// Mixed case and a digit in place of a letter: the check has to see through both for the tests
// below to get their dialog.
const QString kHurtful = u"you are a B1TCH"_s;

class ThinkTwiceTest : public test::KitStateTest {
protected:
    void SetUp() override { load(kThinkTwiceWindow); }
    QQuickItem* home() const { return find("home"); }
    QObject* dialog() const { return visibleNamed(u"velkani-dialog"_s); }
};

TEST_F(ThinkTwiceTest, texts_the_check_passes_or_the_nudge_is_off_go_at_once_without_a_dialog_or_a_log)
{
    struct Case {
        const char* why;
        QString text;
        bool nudge;
    };
    // The last text is one character past the limit: its opening phrase with the trailing space
    // has 14 characters, and 4001 - 14 = 3987 filler letters bring it to 4,001. It passes despite
    // that opening.
    const Case cases[] = {
        { "nudge off, flagged text", kHurtful, false },
        { "clean text", u"see you at the meeting"_s, true },
        { "empty text", QString(), true },
        { "over 4,000 characters", u"kill yourself "_s + QString(4001 - 14, u'a'), true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // Awaited first, so the new setting is in force when the question is put.
        test::await(state().prefs().setSafetyNudge(c.nudge));
        auto asking = thinkTwice(home(), state(), c.text);
        // No events run between the call and this check. A QCoro task starts at the call, so a
        // path that never suspends is already finished here.
        ASSERT_TRUE(asking.isReady()) << "answered without waiting for anything";
        EXPECT_TRUE(test::await(std::move(asking)));
        EXPECT_EQ(dialog(), nullptr);
    }
    EXPECT_TRUE(logged(u"safety"_s, u"send_nudge"_s).empty());
}

TEST_F(ThinkTwiceTest, a_flagged_text_asks_send_this_and_each_button_answers_and_logs_its_act)
{
    struct Case {
        const char* button;
        const char* where;
        bool send;
        const char* entry;
    };
    const Case cases[] = {
        { "nudge-send", "caption", true, R"({"act":"sent","at":"caption"})" },
        { "nudge-edit", "echo_reply", false, R"({"act":"edit","at":"echo_reply"})" },
    };
    std::vector<std::string> entries;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        auto asking = thinkTwice(home(), state(), kHurtful, QString::fromUtf8(c.where));
        VELKANI_WAIT_TRUE(dialog() != nullptr);
        EXPECT_EQ(shownText("dialog-title"), u"Send this?"_s);
        EXPECT_EQ(shownText("dialog-body"),
            u"This message may come across as hurtful. Checked on this device only — nothing left your device."_s);
        EXPECT_EQ(visibleNamed(u"nudge-send"_s)->property("label").toString(), u"Send anyway"_s);
        EXPECT_EQ(visibleNamed(u"nudge-edit"_s)->property("label").toString(), u"Edit"_s);
        EXPECT_FALSE(visibleNamed(u"nudge-edit"_s)->property("danger").toBool());
        tapShown(c.button);
        VELKANI_WAIT_TRUE(asking.isReady());
        EXPECT_EQ(test::await(std::move(asking)), c.send);
        // The log is not cleared between rows, so the expected list grows with it: one entry after
        // the first button, two after the second. An answer logged twice would fail too.
        entries.push_back(c.entry);
        EXPECT_EQ(logged(u"safety"_s, u"send_nudge"_s), entries);
        // The next row waits for a dialog to appear, and one still closing would satisfy that wait
        // too early.
        VELKANI_WAIT_TRUE(dialog() == nullptr);
    }
}

TEST_F(ThinkTwiceTest, closing_the_dialog_by_its_barrier_holds_the_text_back_and_logs_edit)
{
    auto* entry = find<ThinkTwice>("think-twice");
    // Connected before the check starts, so that no decision can be missed.
    QSignalSpy decided(entry, &ThinkTwice::decided);
    entry->check(home(), kHurtful, u"send"_s);
    VELKANI_WAIT_TRUE(dialog() != nullptr);
    settle();
    // A point near the window's corner, outside the dialog, lands on the barrier. Leaving without
    // a choice counts as edit: the signal says false and carries the text along.
    QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, QPoint(10, 10));

    VELKANI_WAIT_EQ(decided.count(), 1);
    EXPECT_EQ(decided.first().at(0).toBool(), false);
    EXPECT_EQ(decided.first().at(1).toString(), kHurtful);
    EXPECT_EQ(logged(u"safety"_s, u"send_nudge"_s), std::vector<std::string> { R"({"act":"edit","at":"send"})" });
}

TEST_F(ThinkTwiceTest, the_flagged_card_offers_mute_only_when_given_and_each_capsule_calls_its_own)
{
    auto* withMute = find("with-mute");
    auto* withoutMute = find("without-mute");
    // Searches within one card, since both cards use the same names for their capsules and a
    // search of the whole window could return the other card's.
    const auto named = [](QQuickItem* root, const char* name) {
        return test::ScreenTest::shownNamed(root, QString::fromUtf8(name));
    };
    ASSERT_NE(named(withMute, "flagged-mute"), nullptr);
    EXPECT_EQ(named(withoutMute, "flagged-mute"), nullptr) << "no mute without onMute";
    ASSERT_NE(named(withoutMute, "flagged-view"), nullptr);

    settle();
    const auto centre
        = [](QQuickItem* at) { return at->mapToScene(QPointF(at->width() / 2, at->height() / 2)).toPoint(); };
    QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, centre(named(withMute, "flagged-mute")));
    EXPECT_TRUE(m_window->property("muted").toBool());
    // Both cards set the same revealed flag, so it must still be false here for the click on the
    // second card to prove anything.
    EXPECT_FALSE(m_window->property("revealed").toBool());
    QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, centre(named(withoutMute, "flagged-view")));
    EXPECT_TRUE(m_window->property("revealed").toBool());
}

} // namespace
