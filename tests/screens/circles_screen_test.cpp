/*
 * Drives the circles screen, the add-to-circle sheet and the member picker in QML windows and
 * checks what they leave in the chats state. A test seeds contacts and circles through the
 * fixture, loads one of the three scenes below, then finds items by object name, clicks them and
 * reads back both the visible text and the stored assignments. Seeding comes before load, so a
 * page opens on finished data. Results of a click are mostly waited for, because storing and page
 * changes need not be done when the click returns. Two tests check the naming rules directly,
 * without a window.
 */
#include "app/data/official_account.h"
#include "app/kit/sheets/notice_slot.h"
#include "app/screens/circles/add_to_circle.h"
#include "app/screens/circles/circle_members.h"
#include "app/screens/circles/circle_texts.h"
#include "app/screens/circles/circles_screen.h"
#include "app/screens/home/home_routes.h"
#include "app/state/chats/chats_family.h"
#include "tests/screens/screen_fixture.h"
#include "tests/support/await.h"
#include "tests/support/wait.h"

#include <QSignalSpy>

using namespace velkani;
using velkani::test::drainEvents;

namespace {

// CirclesScreen is the root of this stack. Nothing in the scene pushes further pages, so a page
// the screen asks for is observed through the HomeRoutes signal instead of the stack depth.
constexpr char kCircles[] = R"(
    import QtQuick
    import QtQuick.Controls.Basic
    import Velkani.Screens
    Window {
        width: 420; height: 760
        StackView { objectName: "stack"; anchors.fill: parent; initialItem: CirclesScreen {} }
    })";

// The sheet lies on an empty item so that its closing can be seen: the depth falls from 2 to 1.
// The push is Immediate, so there is no slide to wait for before the first click. The contact id
// is fixed, so a test has to add the contact with key "ben" first.
constexpr char kAddToCircle[] = R"(
    import QtQuick
    import QtQuick.Controls.Basic
    import Velkani.Screens
    Window {
        width: 420; height: 760
        StackView {
            objectName: "stack"; anchors.fill: parent
            initialItem: Item { objectName: "below" }
            Component.onCompleted: push(sheet, {}, StackView.Immediate)
            Component { id: sheet; AddToCircleSheet { contactId: "c-ben" } }
        }
    })";

// The picker is bound to the circle id c-fam, which is why the tests store circles under ids they
// choose. As with the sheet, depth 2 means open and depth 1 means closed.
constexpr char kMembers[] = R"(
    import QtQuick
    import QtQuick.Controls.Basic
    import Velkani.Screens
    Window {
        width: 420; height: 760
        StackView {
            objectName: "stack"; anchors.fill: parent
            initialItem: Item { objectName: "below" }
            Component.onCompleted: push(picker, {}, StackView.Immediate)
            Component { id: picker; CircleMembersScreen { circleId: "c-fam" } }
        }
    })";

// The seeding helpers wait for their writes, so a scene can be loaded straight after them; the
// looking helpers treat an invisible item as absent. Contacts go by a short key: "ben" stands for
// contact c-ben with account acct-ben.
class CirclesScreenTest : public test::ScreenTest {
protected:
    void addContact(const QString& key, const QString& nickname)
    {
        addChat(Conversation(
            Contact(QStringLiteral("c-") + key, nickname, QString(), false, QStringLiteral("acct-") + key), {}));
    }
    // A circle with a fixed id, as the store holds it.
    void addCircle(const QString& id, const QString& name)
    {
        // Without the wait, a following assign or load could run before the circle is stored.
        test::await(state().chats().upsertCircle(CircleDef(id, name)));
    }
    // Finds the chat by its contact id, because assignCircle takes a conversation. A key without a
    // matching chat assigns nothing and reports nothing, so addContact has to come first.
    void assign(const QString& key, const QString& circleId)
    {
        for (const Conversation& c : state().chats().chatConversations())
            if (c.contact().id() == QStringLiteral("c-") + key)
                test::await(state().chats().assignCircle(c, circleId));
    }
    // A chat in no circle has no entry and gives a null string, which equals QString() in the
    // comparisons below. The map holds one circle id per contact, so putting a chat in another
    // circle moves it.
    QString circleOf(const QString& key) const
    {
        const auto& assigned = m_state->chats().circleAssignments();
        const auto found = assigned.find(QStringLiteral("c-") + key);
        return found == assigned.end() ? QString() : found->second;
    }

