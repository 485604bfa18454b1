/*
 * Drives the create-group page with real mouse and key events and checks what it shows, which
 * contacts it offers and which groups it makes. Each test fills the fixture's state with chats,
 * loads the page, then acts through the helpers, which find items by object name. Expectations
 * read both the visible items and the page's controller, so a pick is checked on screen and in the
 * selection. The creation tests also watch the replace signal of the shared HomeRoutes and the
 * notice in the shared NoticeSlot, where success and refusal appear.
 */
#include "app/kit/sheets/notice_slot.h"
#include "app/screens/contacts/create_group.h"
#include "app/screens/home/home_routes.h"
#include "tests/screens/screen_store_fixture.h"
#include "tests/support/await.h"

#include <QSignalSpy>

#include <algorithm>

using namespace velkani;
using velkani::test::drainEvents;

namespace {

constexpr char kPage[] = R"(
    import QtQuick
    import Velkani.Screens
    Window {
        width: 420; height: 760
        CreateGroupScreen { anchors.fill: parent }
    })";

class CreateGroupScreenTest : public test::ScreenStoreTest {
protected:
    // A linked one-to-one chat: contact "c-<key>", account "acct-<key>".
    void addContact(const QString& key, const QString& nickname)
    {
        // The account id is the key the rest of the tests use: row() and the selection go by
        // "acct-<key>", while the signal for a finished group carries a contact id.
        addChat(
            Conversation(Contact(QStringLiteral("c-") + key, nickname, QString(), false, QStringLiteral("acct-") + key),
                QList<Message>()));
    }

    CreateGroupController& controller() const
    {
        // The pointer is dereferenced unchecked, so load() must have run first.
        return *find("create-group")->property("controller").value<CreateGroupController*>();
    }
    // A list row by the item tree: the list's delegates have no QObject parent.
    QQuickItem* row(const QString& key) const
    {
        // Gives null when the list has no such row, which the search tests use to prove that a
        // contact was filtered out.
        return itemNamed(find("create-group-list"), QStringLiteral("create-group-row-acct-") + key);
    }
    static QQuickItem* itemNamed(QQuickItem* item, const QString& name)
    {
        // Depth first, starting with the item itself; the first match ends the search, so object
        // names must be unique within the list.
        if (item->objectName() == name)
            return item;
        for (QQuickItem* child : item->childItems()) {
            if (QQuickItem* found = itemNamed(child, name))
                return found;
        }
        return nullptr;
    }
    QString shownText(const char* name) const { return find<QObject>(name)->property("text").toString(); }

