// The composer in an offscreen window over a headless state: the keys of
// its field, the one-shot options a send clears, the think-twice question, the
// wait for a link card, the attach row by kind of chat, and the completion of
// a typed group mention.

#include "app/screens/conversation/composer/composer_controller.h"
#include "app/util/clock.h"
#include "tests/screens/screen_fixture.h"
#include "tests/screens/screen_shots.h"
#include "tests/support/manual_clock.h"
#include "tests/support/wait.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace velkani {
namespace {

// Drives a composer the way a user would and reads the outcome where it lands. A test opens one of
// four prepared chats in a fresh QML window, puts text in the field, and sends real key events or
// calls the controller directly. Results come from three places: the messages stored in the
// conversation, the field and controller properties, and spies on the controller's signals.
// Sending is asynchronous, so a positive result is waited for, while a check that nothing happened
// first drains the events.
const QString kNotes = u"saved-self"_s;
const QString kPerson = u"c-ada"_s;
const QString kGroup = u"g:grp"_s;
const QString kFocus = u"f:reading"_s;

class ComposerTest : public test::ScreenTest {
protected:
    void SetUp() override
    {
        addChat(Conversation(Contact(kNotes, u"Notes"_s, QString()), {}));
        addChat(Conversation(Contact(kPerson, u"Ada"_s, u"ada"_s, false, u"acct-ada"_s), {}));
        // The chat id is "g:" before the group's own id, g:grp for grp. The account acct-ada is
        // the same one the person's contact carries.
        addChat(Conversation(Contact(kGroup, u"Friends"_s, QString()), {}, 0, true,
            Group(u"grp"_s, u"Friends"_s, { u"acct-ada"_s }, {}, 1, u"acct-ada"_s)));
        // Built like the Notes chat except for id and name, so the different composers expected
        // for the two rest on those ids.
        addChat(Conversation(Contact(kFocus, u"Reading"_s, QString()), {}));
    }

    void open(const QString& contactId)
    {
        // The raw literal ends just after an opening quote and the next one begins with the
        // closing quote, so c-ada becomes contactId: "c-ada". The id goes in unescaped and must
        // hold no quote or backslash.
        const QByteArray qml = R"(
            import QtQuick
            import Velkani.Screens
            Window {
                width: 480; height: 240
                ConversationController { id: chat; contactId: ")"
            + contactId.toUtf8() + R"(" }
                Composer { objectName: "composer"; controller: chat; width: parent.width; anchors.bottom: parent.bottom }
            })";
        load(qml.constData());
        settle();
    }
    // Looked up at each call, because tests that open several chats in a loop must reach the
    // current window's controller. It dereferences the result, so a window has to be open first.
    ComposerController& composer() { return *find<ComposerController>("composer-controller"); }
    QQuickItem* field() { return find("composer-field"); }
    QString fieldText() { return field()->property("text").toString(); }
    void type(const QString& text)
    {
        // The text goes in before the caret, since a caret position is valid only within the text
        // present. With the caret at the end, a following Shift+Enter turns "first" into
        // "first\n".
        field()->setProperty("text", text);
        field()->setProperty("cursorPosition", text.size());
        field()->forceActiveFocus();
        ASSERT_TRUE(field()->hasActiveFocus());
    }
    void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        // The key goes to the window, which hands it to the item with active focus; type() has to
        // give the field that focus beforehand.
        QTest::keyClick(m_window.get(), key, modifiers);
    }
    QStringList sentTexts(const QString& contactId)
    {
        // Takes all messages of the chat, whoever wrote them; these tests add no incoming ones, so
        // the list equals what was sent. The chat must be one that SetUp added, as the pointer is
        // not checked.
        QStringList texts;
        for (const Message& message : state().loadedConversation(contactId)->messages())
            texts.append(message.text());
        return texts;
    }
    // The items in the window's tree, depth first: a repeater's icons are
    // items of the row, not its children as objects.
    QList<QQuickItem*> items()
    {
        QList<QQuickItem*> found;
        const std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
            // A parent goes in before its children and siblings keep their childItems order, which
            // attachKeys() relies on to report the icons in order.
            found.append(item);
            for (QQuickItem* child : item->childItems())
                walk(child);
        };
        walk(m_window->contentItem());
        return found;
    }
    // The attach icons shown, in order, by their keys.
    QStringList attachKeys()
    {
        QStringList keys;
        for (QQuickItem* item : items()) {
            // isVisible() also takes hidden ancestors into account, so icons in a hidden row do
            // not count. The 7 is the length of "attach-": "attach-poll" gives "poll".
            if (item->objectName().startsWith(u"attach-") && item->isVisible())
                keys.append(item->objectName().mid(7));
        }
        return keys;
    }
    // Finds hidden icons as well, and returns null when the row has no icon with that key.
    QQuickItem* attachIcon(const QString& key)
    {
        for (QQuickItem* item : items()) {
            if (item->objectName() == u"attach-"_s + key)
                return item;
        }
        return nullptr;
    }

    test::ManualClock m_clock;
};