    // The visible item of that name in the item tree below `from` (the
    // window's when null): list and repeater delegates have no QObject parent.
    QQuickItem* shown(const QString& name, QQuickItem* from = nullptr) const
    {
        // The search is depth first, an item before its children, and the first match wins. A name
        // such as panel-row-subtitle occurs in several rows, so the caller passes the row as
        // `from` to read the right one.
        QQuickItem* item = from ? from : m_window->contentItem();
        // A hidden item ends the search of its whole subtree. Visibility says nothing of position:
        // an item that is covered or scrolled out of view still counts as shown.
        if (!item->isVisible())
            return nullptr;
        if (item->objectName() == name)
            return item;
        for (QQuickItem* child : item->childItems())
            if (QQuickItem* found = shown(name, child))
                return found;
        return nullptr;
    }
    QString shownText(const QString& name, QQuickItem* from = nullptr) const
    {
        QQuickItem* item = shown(name, from);
        // The marker keeps a missing item apart from a shown one with empty text, and it can be
        // read in the failure message.
        return item ? item->property("text").toString() : QStringLiteral("<not shown>");
    }
    void clickOn(const QString& name)
    {
        // The click point comes from the item's size and scene position, so the layout has to be
        // finished before they are read.
        settle();
        QQuickItem* item = shown(name);
        ASSERT_NE(item, nullptr) << name.toStdString();
        // The click goes to the item's centre in scene coordinates, so whatever lies on top at
        // that point receives it, as with a real mouse.
        QTest::mouseClick(m_window.get(), Qt::LeftButton, {},
            item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
        drainEvents();
    }
    // Replaces the whole text through the property, so no key events take part. The editor has to
    // be open already, as nothing here waits for it.
    void typePrompt(const QString& text)
    {
        QObject* field = shown(QStringLiteral("prompt-field"));
        ASSERT_NE(field, nullptr);
        field->setProperty("text", text);
        drainEvents();
    }
    int stackDepth() const { return find<QObject>("stack")->property("depth").toInt(); }
};

} // namespace

TEST(CircleNameRules, graphemes_not_code_units_are_counted_and_the_count_label_words_zero_and_one)
{
    // C, a, f and the accented e make 4, a space 5, the family 6, a space 7, and a, b, c bring it
    // to 10. The same string has 18 UTF-16 units: the accent is a unit of its own, and the family
    // is three surrogate pairs with two joiners, 8 units.
    EXPECT_EQ(graphemeCount(QStringLiteral("Cafe\u0301 👩‍👩‍👧 abc")), 10);
    EXPECT_EQ(circleCountLabel(0), u"Empty");
    EXPECT_EQ(circleCountLabel(1), u"1 :Handle");
    EXPECT_EQ(circleCountLabel(2), u"2 :Handles");
}

TEST_F(CirclesScreenTest, the_name_editor_refuses_each_bad_name_with_its_sentence)
{
    addCircle(QStringLiteral("c-fam"), QStringLiteral("Fam"));
    // `renaming` is the id of the circle being renamed and stays empty for a new one. A `refusal`
    // of nullopt means the name is accepted.
    struct Case {
        QString name;
        QString renaming;
        std::optional<QString> refusal;
    };
    // Ten user-perceived characters: an accented e and a family emoji count once.
    const QString ten = QStringLiteral("Cafe\u0301 👩‍👩‍👧 abc");
    // The limit is inclusive: ten characters pass and one more is refused. Blanks around a name do
    // not count, so three spaces are no name and "  fAM " clashes with Fam. A circle does not
    // clash with itself, so FAM is allowed when renaming c-fam, yet refused when renaming c-other.
    // The reserved word is caught inside a longer name and in any of the letter cases tried.
    const Case cases[] {
        { ten, {}, std::nullopt },
        { ten + u'd', {}, QStringLiteral("Up to 10 characters.") },
        { QStringLiteral("   "), {}, QStringLiteral("Give the circle a name.") },
        { QStringLiteral("  fAM "), {}, QStringLiteral("You already have a circle called Fam.") },
        { QStringLiteral("FAM"), QStringLiteral("c-fam"), std::nullopt },
        { QStringLiteral("FAM"), QStringLiteral("c-other"), QStringLiteral("You already have a circle called Fam.") },
        { QStringLiteral("my VELKANI"), {}, OfficialAccount::reservedMessage(QStringLiteral("circle name")) },
    };
    for (const Case& c : cases)
        EXPECT_EQ(circleNameRefusal(state(), c.name, c.renaming), c.refusal) << c.name.toStdString();
}

