/*
 * Checks how labels are put on and taken off a chat message, and how a strip of label chips looks
 * and reports taps. The label cases store messages in the account's database, show their chat, and
 * then act through the sheet or directly on its controller. Results are read back from the loaded
 * message, the sorted vocabulary and the event log, where the number of `label_set` entries stands
 * for the number of stored changes. Storing is asynchronous, so expected changes are waited for,
 * and events are drained before checking that nothing happened. The strip case needs no stored
 * messages.
 */
#include "app/kit/labels/label_sheet.h"
#include "app/state/messages/messages_family.h"
#include "tests/kit/kit_state_fixture.h"
#include "tests/support/await.h"

using namespace velkani;
using namespace Qt::StringLiterals;

namespace {

// The ids are fixed in the QML, so a test has to seed a message "m-open" in the chat kChat before
// it loads this.
constexpr char kSheet[] = R"(
    import QtQuick
    import Velkani.Kit
    Window {
        width: 720; height: 600
        LabelSheet { anchors.fill: parent; contactId: "c-ada"; messageId: "m-open" }
    })";

// Both filled strips write to the same `tapped` property, and only one of them sets `mine`, so
// their fills can be compared.
constexpr char kStrips[] = R"(
    import QtQuick
    import Velkani.Kit
    Window {
        width: 400; height: 300
        color: "black"
        property string tapped
        Column {
            LabelStrip { objectName: "empty-strip"; labels: [] }
            LabelStrip { objectName: "mine-strip"; labels: ["work", "trip"]; mine: true; onTap: l => tapped = l }
            LabelStrip { objectName: "theirs-strip"; labels: ["home"]; onTap: l => tapped = l }
        }
    })";

const QString kChat = u"c-ada"_s;

// The wire id differs from the local one, for example "w-m-open" for "m-open", so the two cannot
// be mistaken for each other.
Message incoming(const QString& id, const QString& body, qint64 t)
{
    Message m(id, false, body, t);
    m.setWireId(u"w-"_s + id);
    return m;
}

class LabelsTest : public test::KitStateTest {
protected:
    // Stores the messages in the account's database and shows their chat.
    void seed(QList<Message> messages)
    {
        // The store has to be open before the inserts, and the list is moved into the conversation
        // only after the loop has read it. A failed ASSERT leaves seed() alone, not the calling
        // test.
        openStore();
        for (const Message& m : std::as_const(messages))
            ASSERT_TRUE(test::await(state().messageStore().insertMessage(kChat, m)));
        addChat(Conversation(Contact(kChat, u"Ada"_s, u"ada"_s), std::move(messages)));
    }
    // The message must be in a loaded chat: the result is used without a null check.
    QStringList labelsOf(const QString& id) { return state().loadedMessage(kChat, id)->labels(); }
    // Sets the field's text directly, without key events, then lets the sheet react.
    void type(const QString& typed)
    {
        find<QObject>("label-sheet-field")->setProperty("text", typed);
        test::drainEvents();
    }
    QString field() const { return find<QObject>("label-sheet-field")->property("text").toString(); }
    // Chips are named by the normalised label, so look up "work stuff", not the typed form. Null
    // when no such chip shows.
    QQuickItem* chip(const QString& label) const { return visibleNamed(u"label-sheet-chip-"_s + label); }
};