TEST_F(ComposerTest, enter_sends_and_clears_while_blank_enter_and_shift_enter_send_nothing)
{
    struct Row {
        const char* name;
        QString typed;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        QString textAfter;
        QStringList sent;
    };
    // Whitespace counts as blank but is left in the field untouched, while a real send strips it
    // at both ends: "  hello \n" goes out as "hello".
    const Row rows[] = {
        { "blank enter adds no line", u"  \t "_s, Qt::Key_Return, Qt::NoModifier, u"  \t "_s, {} },
        { "shift enter breaks the line", u"first"_s, Qt::Key_Return, Qt::ShiftModifier, u"first\n"_s, {} },
        { "enter sends the trimmed text", u"  hello \n"_s, Qt::Key_Return, Qt::NoModifier, QString(), { u"hello"_s } },
        { "numpad enter sends too", u"again"_s, Qt::Key_Enter, Qt::KeypadModifier, QString(), { u"again"_s } },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        open(kNotes);
        // Messages stay in the state from row to row. In the last row this already holds "hello",
        // and mid(1) leaves just "again" to compare.
        const QStringList before = sentTexts(kNotes);
        type(row.typed);
        press(row.key, row.modifiers);
        VELKANI_WAIT_EQ(fieldText(), row.textAfter);
        EXPECT_EQ(composer().text(), row.textAfter);
        // The blank row meets the wait above at once, since its text never changes; draining gives
        // an unwanted send the chance to show up.
        test::drainEvents();
        EXPECT_EQ(sentTexts(kNotes).mid(before.size()), row.sent);
    }
}

TEST_F(ComposerTest, the_field_grows_to_five_lines_then_scrolls)
{
    open(kNotes);
    QQuickItem* box = find("composer-field-box");
    // Replaces the whole text with the given number of lines, joined by one break fewer, and
    // returns the box height once the layout has settled.
    const auto heightWith = [&](int lines) {
        QStringList text;
        for (int i = 0; i < lines; ++i)
            text.append(u"line"_s);
        type(text.join(u'\n'));
        settle();
        return box->height();
    };
    const qreal one = heightWith(1);
    const qreal three = heightWith(3);
    const qreal five = heightWith(5);
    EXPECT_EQ(one, 44);
    EXPECT_GT(three, one);
    EXPECT_GT(five, three);
    // Nine lines must give exactly the height of five, which shows that growth stops there.
    EXPECT_EQ(heightWith(9), five);
}

TEST_F(ComposerTest, a_send_clears_the_one_shot_options_and_the_burn_clock_turns_outlined)
{
    open(kNotes);
    QQuickItem* clock = find("composer-burn-clock");
    composer().setViewOnce(true);
    composer().setNextLifetimeSec(10);
    EXPECT_TRUE(clock->property("iconFilled").toBool());
    type(u"once"_s);
    press(Qt::Key_Return);
    // The checks below do not wait, so the options must already be cleared when this wait ends.
    VELKANI_WAIT_EQ(sentTexts(kNotes), QStringList { u"once"_s });
    EXPECT_FALSE(composer().viewOnce());
    EXPECT_EQ(composer().nextLifetimeSec(), 0);
    EXPECT_FALSE(clock->property("iconFilled").toBool());
}