    void click(QQuickItem* item)
    {
        // A failed ASSERT here leaves only this helper, not the calling test, which goes on with
        // the failure recorded.
        ASSERT_NE(item, nullptr);
        QTest::mouseClick(m_window.get(), Qt::LeftButton, {},
            item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
        settle();
    }
    // Types into the field called `name` as the user does, after emptying it.
    void type(const char* name, const QString& text)
    {
        auto* field = find(name);
        // The key events go to the window, so the field must hold the focus before the first one
        // is sent.
        field->forceActiveFocus();
        field->setProperty("text", QString());
        // The character travels in the event's text, as the key code is unknown. An empty text
        // sends nothing and leaves the field cleared.
        for (const QChar ch : text)
            QTest::sendKeyEvent(QTest::Click, m_window.get(), Qt::Key_unknown, QString(ch), Qt::NoModifier);
        settle();
    }
    bool buttonEnabled() const { return find("create-group-button")->isEnabled(); }
};

TEST_F(CreateGroupScreenTest, without_eligible_contacts_only_the_empty_picker_shows)
{
    // Chats that may not join a group: known by name only, a demonstration.
    addChat(Conversation(Contact(QStringLiteral("c-x"), QStringLiteral("Xena"), QString()), QList<Message>()));
    // This one has an account id, so the demonstration flag alone must keep it out.
    addChat(Conversation(
        Contact(QStringLiteral("demo1"), QStringLiteral("Demo"), QString(), false, QStringLiteral("acct-demo"), true),
        QList<Message>()));
    load(kPage);
    // With a name in place, a disabled button can only be due to the missing pick.
    type("create-group-name", QStringLiteral("Friends"));

    EXPECT_FALSE(find("create-group-search")->isVisible());
    EXPECT_FALSE(find("create-group-list")->isVisible());
    EXPECT_FALSE(find("create-group-no-matches")->isVisible());
    EXPECT_TRUE(find("create-group-empty")->isVisible());
    EXPECT_EQ(shownText("create-group-empty-title"), u"No :Handles to add yet");
    EXPECT_EQ(shownText("create-group-info"), u"Add :Handles first — a group needs at least one member.");
    EXPECT_FALSE(buttonEnabled());
}

TEST_F(CreateGroupScreenTest, the_button_needs_a_trimmed_name_and_a_pick)
{
    addContact(QStringLiteral("ada"), QStringLiteral("Ada"));
    load(kPage);
    struct Case {
        const char* name;
        bool picked;
        bool enabled;
    };
    for (const Case& c : { Case { "   ", true, false }, Case { "Friends", false, false },
             Case { "  Friends ", true, true }, Case { "", true, false } }) {
        // The cases share one page, so the pick carries over and the row is clicked only when it
        // differs from the case. Case one picks Ada, case two unpicks her, case three picks her
        // again, and case four finds her picked and clicks nothing.
        if (controller().selection().isEmpty() == c.picked)
            click(row(QStringLiteral("ada")));
        type("create-group-name", QString::fromUtf8(c.name));
        EXPECT_EQ(buttonEnabled(), c.enabled) << "name '" << c.name << "' picked " << c.picked;
    }
}

TEST_F(CreateGroupScreenTest, a_full_selection_dims_the_rest_and_selected_rows_stay_tappable)
{
    // 64 contacts; the first stays unpicked while the other 63 fill the group.
    for (int i = 0; i < 64; ++i)
        addContact(
            QStringLiteral("%1").arg(i, 2, 10, QChar(u'0')), QStringLiteral("Person %1").arg(i, 2, 10, QChar(u'0')));
    load(kPage);
    // Starts at 1 so that "acct-00" stays out. The controller takes account ids, so no row has to
    // be on screen.
    for (int i = 1; i < 64; ++i)
        controller().toggle(QStringLiteral("acct-%1").arg(i, 2, 10, QChar(u'0')));
    settle();

    EXPECT_EQ(shownText("create-group-info"), u"63 selected · up to 63 members");
    // Both pointers are used again after the selection changes, so the list must keep these rows
    // alive rather than rebuild them.
    QQuickItem* unpicked = row(QStringLiteral("00"));
    QQuickItem* picked = row(QStringLiteral("01"));
    EXPECT_DOUBLE_EQ(unpicked->opacity(), 0.45);
    EXPECT_FALSE(unpicked->isEnabled());
    EXPECT_DOUBLE_EQ(picked->opacity(), 1.0);

    click(unpicked);
    // The size alone would miss a swap of one pick for another, hence the check for the id as
    // well.
    EXPECT_EQ(controller().selection().size(), 63);
    EXPECT_FALSE(controller().selection().contains(u"acct-00"));

    click(picked);
    EXPECT_EQ(shownText("create-group-info"), u"62 selected · up to 63 members");
    EXPECT_DOUBLE_EQ(unpicked->opacity(), 1.0);
    // Fills the freed place again, 62 to 63, so the dimming moves to the row just unpicked.
    click(unpicked);
    EXPECT_TRUE(controller().selection().contains(u"acct-00"));
    EXPECT_DOUBLE_EQ(picked->opacity(), 0.45);
}

TEST_F(CreateGroupScreenTest, the_search_matches_display_names_and_names_what_found_nothing)
{
    addContact(QStringLiteral("ada"), QStringLiteral("Ada Lovelace"));
    addContact(QStringLiteral("bob"), QStringLiteral("Bob"));
    load(kPage);

    // Upper case and from the middle of the name, so the match must ignore case and not be tied to
    // the start.
    type("search-input", QStringLiteral("LOVE"));
    EXPECT_NE(row(QStringLiteral("ada")), nullptr);
    EXPECT_EQ(row(QStringLiteral("bob")), nullptr);

    // The padding must be gone from the sentence below, while the typed capital stays.
    type("search-input", QStringLiteral("  Zed "));
    EXPECT_FALSE(find("create-group-list")->isVisible());
    EXPECT_TRUE(find("create-group-no-matches")->isVisible());
    EXPECT_EQ(shownText("create-group-no-matches-title"), u"No :Handle matches");
    EXPECT_EQ(shownText("create-group-no-matches-line"), u"Nothing here is called “Zed”.");
}

TEST_F(CreateGroupScreenTest, a_pick_hidden_by_the_search_joins_the_group_that_replaces_the_page)
{
    openStore();
    // Without an account the state refuses to create a group, as the refusal test shows.
    state().update([](AppStateValues& v) { v.accountId = QStringLiteral("acct-me"); });
    addContact(QStringLiteral("ada"), QStringLiteral("Ada"));
    addContact(QStringLiteral("bob"), QStringLiteral("Bob"));
    load(kPage);
    // Must be listening before the button is clicked, or the signal could be missed.
    QSignalSpy replaced(HomeRoutes::instance(), &HomeRoutes::replaceRequested);
    type("create-group-name", QStringLiteral(" Hikers "));
    click(row(QStringLiteral("ada")));
    type("search-input", QStringLiteral("bo"));
    click(row(QStringLiteral("bob")));
    EXPECT_EQ(row(QStringLiteral("ada")), nullptr);
    EXPECT_EQ(shownText("create-group-info"), u"2 selected · up to 63 members");

    // A second create while the state works makes no second group.
    QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, centreOf("create-group-button"));
    // Called directly because click() would settle first and could let the first creation finish.
    controller().create(find("create-group"));
    VELKANI_WAIT_EQ(replaced.count(), 1);
    EXPECT_EQ(replaced.front().at(1).value<QQuickItem*>(), find("create-group"));
    const QString contactId = replaced.front().at(2).toString();
    const auto created = std::ranges::find_if(
        state().conversations(), [&](const Conversation& c) { return c.contact().id() == contactId; });
    // Must stop the test here, since the iterator is dereferenced next.
    ASSERT_NE(created, state().conversations().end());
    ASSERT_TRUE(created->group());
    EXPECT_EQ(created->group()->name(), u"Hikers");
    // The own account comes first, then the picks in the order they were made, including Ada,
    // whose row the search had hidden.
    EXPECT_EQ(created->group()->members(),
        QStringList({ QStringLiteral("acct-me"), QStringLiteral("acct-ada"), QStringLiteral("acct-bob") }));
    EXPECT_EQ(NoticeSlot::instance()->current(), nullptr);
    // Nor does one while the group's page takes this page's place.
    controller().create(find("create-group"));
    // Gives a wrongly accepted create the chance to send its signal before the counts are checked.
    drainEvents();
    EXPECT_EQ(replaced.count(), 1);
    EXPECT_EQ(
        std::ranges::count_if(state().conversations(), [](const Conversation& c) { return c.contact().isGroup(); }), 1);
}