TEST_F(CirclesScreenTest, new_circle_shows_refusals_in_the_editor_then_creates_and_opens_its_picker)
{
    load(kCircles);
    EXPECT_TRUE(shown(QStringLiteral("circles-empty")));
    // The spy is set before the click so that the request cannot be missed.
    QSignalSpy pushed(HomeRoutes::instance(), &HomeRoutes::pageRequested);
    clickOn(QStringLiteral("circles-new"));
    VELKANI_WAIT_TRUE(shown(QStringLiteral("form-confirm")));
    const QString ten = QStringLiteral("Cafe\u0301 👩‍👩‍👧 abc");
    // The editor is opened once and stays open after a refusal, so the second bad name goes into
    // the same field.
    for (const auto& [name, refusal] : { std::pair { ten + u'd', "Up to 10 characters." },
             std::pair { QStringLiteral("  "), "Give the circle a name." } }) {
        typePrompt(name);
        clickOn(QStringLiteral("form-confirm"));
        VELKANI_WAIT_TRUE(shown(QStringLiteral("form-error")));
        EXPECT_EQ(shownText(QStringLiteral("form-error")), QString::fromUtf8(refusal));
    }
    // A refused name must leave nothing behind in the store.
    EXPECT_TRUE(state().chats().circlesSorted().isEmpty());

    typePrompt(ten);
    clickOn(QStringLiteral("form-confirm"));
    // The page request comes after the circle is made, as it carries the new id. Waiting for it
    // therefore also covers the creation.
    VELKANI_WAIT_EQ(pushed.size(), 1);
    ASSERT_EQ(state().chats().circlesSorted().size(), 1);
    const CircleDef made = state().chats().circlesSorted().first();
    EXPECT_EQ(made.name(), ten);
    // Argument 0 of the signal is the window, 1 the page name and 2 the page's properties.
    EXPECT_EQ(pushed[0][1].toString(), u"CircleMembersScreen");
    EXPECT_EQ(pushed[0][2].toMap().value(QStringLiteral("circleId")).toString(), made.id());
}

TEST_F(CirclesScreenTest, rows_preview_three_names_and_the_rest_or_say_empty)
{
    for (const char* name : { "Ana", "Ben", "Cy", "Dee", "Eve" })
        addContact(QString::fromUtf8(name).toLower(), QString::fromUtf8(name));
    addCircle(QStringLiteral("c-fam"), QStringLiteral("Fam"));
    addCircle(QStringLiteral("c-work"), QStringLiteral("work"));
    // Five members against a preview of three names leaves 5 - 3 = 2, hence "+2" in the subtitle,
    // while the count label shows the full 5.
    for (const char* key : { "ana", "ben", "cy", "dee", "eve" })
        assign(QString::fromUtf8(key), QStringLiteral("c-fam"));
    load(kCircles);
    settle();

    QQuickItem* fam = shown(QStringLiteral("circle-row-c-fam"));
    QQuickItem* work = shown(QStringLiteral("circle-row-c-work"));
    ASSERT_TRUE(fam && work);
    EXPECT_LT(fam->y(), work->y()) << "circles are listed by name ignoring case";
    EXPECT_EQ(shownText(QStringLiteral("panel-row-subtitle"), fam), u":Ana, :Ben, :Cy +2");
    EXPECT_EQ(shownText(QStringLiteral("circle-count"), fam), u"5");
    EXPECT_EQ(shownText(QStringLiteral("panel-row-subtitle"), work), u"Empty — tap to add :Handles");
    EXPECT_FALSE(shown(QStringLiteral("circles-empty")));
}

TEST_F(CirclesScreenTest, delete_asks_with_the_body_for_the_circles_size_and_removes_only_the_grouping)
{
    addContact(QStringLiteral("ana"), QStringLiteral("Ana"));
    addContact(QStringLiteral("ben"), QStringLiteral("Ben"));
    addCircle(QStringLiteral("c-empty"), QStringLiteral("Empty one"));
    addCircle(QStringLiteral("c-two"), QStringLiteral("Two"));
    assign(QStringLiteral("ana"), QStringLiteral("c-two"));
    assign(QStringLiteral("ben"), QStringLiteral("c-two"));
    load(kCircles);
    const std::pair<const char*, const char*> cases[] {
        { "c-empty", "The circle goes. Nothing else changes." },
        { "c-two",
            "The circle goes. The 2 :Handles in it stay exactly as they are — chats, messages and settings — only "
            "the grouping is removed." },
    };
    // The empty circle goes first. Waiting for its row to vanish ends one deletion before the next
    // click, so the second round does not meet the old dialog or a list about to move.
    for (const auto& [id, body] : cases) {
        clickOn(QStringLiteral("circle-row-") + QString::fromUtf8(id));
        VELKANI_WAIT_TRUE(shown(QStringLiteral("circle-action-delete")));
        clickOn(QStringLiteral("circle-action-delete"));
        VELKANI_WAIT_TRUE(shown(QStringLiteral("dialog-body")));
        EXPECT_EQ(shownText(QStringLiteral("dialog-body")), QString::fromUtf8(body));
        clickOn(QStringLiteral("dialog-confirm"));
        VELKANI_WAIT_TRUE(!shown(QStringLiteral("circle-row-") + QString::fromUtf8(id)));
    }
    EXPECT_TRUE(state().chats().circlesSorted().isEmpty());
    // Deleting a circle also clears its members' assignments, so no chat points at a circle that
    // is gone. The two chats themselves remain.
    EXPECT_TRUE(m_state->chats().circleAssignments().empty());
    EXPECT_EQ(state().chats().chatConversations().size(), 2);
}