TEST_F(LabelsTest, a_typed_label_is_added_normalised_blank_typing_keeps_the_field_and_a_last_use_leaves_the_sheet)
{
    seed({ incoming(u"m-open"_s, u"hello"_s, 1'000) });
    load(kSheet);
    ASSERT_TRUE(state().messages().labelVocabSorted().isEmpty());
    VELKANI_WAIT_TRUE(find<QQuickItem>("label-sheet-field")->hasActiveFocus());
    EXPECT_FALSE(visibleNamed(u"label-sheet-chips"_s)) << "no chips without a vocabulary";

    // Outer blanks go, inner runs shrink to one space and capitals are lowered: this becomes "work
    // stuff".
    type(u"  Work   Stuff "_s);
    tapShown("label-sheet-add");
    VELKANI_WAIT_EQ(labelsOf(u"m-open"_s), QStringList { u"work stuff"_s });
    EXPECT_EQ(field(), QString());
    VELKANI_WAIT_TRUE(chip(u"work stuff"_s) != nullptr);
    EXPECT_TRUE(chip(u"work stuff"_s)->property("selected").toBool());
    EXPECT_EQ(chip(u"work stuff"_s)->property("icon").toString(), u"check"_s);

    type(u"   "_s);
    tapShown("label-sheet-add");
    test::drainEvents();
    EXPECT_EQ(field(), u"   "_s) << "typing only blanks adds nothing";
    // The one entry is from the first add, so the blank one stored nothing.
    EXPECT_EQ(logged(u"msg"_s, u"label_set"_s).size(), 1u);

    // Quick adds build on each other, not on what the sheet last drew.
    auto* sheet = find<QObject>("label-sheet")->property("controller").value<LabelSheetController*>();
    EXPECT_TRUE(sheet->add(u"Trip"_s));
    // No events run between the two calls. An add based on the drawn labels would store "work
    // stuff" and "home" and lose "trip".
    EXPECT_TRUE(sheet->add(u"home"_s));
    // A message keeps its labels in the order they were added, while the vocabulary below is
    // sorted.
    VELKANI_WAIT_EQ(labelsOf(u"m-open"_s), (QStringList { u"work stuff"_s, u"trip"_s, u"home"_s }));
    // The user taps what the sheet drew once both adds were stored.
    VELKANI_WAIT_EQ(logged(u"msg"_s, u"label_set"_s).size(), 3u);

    // Removing the only use of a label takes it out of the vocabulary, and the sheet follows.
    tapShown("label-sheet-chip-work stuff");
    // The chip was selected, so tapping it removes the label.
    VELKANI_WAIT_EQ(labelsOf(u"m-open"_s), (QStringList { u"trip"_s, u"home"_s }));
    VELKANI_WAIT_TRUE(chip(u"work stuff"_s) == nullptr);
    EXPECT_EQ(state().messages().labelVocabSorted(), (QStringList { u"home"_s, u"trip"_s }));
}

TEST_F(LabelsTest, on_a_view_once_or_deleted_message_nothing_changes_whatever_is_tapped)
{
    Message viewOnce = incoming(u"m-once"_s, u"peek"_s, 2'000);
    viewOnce.setViewOnce(true);
    Message deleted = incoming(u"m-gone"_s, u"gone"_s, 3'000);
    deleted.setDeleted(true);
    seed({ incoming(u"m-open"_s, u"hello"_s, 1'000), viewOnce, deleted });
    const Conversation* chat = state().loadedConversation(kChat);
    // Gives the vocabulary one label through the ordinary message, the first one seeded, so that
    // toggle() below has a known label to try.
    ASSERT_TRUE(test::await(state().messages().setMessageLabels(*chat, chat->messages()[0], { u"keep"_s })));

    for (const QString& id : { u"m-once"_s, u"m-gone"_s }) {
        SCOPED_TRACE(id.toStdString());
        // Counted afresh for each message, because the setup stores a label too and the log need
        // not be empty here.
        const size_t before = logged(u"msg"_s, u"label_set"_s).size();
        auto* sheet = new LabelSheetController;
        sheet->setContactId(kChat);
        sheet->setMessageId(id);
        ASSERT_EQ(sheet->vocabulary(), QStringList { u"keep"_s });
        sheet->toggle(u"keep"_s);
        // True tells the field to clear, not that a label was stored.
        EXPECT_TRUE(sheet->add(u"New One"_s)) << "the field clears as for any label";
        // Gives a wrongly started change the chance to show before the checks.
        test::drainEvents();
        EXPECT_TRUE(labelsOf(id).isEmpty());
        EXPECT_EQ(sheet->labels(), QStringList());
        EXPECT_EQ(logged(u"msg"_s, u"label_set"_s).size(), before) << "nothing was stored";
        EXPECT_EQ(state().messages().labelVocabSorted(), QStringList { u"keep"_s });
        delete sheet;
    }
}

TEST_F(LabelsTest, the_strip_is_nothing_without_labels_tints_by_author_and_hands_over_the_tapped_label)
{
    load(kStrips);
    settle();
    QQuickItem* empty = find("empty-strip");
    EXPECT_EQ(empty->width(), 0);
    EXPECT_EQ(empty->height(), 0);

    // Searched below its own strip, so a chip in the other strip cannot match.
    QQuickItem* mineChip = ScreenTest::shownNamed(find("mine-strip"), u"label-chip-trip"_s);
    QQuickItem* theirsChip = ScreenTest::shownNamed(find("theirs-strip"), u"label-chip-home"_s);
    ASSERT_NE(mineChip, nullptr);
    ASSERT_NE(theirsChip, nullptr);
    const QColor mineFill = mineChip->property("color").value<QColor>();
    // rgb() leaves the alpha out, so the white is compared here and the translucency on its own
    // below.
    EXPECT_EQ(mineFill.rgb(), QColor(Qt::white).rgb());
    EXPECT_NEAR(mineFill.alphaF(), 0.18, 0.01);
    EXPECT_NEAR(theirsChip->property("color").value<QColor>().alphaF(), 0.08, 0.01);

    QTest::mouseClick(m_window.get(), Qt::LeftButton, {},
        mineChip->mapToScene(QPointF(mineChip->width() / 2, mineChip->height() / 2)).toPoint());
    // "trip" is the second label of its strip, so handing over just the first one would fail.
    EXPECT_EQ(m_window->property("tapped").toString(), u"trip"_s);
}

} // namespace