TEST_F(CreateGroupScreenTest, a_refusal_shows_the_state_sentence_and_keeps_the_page)
{
    struct Case {
        std::optional<QString> account;
        QString name;
        QString sentence;
    };
    const Case cases[] = {
        { std::nullopt, QStringLiteral("Friends"), QStringLiteral("Connect to the relay before creating a group.") },
        // The reserved word does not hold the button back: the state refuses it.
        { QStringLiteral("acct-me"), QStringLiteral("velkani fans"),
            QStringLiteral("\"Velkani\" is reserved for the official account, so it cannot be part of a group "
                           "name. Please choose another name.") },
    };
    addContact(QStringLiteral("ada"), QStringLiteral("Ada"));
    load(kPage);
    click(row(QStringLiteral("ada")));
    QSignalSpy replaced(HomeRoutes::instance(), &HomeRoutes::replaceRequested);
    // Both cases run on the same page with one click on Ada, so the second also relies on the
    // first refusal having kept the pick.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        state().update([&](AppStateValues& v) { v.accountId = c.account; });
        type("create-group-name", c.name);
        ASSERT_TRUE(buttonEnabled());
        click(find("create-group-button"));

        // Waits for the sentence and not just for a notice, since the one from the case before may
        // still be showing.
        VELKANI_WAIT_TRUE(NoticeSlot::instance()->current() != nullptr
            && NoticeSlot::instance()->current()->property("english").toString() == c.sentence);
        EXPECT_EQ(NoticeSlot::instance()->current()->property("kind").toString(), u"error");
        EXPECT_EQ(replaced.count(), 0);
        EXPECT_EQ(shownText("create-group-name"), c.name);
        EXPECT_EQ(controller().selection(), QStringList({ QStringLiteral("acct-ada") }));
        EXPECT_TRUE(buttonEnabled());
    }
}

} // namespace