TEST_F(CirclesScreenTest, add_to_circle_checks_the_current_circle_and_moves_the_chat_on_a_tap)
{
    addContact(QStringLiteral("ben"), QStringLiteral("Ben"));
    addCircle(QStringLiteral("c-fam"), QStringLiteral("Fam"));
    addCircle(QStringLiteral("c-work"), QStringLiteral("Work"));
    load(kAddToCircle);
    settle();
    EXPECT_FALSE(shown(QStringLiteral("add-to-circle-leave"))) << "only a chat in a circle can leave one";
    EXPECT_FALSE(shown(QStringLiteral("add-to-circle-current")));

    clickOn(QStringLiteral("add-to-circle-c-fam"));
    VELKANI_WAIT_EQ(circleOf(QStringLiteral("ben")), u"c-fam");
    // A successful tap closes the sheet, so the scene is loaded again for the next step. The state
    // carries over, and the new sheet finds Ben in Fam.
    VELKANI_WAIT_EQ(stackDepth(), 1);
    VELKANI_WAIT_EQ(noticeText(), u":Ben is in Fam");

    load(kAddToCircle);
    settle();
    QQuickItem* fam = shown(QStringLiteral("add-to-circle-c-fam"));
    ASSERT_NE(fam, nullptr);
    EXPECT_TRUE(shown(QStringLiteral("add-to-circle-current")));
    EXPECT_EQ(shownText(QStringLiteral("panel-row-subtitle"), shown(QStringLiteral("add-to-circle-leave"))),
        u"Take it out of Fam — the chat itself is untouched");
    clickOn(QStringLiteral("add-to-circle-c-fam"));
    // Depth 2 shows that the sheet is still open, which the next click relies on.
    EXPECT_EQ(stackDepth(), 2) << "the current circle ignores taps";

    clickOn(QStringLiteral("add-to-circle-c-work"));
    VELKANI_WAIT_EQ(circleOf(QStringLiteral("ben")), u"c-work");

    load(kAddToCircle);
    clickOn(QStringLiteral("add-to-circle-leave"));
    // Leaving removes the assignment, and the sheet closes as it does after a move.
    VELKANI_WAIT_EQ(circleOf(QStringLiteral("ben")), QString());
    EXPECT_EQ(stackDepth(), 1);
}

TEST_F(CirclesScreenTest, manage_circles_leaves_the_sheet_and_asks_for_the_circles_page)
{
    addContact(QStringLiteral("ben"), QStringLiteral("Ben"));
    load(kAddToCircle);
    QSignalSpy pushed(HomeRoutes::instance(), &HomeRoutes::pageRequested);
    clickOn(QStringLiteral("add-to-circle-manage"));
    // The sheet has to be gone by itself: the request is recorded here but nothing pushes the
    // circles page, so a depth of 1 can come from the closing alone.
    VELKANI_WAIT_EQ(stackDepth(), 1);
    ASSERT_EQ(pushed.size(), 1);
    EXPECT_EQ(pushed[0][1].toString(), u"CirclesScreen");
}