TEST_F(ComposerTest, a_text_held_back_by_think_twice_stays_with_its_options)
{
    open(kNotes);
    // Replaces the question with an immediate refusal, so no dialog is involved. The lambda
    // captures nothing, which matters for a coroutine: captures live in the closure, not in the
    // coroutine's frame.
    composer().thinkTwice = [](QString) -> QCoro::Task<bool> { co_return false; };
    composer().setViewOnce(true);
    type(u"you fool"_s);
    press(Qt::Key_Return);
    test::drainEvents();
    EXPECT_TRUE(sentTexts(kNotes).isEmpty());
    EXPECT_EQ(fieldText(), u"you fool"_s);
    EXPECT_TRUE(composer().viewOnce());
    EXPECT_FALSE(composer().sending());
}

TEST_F(ComposerTest, a_flagged_text_asks_before_it_goes_and_edit_keeps_it_in_the_field)
{
    open(kNotes);
    // The real check runs here, as thinkTwice is left alone, and the word is caught although a 1
    // stands for its I.
    type(u"you are a B1TCH"_s);
    press(Qt::Key_Return);
    VELKANI_WAIT_TRUE(visibleNamed(u"nudge-edit"_s) != nullptr);
    tapShown("nudge-edit");
    // The answer reaches the suspended send through the event loop, so the text is checked once
    // that send has ended.
    VELKANI_WAIT_TRUE(!composer().sending());
    EXPECT_TRUE(sentTexts(kNotes).isEmpty());
    EXPECT_EQ(fieldText(), u"you are a B1TCH"_s);
}

TEST_F(ComposerTest, a_send_waits_six_seconds_for_its_card_and_ignores_a_second_enter)
{
    // A card fetch that never answers in time.
    state().linkPreviewFetch = [](QUrl) -> QCoro::Task<std::optional<LinkPreview>> {
        // An hour on the manual clock lies far beyond the six seconds advanced below, so the send
        // has to go on by its own limit and not by the fetch's answer.
        co_await delayFor(1h);
        co_return std::nullopt;
    };
    open(kNotes);
    type(u"see https://example.org/a"_s);
    press(Qt::Key_Return);
    // Arrives while the first send still waits for the card; the final size check proves it was
    // dropped and not queued.
    press(Qt::Key_Return);
    test::drainEvents();
    EXPECT_TRUE(composer().sending());
    // Pins the limit to the millisecond: nothing may go at 5999 ms, and the next 1 ms completes
    // 6000 and releases the text.
    m_clock.advance(5999ms);
    test::drainEvents();
    EXPECT_TRUE(sentTexts(kNotes).isEmpty());
    m_clock.advance(1ms);
    VELKANI_WAIT_EQ(sentTexts(kNotes), QStringList { u"see https://example.org/a"_s });
    EXPECT_EQ(fieldText(), QString());
    test::drainEvents();
    EXPECT_EQ(sentTexts(kNotes).size(), 1);
}