TEST_F(CirclesScreenTest, the_picker_lists_only_eligible_chats_and_save_makes_the_circle_exactly_the_picks)
{
    addContact(QStringLiteral("ana"), QStringLiteral("ana"));
    addContact(QStringLiteral("ben"), QStringLiteral("Ben"));
    addContact(QStringLiteral("cy"), QStringLiteral("Cy"));
    // These three must not be listed: the saved-messages chat, a chat whose id starts with "f:",
    // and the official account.
    addChat(Conversation(Contact(Contact::kSavedSelfId, QStringLiteral("Saved"), QString()), {}));
    addChat(Conversation(Contact(QStringLiteral("f:notes"), QStringLiteral("Notes"), QString()), {}));
    addChat(Conversation(
        Contact(QStringLiteral("official"), QStringLiteral("Team"), QString(), false, OfficialAccount::accountId()),
        {}));
    addCircle(QStringLiteral("c-fam"), QStringLiteral("Fam"));
    addCircle(QStringLiteral("c-work"), QStringLiteral("Work"));
    assign(QStringLiteral("ana"), QStringLiteral("c-fam"));
    assign(QStringLiteral("ben"), QStringLiteral("c-work"));
    load(kMembers);
    settle();

    auto* controller
        = shown(QStringLiteral("circle-members"))->property("controller").value<CircleMembersController*>();
    QStringList listed;
    for (const QVariant& row : controller->rows())
        listed.append(row.toMap().value(QStringLiteral("contactId")).toString());
    // The lowercase "ana" stands before Ben and Cy; an order by character code would put it last.
    EXPECT_EQ(listed, (QStringList { QStringLiteral("c-ana"), QStringLiteral("c-ben"), QStringLiteral("c-cy") }));
    // The picks start from the stored members. Ana is in Fam, so one is selected before anything
    // is tapped.
    EXPECT_EQ(shownText(QStringLiteral("circle-members-picked")), u"1 selected");
    EXPECT_EQ(shownText(QStringLiteral("circle-member-note-c-ben")), u"In Work");

    clickOn(QStringLiteral("circle-member-c-ben"));
    EXPECT_EQ(shownText(QStringLiteral("circle-member-note-c-ben")), u"Moves here from Work");
    // Picking Ben made two, and dropping Ana brings the count back to one, so the label reads as
    // at the start although the pick is a different chat.
    clickOn(QStringLiteral("circle-member-c-ana"));
    EXPECT_EQ(shownText(QStringLiteral("circle-members-picked")), u"1 selected");
    EXPECT_EQ(circleOf(QStringLiteral("ben")), u"c-work") << "nothing is stored before Save";

    clickOn(QStringLiteral("circle-members-save"));
    // The assignments are read as soon as the picker has closed, so they have to be in place by
    // then. Save works both ways: Ben is moved in from Work, Ana is taken out, and Cy, never
    // picked, stays without a circle.
    VELKANI_WAIT_EQ(stackDepth(), 1);
    EXPECT_EQ(circleOf(QStringLiteral("ben")), u"c-fam");
    EXPECT_EQ(circleOf(QStringLiteral("ana")), QString());
    EXPECT_EQ(circleOf(QStringLiteral("cy")), QString());
}

TEST_F(CirclesScreenTest, the_picker_of_a_circle_deleted_meanwhile_says_it_is_gone)
{
    addContact(QStringLiteral("ana"), QStringLiteral("Ana"));
    addCircle(QStringLiteral("c-fam"), QStringLiteral("Fam"));
    load(kMembers);
    settle();
    EXPECT_FALSE(shown(QStringLiteral("circle-members-gone")));
    // The circle goes while its picker is open, so the page has to follow the state and withdraw
    // Save, which would have no circle to fill.
    test::await(state().chats().deleteCircle(QStringLiteral("c-fam")));
    settle();
    EXPECT_TRUE(shown(QStringLiteral("circle-members-gone")));
    EXPECT_FALSE(shown(QStringLiteral("circle-members-save")));
}

TEST_F(CirclesScreenTest, a_circle_made_from_the_sheet_takes_the_chat_at_once)
{
    addContact(QStringLiteral("ben"), QStringLiteral("Ben"));
    load(kAddToCircle);
    clickOn(QStringLiteral("add-to-circle-new"));
    VELKANI_WAIT_TRUE(shown(QStringLiteral("form-confirm")));
    // The name editor is not a page of the stack, so the depth stays at 2 while it is open.
    EXPECT_EQ(stackDepth(), 2) << "the sheet stays while the circle is named";
    typePrompt(QStringLiteral(" Frenz "));
    clickOn(QStringLiteral("form-confirm"));
    VELKANI_WAIT_EQ(stackDepth(), 1);
    ASSERT_EQ(state().chats().circlesSorted().size(), 1);
    // The blanks around the typed name are trimmed before it is stored.
    EXPECT_EQ(state().chats().circlesSorted().first().name(), u"Frenz");
    // The new circle's id is made by the store, so it is read back from there for the comparison.
    VELKANI_WAIT_EQ(circleOf(QStringLiteral("ben")), state().chats().circlesSorted().first().id());
}