TEST_F(ComposerTest, the_attach_row_by_kind_of_chat)
{
    const QStringList oneToOne { u"camera"_s, u"media"_s, u"gif"_s, u"sticker"_s, u"file"_s, u"location"_s,
        u"contact"_s };
    struct Row {
        QString chat;
        QStringList keys;
        bool burnClock;
    };
    // The poll belongs to the group alone and comes last. The Focus chat expects no icons, and
    // then the row itself must be hidden too.
    const Row rows[] = {
        { kGroup, oneToOne + QStringList { u"poll"_s }, true },
        { kPerson, oneToOne, true },
        { kFocus, {}, false },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.chat.toStdString());
        open(row.chat);
        EXPECT_EQ(attachKeys(), row.keys);
        EXPECT_EQ(find("composer-burn-clock")->isVisible(), row.burnClock);
        EXPECT_EQ(find("composer-attach-row")->isVisible(), !row.keys.isEmpty());
    }
    // The loop ended on the Focus chat, which shows no icons, so the group is opened again for the
    // click.
    open(kGroup);
    ASSERT_TRUE(attachIcon(u"poll"_s));
    EXPECT_EQ(attachIcon(u"poll"_s)->property("english").toString(), u"Poll"_s);
    QSignalSpy asked(&composer(), &ComposerController::attachRequested);
    QQuickItem* contact = attachIcon(u"contact"_s);
    // Mouse events take window coordinates, so the icon's centre is mapped from its own
    // coordinates to the scene.
    QTest::mouseClick(m_window.get(), Qt::LeftButton, {},
        contact->mapToScene(QPointF(contact->width() / 2, contact->height() / 2)).toPoint());
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked.at(0).at(0).toString(), u"contact"_s);
}

TEST_F(ComposerTest, ctrl_v_and_the_held_send_button_ask_only_where_those_actions_exist)
{
    enum Clip { text, picture, file };
    struct Row {
        const char* name;
        QString chat;
        Clip clip;
        // These two are the number of times each signal is expected, 0 or 1, so a doubled request
        // fails as well.
        int pasteMedia;
        int schedule;
    };
    const Row rows[] = {
        { "text on the clipboard pastes as text", kPerson, text, 0, 1 },
        { "a picture alone goes as media", kPerson, picture, 1, 1 },
        { "a copied file goes as the file, not its path", kPerson, file, 1, 1 },
        { "a Focus collection pastes no media and schedules nothing", kFocus, picture, 0, 0 },
        { "the note-to-self chat schedules nothing", kNotes, picture, 1, 0 },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Allocated anew for each row and never deleted here, because the clipboard takes
        // ownership in setMimeData().
        auto* clip = new QMimeData;
        if (row.clip == text) {
            clip->setText(u"pasted"_s);
        } else if (row.clip == file) {
            // As a file manager copies one: its address, and its path as text.
            clip->setUrls({ QUrl::fromLocalFile(u"/tmp/report.pdf"_s) });
            clip->setText(u"/tmp/report.pdf"_s);
        } else {
            clip->setImageData(QImage(4, 4, QImage::Format_RGB32));
        }
        QGuiApplication::clipboard()->setMimeData(clip);
        open(row.chat);
        QSignalSpy pasted(&composer(), &ComposerController::pasteMediaRequested);
        QSignalSpy scheduled(&composer(), &ComposerController::scheduleRequested);
        // The existing text tells the outcomes apart: pasted text gives "note: pasted", while a
        // media request must leave "note: " as it was.
        type(u"note: "_s);
        press(Qt::Key_V, Qt::ControlModifier);
        EXPECT_EQ(pasted.size(), row.pasteMedia);
        EXPECT_EQ(fieldText(), row.clip == text ? u"note: pasted"_s : u"note: "_s);
        // Calls the action behind the held button directly, with text still in the field, instead
        // of timing a long press.
        composer().holdSend();
        EXPECT_EQ(scheduled.size(), row.schedule);
    }
}

TEST_F(ComposerTest, a_text_of_several_lines_brings_the_send_button_down_to_its_last_line)
{
    open(kNotes);
    QQuickItem* box = find("composer-field-box");
    // Scene coordinates make items comparable whatever their parents are.
    const auto bottomOf = [](QQuickItem* item) { return item->mapToScene(QPointF(0, item->height())).y(); };
    const auto centreOf = [](QQuickItem* item) { return item->mapToScene(QPointF(0, item->height() / 2)).y(); };
    // One text breaks by hand; the other is 12 times 15 characters, 180 in all without a line
    // break, and becomes tall by wrapping.
    for (const QString& text : { u"one\ntwo\nthree"_s, QString(u"wrapping words "_s).repeated(12) }) {
        SCOPED_TRACE(text.toStdString());
        type(text);
        settle();
        // 44 is the height of one line. Without this guard a text that failed to wrap would test
        // the one-line layout by mistake.
        ASSERT_GT(box->height(), 44);
        EXPECT_EQ(bottomOf(find("composer-send")), bottomOf(box));
    }
    // On one line the button sits in the middle of the row.
    type(u"short"_s);
    settle();
    EXPECT_EQ(centreOf(find("composer-send")), centreOf(box));
}

TEST_F(ComposerTest, a_typed_group_mention_is_offered_and_completes_with_the_caret_after_a_blank)
{
    open(kGroup);
    ComposerMentions& mentions = *composer().mentions();
    QSignalSpy carets(&composer(), &ComposerController::caretRequested);
    type(u"hi ::fr"_s);
    VELKANI_WAIT_TRUE(mentions.isOpen());
    // "hi " fills positions 0 to 2, so the token begins at 3, at its first colon. The lower-case
    // "fr" still matches "Friends".
    EXPECT_EQ(mentions.start(), 3);
    ASSERT_EQ(mentions.items(), (QList<MentionItem> { { .name = u"Friends"_s, .group = true } }));

    // The argument is an index into items(). The token from position 3 to the caret gives way to
    // "::Friends ", so the text is 3 + 2 + 7 + 1 = 13 characters and the caret lands at 13, after
    // the blank.
    composer().applyMention(0);
    EXPECT_EQ(composer().text(), u"hi ::Friends "_s);
    EXPECT_EQ(fieldText(), u"hi ::Friends "_s);
    ASSERT_EQ(carets.size(), 1);
    EXPECT_EQ(carets.at(0).at(0).toInt(), 13);
    EXPECT_EQ(field()->property("cursorPosition").toInt(), 13);
    EXPECT_FALSE(mentions.isOpen());

    // A token the group's name does not start with offers nothing.
    type(u"hi ::xy"_s);
    // Offers were waited for above, so the events are drained before concluding that none opened.
    test::drainEvents();
    EXPECT_FALSE(mentions.isOpen());
}

// The bar that stands in for the composer while a voice note records, left
// to right: the trash button, the user's own avatar in the level rings, the
// red dot, the label with the time, the send button.
TEST_F(ComposerTest, the_recording_bar_leads_with_the_trash_and_labels_the_time)
{
    load(R"(
        import QtQuick
        import Velkani.Kit
        import Velkani.Screens
        Window {
            width: 480; height: 120
            color: KitTokens.tokens.surface
            VoiceRecording { id: voice }
            RecordingBar { recording: voice; width: parent.width; anchors.bottom: parent.bottom }
        })");
    settle();
    // Starting below zero lets the first part sit at the window's left edge. After that each part
    // must begin at or beyond the right edge of the one before: they may touch but not overlap.
    qreal lastRight = -1;
    for (const char* part :
        { "recording-cancel", "recording-avatar", "recording-dot", "recording-elapsed", "recording-send" }) {
        SCOPED_TRACE(part);
        QQuickItem* item = visibleNamed(QString::fromUtf8(part));
        ASSERT_NE(item, nullptr);
        const qreal left = item->mapToScene(QPointF(0, 0)).x();
        EXPECT_GE(left, lastRight);
        lastRight = left + item->width();
    }
    EXPECT_EQ(find("recording-cancel")->property("english").toString(), u"Cancel"_s);
    // The recording is declared but never started, so the time stays at 0:00.
    EXPECT_EQ(find("recording-elapsed")->property("english").toString(), u"Recording…  0:00"_s);
    EXPECT_EQ(find("recording-dot")->width(), 8);
    EXPECT_TRUE(find("recording-avatar")->property("isMe").toBool());
    test::saveScreenShots(m_window.get(), u"recording-bar"_s);
}

} // namespace
} // namespace velkani
