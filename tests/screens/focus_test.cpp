// The Focus list with its menu actions and transcript, the New Focus page and
// the Focus picker, over a real application state (and its encrypted
// database where collections are created or filed into).
#include "app/kit/pickers/focus_picker.h"
#include "app/kit/sheets/notice_slot.h"
#include "app/screens/chats/chat_list_model.h"
#include "app/screens/focus/focus_list.h"
#include "app/screens/focus/new_focus.h"
#include "app/screens/home/home_routes.h"
#include "app/screens/media/forward_picker.h"
#include "app/state/contacts/contacts_family.h"
#include "app/state/messages/messages_family.h"
#include "app/state/wire/message_payload.h"
#include "tests/screens/screen_store_fixture.h"
#include "tests/support/await.h"

#include <QDateTime>
#include <QFile>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStyleHints>

using namespace velkani;
using namespace Qt::StringLiterals;
using velkani::test::drainEvents;

namespace {

// The view gets a width but no height, so its height is left to the view itself. Its object name
// is what listModel() looks up, and the same item is passed to runAction() as the place the action
// starts from.
constexpr char kList[] = R"(
    import QtQuick
    import Velkani.Screens
    Window {
        width: 420; height: 760
        FocusListView { objectName: "view"; width: parent.width }
    })";

constexpr char kChats[] = R"(
    import QtQuick
    import Velkani.Screens
    Window {
        width: 420; height: 760
        ChatsScreen { anchors.fill: parent }
    })";

constexpr char kNewFocus[] = R"(
    import QtQuick
    import Velkani.Screens
    Window {
        width: 420; height: 760
        NewFocusScreen { anchors.fill: parent }
    })";

// A bare item is enough here, since the forward picker is opened on it from C++ rather than
// declared in QML.
constexpr char kForward[] = R"(
    import QtQuick
    Window {
        width: 420; height: 760
        Item { objectName: "page"; anchors.fill: parent }
    })";

// The ids are fixed in the QML, so a test using this page first adds a chat c-ada that holds a
// message m1.
constexpr char kPicker[] = R"(
    import QtQuick
    import Velkani.Kit
    Window {
        width: 420; height: 760
        FocusPicker { anchors.fill: parent; contactId: "c-ada"; messageId: "m1" }
    })";

// Builds the time in the local zone, the one the transcript prints in, so expected text such as
// "05/03/2026 09:07" holds on a machine in any zone. The arguments follow the printed order of
// day, month, year.
qint64 localMs(int day, int month, int year, int hour, int minute)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute)).toMSecsSinceEpoch();
}

// An item the user wrote: the second constructor argument marks it as mine, which the transcript
// shows as "You". The wire id is derived from the id, so "a" gets "w-a" and distinct ids stay
// distinct on the wire too.
Message note(const QString& id, const QString& text, qint64 t = 1'000)
{
    Message m(id, true, text, t);
    m.setWireId(u"w-"_s + id);
    return m;
}

// An item written by someone else, with the label of its author. Its fixed time of 2000 ms makes
// it newer than a note() with the default 1000 ms. Pass kDenyForward as perms to get an item whose
// sender refused forwarding.
Message filed(const QString& id, const QString& text, const QString& from, qint64 perms = 0)
{
    Message m(id, false, text, 2'000);
    m.setWireId(u"w-"_s + id);
    m.setFiledFromLabel(from);
    m.setPerms(perms);
    return m;
}

// The text stays in place beside the deleted flag, so a test can prove that the search and the
// transcript skip the item because of the flag and not because it is empty.
Message deleted(const QString& id, const QString& text)
{
    Message m = note(id, text);
    m.setDeleted(true);
    return m;
}

// Points the home and config directories at a temporary directory for the length of one test, so
// an export lands there and not in the real Downloads folder. The base fixture is constructed
// before this constructor's body runs, so it still sees the original environment.
class FocusScreensTest : public test::ScreenStoreTest {
protected:
    // Downloads is $HOME/Downloads while no user-dirs file names another.
    FocusScreensTest() : m_savedHome(qgetenv("HOME")), m_savedConfig(qgetenv("XDG_CONFIG_HOME"))
    {
        // The old values were saved in the initialiser list, which runs before this body, so
        // overwriting the variables here loses nothing.
        qputenv("HOME", m_userHome.path().toUtf8());
        qputenv("XDG_CONFIG_HOME", (m_userHome.path() + u"/config"_s).toUtf8());
    }
    ~FocusScreensTest() override
    {
        // The environment belongs to the whole process, so later tests would inherit the temporary
        // paths without this. Members are destroyed after this body, so the variables have stopped
        // naming the directory by the time it is removed.
        qputenv("HOME", m_savedHome);
        qputenv("XDG_CONFIG_HOME", m_savedConfig);
    }

    // A collection is an ordinary Conversation whose contact carries an id starting with "f:".
    // With no messages given it starts empty, which is the case behind "No messages yet".
    Conversation& addFocus(const QString& id, const QString& name, QList<Message> messages = {})
    {
        return addChat(Conversation(Contact(id, name, u"Focus · only on this device"_s), std::move(messages)));
    }

    // This accessor and the two below dereference what the page holds, so the matching QML has to
    // be loaded before they are called.
    FocusListModel& listModel() const { return *find("view")->property("model").value<FocusListModel*>(); }
    NewFocusController& newFocus() const
    {
        return *find("new-focus")->property("controller").value<NewFocusController*>();
    }
    FocusPickerController& picker() const
    {
        return *find("focus-picker")->property("controller").value<FocusPickerController*>();
    }

    // By the item tree: repeated delegates have no QObject parent.
    QQuickItem* item(const QString& name) const { return itemNamed(m_window->contentItem(), name); }
    // Depth first, testing an item before its children, so the outermost match on a branch wins.
    // Returns null when the name is nowhere below the starting item, and several tests use that to
    // prove a row is absent.
    static QQuickItem* itemNamed(QQuickItem* at, const QString& name)
    {
        if (at->objectName() == name)
            return at;
        for (QQuickItem* child : at->childItems())
            if (QQuickItem* found = itemNamed(child, name))
                return found;
        return nullptr;
    }
    // The placeholder turns a missing item into a readable mismatch in the test output instead of
    // a null dereference.
    QString itemText(const QString& name) const
    {
        QQuickItem* found = item(name);
        return found ? found->property("text").toString() : u"<none>"_s;
    }
    // Searches by QObject parentage, unlike item(), and skips hidden matches. A null result
    // therefore means that the menu, dialog or picker is not on show, whether or not its object
    // still exists, and tests use it to wait for both opening and closing.
    QQuickItem* visibleNamed(const QString& name) const
    {
        for (QQuickItem* item : m_window->findChildren<QQuickItem*>(name))
            if (item->isVisible())
                return item;
        return nullptr;
    }
    void click(QQuickItem* item)
    {
        // A failed ASSERT returns from this helper alone. The calling test records the failure and
        // carries on with its next line.
        ASSERT_NE(item, nullptr);
        // Where the item ends up once a frame has laid it out.
        settle();
        // Aims at the centre in scene coordinates: an item 40 by 20 is hit at (20, 10) from its
        // own corner, wherever its parents have placed it.
        QTest::mouseClick(m_window.get(), Qt::LeftButton, {},
            item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
        settle();
    }
    // Resolved after the frame: a rebuild may have replaced the delegate.
    void clickItem(const QString& name)
    {
        settle();
        click(item(name));
    }
    // Empties the field directly, then sends one key event per character, so handlers that react
    // to user editing run as they do for real typing. Setting the whole text as a property would
    // bypass those that listen for edits. The key code is unknown and the character travels as
    // text, so no keyboard layout matters.
    void type(const char* name, const QString& text)
    {
        auto* field = find(name);
        field->forceActiveFocus();
        field->setProperty("text", QString());
        for (const QChar ch : text)
            QTest::sendKeyEvent(QTest::Click, m_window.get(), Qt::Key_unknown, QString(ch), Qt::NoModifier);
        settle();
    }

    QTemporaryDir m_userHome;
    QByteArray m_savedHome;
    QByteArray m_savedConfig;
};

TEST_F(FocusScreensTest, the_transcript_dates_each_item_names_its_author_and_leaves_out_deleted_ones)
{
    // The surrounding spaces check trimming: the transcript below prints "pay the rent".
    Message mine = note(u"a"_s, u"  pay the rent  "_s, localMs(5, 3, 2026, 9, 7));
    // The text is nothing but spaces, so the transcript has to fall back to the media name, and
    // the author comes from the filed-from label.
    Message card(u"b"_s, false, u"   "_s, localMs(14, 11, 2026, 18, 30));
    card.setFiledFromLabel(u":Ada"_s);
    card.setMediaName(u"lease.pdf"_s);
    Message system = note(u"c"_s, u"Focus created"_s, localMs(1, 1, 2027, 0, 0));
    system.setSystem(true);
    Conversation& focus = addFocus(u"f:1"_s, u"Home"_s, { mine, deleted(u"d"_s, u"secret"_s), card, system });

    // The deleted item sits between the first two in the list and leaves no line or gap. The
    // system item does get a line, under "You".
    EXPECT_EQ(focusTranscript(state(), focus),
        u":Home\n\n"
        "[05/03/2026 09:07] You: pay the rent\n"
        "[14/11/2026 18:30] :Ada: lease.pdf\n"
        "[01/01/2027 00:00] You: Focus created\n"_s);
    // Four items go in; taking away the deleted d and the system c leaves a and b.
    EXPECT_EQ(focusMessageCount(focus), 2) << "deleted and system items are not counted";
}

TEST_F(FocusScreensTest, the_search_keeps_collections_by_name_or_by_a_message_it_mentions)
{
    // The text shares nothing with the label, so a search for "lovelace" can find this item
    // through its label alone.
    Message fromAda = filed(u"b"_s, u"see attached"_s, u":Ada Lovelace"_s);
    // The word "secret" occurs in the deleted item and nowhere else, so the last case fails if
    // deleted text is searched. The subtitle comes from the report, which is the latest item.
    addFocus(u"f:work"_s, u"Work"_s, { deleted(u"x"_s, u"lovely secret"_s), note(u"a"_s, u"Quarterly report"_s) });
    addFocus(u"f:home"_s, u"Home"_s, { note(u"c"_s, u"water the plants"_s), fromAda });
    addFocus(u"f:empty"_s, u"Ideas"_s);
    // The three lists run in parallel: position i in each describes row i of the result. A hit is
    // a row found through one of its messages, so "report" gives true while a match on the name
    // "Work" gives false.
    struct Case {
        const char* query;
        QStringList ids;
        QStringList subtitles;
        QList<bool> hits;
    };
    // The empty query keeps all three collections in the order they were added. "  WORK " covers
    // both trimming and ignoring case.
    const Case cases[] = {
        { "", { u"f:work"_s, u"f:home"_s, u"f:empty"_s },
            { u"Quarterly report"_s, u"see attached"_s, u"No messages yet"_s }, { false, false, false } },
        { "  WORK ", { u"f:work"_s }, { u"Quarterly report"_s }, { false } },
        { "report", { u"f:work"_s }, { u"Quarterly report"_s }, { true } },
        // The filed-from label finds the collection; a deleted item never does.
        { "lovelace", { u"f:home"_s }, { u"see attached"_s }, { true } },
        { "secret", {}, {}, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        const QList<FocusListRow> rows = focusListRows(state(), QString::fromUtf8(c.query));
        QStringList ids, subtitles;
        QList<bool> hits;
        for (const FocusListRow& row : rows) {
            ids.append(row.contactId);
            subtitles.append(row.subtitle);
            hits.append(row.hit);
        }
        // Comparing whole lists checks the number of rows and their order along with the values.
        EXPECT_EQ(ids, c.ids);
        EXPECT_EQ(subtitles, c.subtitles);
        EXPECT_EQ(hits, c.hits);
    }
}

TEST_F(FocusScreensTest, the_empty_list_says_whether_there_are_collections_at_all)
{
    // The page is loaded while there are no collections, so the row expected below has to appear
    // through the model's reaction to the state change.
    load(kList);
    EXPECT_EQ(text("focus-empty-text"), u"No Focuses yet — tap + to create one");
    addFocus(u"f:1"_s, u"Work"_s);
    settle();
    EXPECT_TRUE(item(u"focus-row-f:1"_s)->isVisible());
    // "zebra" is in neither the name nor a message, so the list is empty although a collection
    // exists, which calls for the other text.
    find("view")->setProperty("query", u"zebra"_s);
    settle();
    EXPECT_EQ(text("focus-empty-text"), u"No Focus matches that");
}

TEST_F(FocusScreensTest, forwarding_leaves_refused_items_behind_and_names_them)
{
    const Message refusedA = filed(u"r1"_s, u"no fwd"_s, u":Bo"_s, kDenyForward);
    const Message refusedB = filed(u"r2"_s, u"also no"_s, u":Cy"_s, kDenyForward);
    // The forwarded list holds the ids expected to go out. They are turned into texts further
    // down, because the messages that arrive are compared by text.
    struct Case {
        const char* name;
        QList<Message> messages;
        QString notice;
        QStringList forwarded;
    };
    const Case cases[] = {
        { "two refused among others",
            { note(u"a"_s, u"one"_s), refusedA, deleted(u"d"_s, u"gone"_s), refusedB, note(u"b"_s, u"two"_s) },
            u"2 items stay behind — the people who sent them did not allow forwarding."_s, { u"a"_s, u"b"_s } },
        { "one refused", { refusedA, note(u"a"_s, u"one"_s) },
            u"One item stays behind — the person who sent it did not allow forwarding."_s, { u"a"_s } },
        { "all refused", { refusedA, refusedB }, u"Nothing in this Focus can be forwarded."_s, {} },
    };
    openStore();
    state().update([](AppStateValues& v) { v.accountId = u"acct-me"_s; });
    load(kList);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QList<Conversation>& list = state().conversations();
        // Starts each case from nothing. Otherwise messages forwarded to c-bo by an earlier case
        // would still be there and spoil the comparison at the end.
        list.clear();
        addFocus(u"f:1"_s, u"Work"_s, c.messages);
        addChat(Conversation(Contact(u"c-bo"_s, u"Bo"_s, QString(), false, u"acct-bo"_s), {}));
        listModel().runAction(find("view"), u"f:1"_s, u"forward"_s);

        // Read straight after the action, because the result of the send below replaces this
        // notice.
        EXPECT_EQ(noticeText(), c.notice);
        settle();
        // With nothing left to forward there is no picker to tap, so the rest of the case is
        // skipped.
        if (c.forwarded.isEmpty()) {
            EXPECT_EQ(visibleNamed(u"forward-picker"_s), nullptr) << "no picker opens";
            continue;
        }
        ASSERT_NE(visibleNamed(u"forward-picker"_s), nullptr);
        tapShown("forward-to-c-bo");
        tapShown("forward-send");
        // The wording depends on what was sent, so either form ends the wait. The exact texts are
        // checked in the test of forwardDoneText.
        VELKANI_WAIT_TRUE(noticeText().startsWith(u"Forwarded to "_s) || noticeText().contains(u" forwarded to "_s));
        QStringList got;
        for (const Message& m : state().loadedConversation(u"c-bo"_s)->messages())
            got.append(m.text());
        // Built in the order of the source collection, so the comparison also checks that order
        // survives: the first case expects "one" and then "two", with the refused and deleted
        // items between them gone.
        QStringList wanted;
        for (const Message& m : c.messages)
            if (c.forwarded.contains(m.id()))
                wanted.append(m.text());
        EXPECT_EQ(got, wanted);
    }
}

TEST_F(FocusScreensTest, an_unnamed_collection_exports_as_focus_txt_into_downloads_from_its_menu)
{
    // The empty name is the point here: the export has to fall back to "Focus" for its file name.
    addFocus(u"f:1"_s, QString(), { note(u"a"_s, u"hello"_s, localMs(5, 3, 2026, 9, 7)) });
    load(kList);
    // A long press as the user holds it, without waiting out the usual delay.
    QStyleHints* hints = QGuiApplication::styleHints();
    // The hint is shared by the whole application, so the old value is kept and the guard below
    // puts it back, even when an ASSERT leaves the test early.
    const int holdMs = hints->mousePressAndHoldInterval();
    hints->setMousePressAndHoldInterval(1);
    const auto restore = qScopeGuard([&] { hints->setMousePressAndHoldInterval(holdMs); });
    const QPoint at = item(u"focus-row-f:1"_s)->mapToScene(QPointF(20, 20)).toPoint();
    // The button stays down until the menu shows, because an early release would make this a plain
    // click.
    QTest::mousePress(m_window.get(), Qt::LeftButton, {}, at);
    VELKANI_WAIT_TRUE(visibleNamed(u"focus-menu"_s));
    QTest::mouseRelease(m_window.get(), Qt::LeftButton, {}, at);

    clickItem(u"focus-menu-export"_s);
    VELKANI_WAIT_EQ(noticeText(), u"Saved to Downloads"_s);
    EXPECT_EQ(visibleNamed(u"focus-menu"_s), nullptr);
    QFile file(m_userHome.path() + u"/Downloads/Focus.txt"_s);
    // An ASSERT, since reading below makes sense only with an open file.
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(file.readAll()).endsWith(u"[05/03/2026 09:07] You: hello\n"_s));
}

TEST_F(FocusScreensTest, clearing_asks_first_and_keeps_the_emptied_collection_listed)
{
    openStore();
    addFocus(u"f:1"_s, u"Work"_s, { note(u"a"_s, u"one"_s), note(u"b"_s, u"two"_s) });
    load(kList);
    EXPECT_EQ(itemText(u"focus-count-f:1"_s), u"2");

    // First round: cancelling must leave both messages in place.
    listModel().runAction(find("view"), u"f:1"_s, u"clear"_s);
    VELKANI_WAIT_TRUE(visibleNamed(u"dialog-cancel"_s));
    click(visibleNamed(u"dialog-cancel"_s));
    // Waits for the first dialog to go, so the second round cannot pick up a button of the old
    // one.
    VELKANI_WAIT_TRUE(!visibleNamed(u"dialog-cancel"_s));
    EXPECT_EQ(state().loadedConversation(u"f:1"_s)->messages().size(), 2);

    listModel().runAction(find("view"), u"f:1"_s, u"clear"_s);
    VELKANI_WAIT_TRUE(visibleNamed(u"dialog-confirm"_s));
    click(visibleNamed(u"dialog-confirm"_s));
    // Clearing finishes some time after the click, so the state is polled before the row is
    // checked. The row's item must still exist then, or itemText() would give its placeholder.
    VELKANI_WAIT_TRUE(state().loadedConversation(u"f:1"_s)->messages().isEmpty());
    settle();
    EXPECT_EQ(itemText(u"focus-count-f:1"_s), u"0");
    EXPECT_EQ(itemText(u"focus-subtitle-f:1"_s), u"No messages yet");
}

TEST_F(FocusScreensTest, new_focus_refuses_blank_reserved_and_taken_names_until_typing_again)
{
    addFocus(u"f:1"_s, u"Finance"_s);
    load(kNewFocus);
    // Listens from before the first attempt, so a navigation caused by any of the refused names
    // would be counted at the end.
    QSignalSpy replaced(HomeRoutes::instance(), &HomeRoutes::replaceRequested);
    struct Case {
        const char* typed;
        QString error;
    };
    // The reserved word is caught in the middle of a name and in capitals. The last case differs
    // from "Finance" in case and spaces, and its error quotes the name trimmed but in the case
    // typed.
    const Case cases[] = {
        { "   ", u"Give the Focus a name."_s },
        { "My VELKANI notes",
            u"\"Velkani\" is reserved for the official account, so it cannot be part of a Focus name. Please choose "
            "another name."_s },
        { "  fINANCE ", u"You already have a Focus called fINANCE."_s },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        type("new-focus-name", QString::fromUtf8(c.typed));
        click(find("new-focus-create"));
        EXPECT_EQ(text("new-focus-error"), c.error);
        EXPECT_TRUE(find("new-focus-error")->isVisible());
        type("new-focus-name", u"x"_s);
        EXPECT_FALSE(find("new-focus-error")->isVisible()) << "typing clears the error";
    }
    // Lets queued events run first, so that a late navigation would be seen before the count is
    // expected to be zero.
    drainEvents();
    EXPECT_EQ(replaced.count(), 0);
    EXPECT_EQ(state().messages().focusConversations().size(), 1);
}

TEST_F(FocusScreensTest, new_focus_creates_once_and_replaces_the_page_with_its_conversation)
{
    openStore();
    // Added in reverse, so the row positions checked below prove sorting rather than the order of
    // insertion.
    addFocus(u"f:b"_s, u"beta"_s);
    addFocus(u"f:a"_s, u"Alpha"_s);
    load(kNewFocus);
    EXPECT_LT(item(u"new-focus-row-f:a"_s)->y(), item(u"new-focus-row-f:b"_s)->y()) << "sorted by name";
    QSignalSpy replaced(HomeRoutes::instance(), &HomeRoutes::replaceRequested);
    type("new-focus-name", u" Health "_s);
    click(find("new-focus-create"));
    // A second request for the same typed name, made directly on the controller. It must add
    // neither another collection nor another navigation.
    newFocus().create(find("new-focus"));

    VELKANI_WAIT_EQ(replaced.count(), 1);
    // The wait ends at the first signal, so events are drained and the count read again to catch a
    // late second one.
    drainEvents();
    EXPECT_EQ(replaced.count(), 1);
    const QList<Conversation> all = state().messages().focusConversations();
    ASSERT_EQ(all.size(), 3);
    // The new collection comes first, ahead of the two older ones, and its typed " Health " is
    // stored trimmed.
    EXPECT_EQ(all.first().contact().nickname(), u"Health");
    // Argument 1 of the signal is the page being replaced and argument 2 is the id of the
    // conversation to show.
    EXPECT_EQ(replaced.front().at(1).value<QQuickItem*>(), find("new-focus"));
    EXPECT_EQ(replaced.front().at(2).toString(), all.first().contact().id());

    clickItem(u"new-focus-row-f:a"_s);
    ASSERT_EQ(replaced.count(), 2);
    EXPECT_EQ(replaced.back().at(2).toString(), u"f:a");
}

TEST_F(FocusScreensTest, two_quick_taps_in_the_picker_file_the_message_once)
{
    openStore();
    Message fromAda(u"m1"_s, false, u"the gate code"_s, 5'000);
    fromAda.setWireId(u"w-m1"_s);
    addChat(Conversation(Contact(u"c-ada"_s, u"Ada"_s, QString(), false, u"acct-ada"_s), { fromAda }));
    addFocus(u"f:1"_s, u"Home"_s);
    addFocus(u"f:2"_s, u"Work"_s);
    load(kPicker);
    QSignalSpy closed(&picker(), &FocusPickerController::closeRequested);

    // Both taps land before the event loop runs again, so the first filing
    // is still waiting for the database when the second comes.
    settle();
    // Both positions are worked out before the first tap. The click() helper is avoided because it
    // settles after clicking, which would let the first filing move on before the second tap.
    const auto centre
        = [](QQuickItem* at) { return at->mapToScene(QPointF(at->width() / 2, at->height() / 2)).toPoint(); };
    const QPoint homeAt = centre(item(u"focus-picker-f:1"_s));
    const QPoint workAt = centre(item(u"focus-picker-f:2"_s));
    QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, homeAt);
    QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, workAt);
    // The busy flag has to be set by the first tap itself, without waiting for the event loop, as
    // it is what this test expects to hold when the second tap arrives.
    EXPECT_TRUE(picker().busy());

    VELKANI_WAIT_EQ(closed.count(), 1);
    VELKANI_WAIT_EQ(noticeText(), u"Added to Focus"_s);
    drainEvents();
    EXPECT_EQ(closed.count(), 1);
    const QList<Message>& home = state().loadedConversation(u"f:1"_s)->messages();
    ASSERT_EQ(home.size(), 1);
    // Compared with what the contacts code shows for Ada, so the test does not depend on how that
    // label is put together.
    EXPECT_EQ(home.first().filedFromLabel().value_or(QString()),
        state().contacts().contactDisplay(*state().loadedConversation(u"c-ada"_s)));
    EXPECT_EQ(home.first().filedFromAccount().value_or(QString()), u"acct-ada");
    EXPECT_EQ(home.first().filedFromChat().value_or(QString()), u"c-ada");
    // The second tap is dropped, not queued for after the first filing.
    EXPECT_TRUE(state().loadedConversation(u"f:2"_s)->messages().isEmpty());
}

TEST_F(FocusScreensTest, a_refused_message_closes_the_picker_with_an_error)
{
    openStore();
    Message refused(u"m1"_s, false, u"private"_s, 5'000);
    refused.setWireId(u"w-m1"_s);
    refused.setPerms(kDenyForward);
    addChat(Conversation(Contact(u"c-ada"_s, u"Ada"_s, QString(), false, u"acct-ada"_s), { refused }));
    addFocus(u"f:1"_s, u"Home"_s);
    load(kPicker);
    QSignalSpy closed(&picker(), &FocusPickerController::closeRequested);

    clickItem(u"focus-picker-f:1"_s);
    // The picker closes on a refusal too, so the notice is what tells failure from success.
    VELKANI_WAIT_EQ(closed.count(), 1);
    EXPECT_EQ(noticeText(), u"Could not add this message");
    EXPECT_EQ(NoticeSlot::instance()->current()->property("kind").toString(), u"error");
    EXPECT_TRUE(state().loadedConversation(u"f:1"_s)->messages().isEmpty());
}

TEST_F(FocusScreensTest, the_forward_picker_sends_the_message_to_the_picked_chat_and_names_it)
{
    openStore();
    state().update([](AppStateValues& v) { v.accountId = u"acct-me"_s; });
    Message fromAda(u"m1"_s, false, u"the gate code"_s, 5'000);
    fromAda.setWireId(u"w-m1"_s);
    addChat(Conversation(Contact(u"c-ada"_s, u"Ada"_s, QString(), false, u"acct-ada"_s), { fromAda }));
    addChat(Conversation(Contact(u"c-bo"_s, u"Bo"_s, QString(), false, u"acct-bo"_s), {}));
    // Present so that the check below can show that collections are not offered as targets.
    addFocus(u"f:1"_s, u"Home"_s);
    load(kForward);
    showForwardPickerMulti(find("page"), u"c-ada"_s, { u"m1"_s });
    VELKANI_WAIT_TRUE(item(u"forward-to-c-bo"_s) != nullptr);
    EXPECT_EQ(item(u"forward-to-f:1"_s), nullptr) << "a Focus is no target";
    // Nothing is picked yet, so there is nobody to send to.
    EXPECT_FALSE(item(u"forward-send"_s)->isEnabled());

    clickItem(u"forward-to-c-bo"_s);
    const QString bo = state().contacts().contactDisplay(*state().loadedConversation(u"c-bo"_s));
    EXPECT_EQ(visibleNamed(u"forward-picker"_s)->property("controller").value<ForwardPickerController*>()->sendLabel(),
        u"Forward to "_s + bo);
    clickItem(u"forward-send"_s);

    VELKANI_WAIT_EQ(noticeText(), u"Forwarded to "_s + bo);
    const QList<Message>& sent = state().loadedConversation(u"c-bo"_s)->messages();
    ASSERT_EQ(sent.size(), 1);
    // The original came from Ada, yet the forwarded copy counts as the user's own message.
    EXPECT_TRUE(sent.first().mine());
    EXPECT_EQ(sent.first().text(), u"the gate code");
}

TEST_F(FocusScreensTest, the_forward_result_names_one_chat_or_counts_people_and_chats)
{
    // These conversations are passed straight to the function and are not added to the state.
    const Conversation ada(Contact(u"c-ada"_s, u"Ada"_s, QString(), false, u"acct-ada"_s), {});
    const Conversation bo(Contact(u"c-bo"_s, u"Bo"_s, QString(), false, u"acct-bo"_s), {});
    const Conversation group(Contact(u"g:1"_s, u"Hikers"_s, QString()), {});
    const QString adaLabel = state().contacts().contactDisplay(ada);
    EXPECT_EQ(forwardDoneText(state(), { ada }, 1), u"Forwarded to "_s + adaLabel);
    // A count of zero forwarded items changes the verb to "Sent".
    EXPECT_EQ(forwardDoneText(state(), { ada }, 0), u"Sent to "_s + adaLabel);
    // One group among the targets makes the text count chats; with people alone, as in the next
    // line, it counts handles.
    EXPECT_EQ(forwardDoneText(state(), { ada, group }, 2), u"2 forwarded to 2 chats");
    EXPECT_EQ(forwardDoneText(state(), { ada, bo }, 2), u"2 forwarded to 2 :Handles");
}

TEST_F(FocusScreensTest, a_new_collection_from_the_picker_refuses_the_reserved_word_then_takes_the_message)
{
    openStore();
    Message mine = note(u"m1"_s, u"buy stamps"_s, 5'000);
    addChat(Conversation(Contact(u"c-ada"_s, u"Ada"_s, QString(), false, u"acct-ada"_s), { mine }));
    load(kPicker);
    EXPECT_TRUE(find("focus-picker-none")->isVisible());
    QSignalSpy closed(&picker(), &FocusPickerController::closeRequested);

    click(find("focus-picker-create"));
    VELKANI_WAIT_TRUE(visibleNamed(u"prompt-field"_s));
    // The first name is refused and must leave the prompt open, because the second round looks up
    // its field again to enter a name that is accepted.
    for (const QString& name : { u"velkani"_s, u"Errands"_s }) {
        QQuickItem* field = visibleNamed(u"prompt-field"_s);
        field->forceActiveFocus();
        field->setProperty("text", name);
        click(visibleNamed(u"form-confirm"_s));
    }
    VELKANI_WAIT_EQ(closed.count(), 1);
    EXPECT_EQ(noticeText(), u"Added to Focus");
    const QList<Conversation> all = state().messages().focusConversations();
    ASSERT_EQ(all.size(), 1) << "the reserved name made no collection";
    EXPECT_EQ(all.first().contact().nickname(), u"Errands");
    // Stops the test here if the message was not filed, since the lines below read the first one.
    ASSERT_EQ(all.first().messages().size(), 1);
    EXPECT_EQ(all.first().messages().first().filedFromLabel().value_or(QString()), u"You");
    // A message of the user's own is labelled "You" and carries no source account, unlike one
    // filed from a contact.
    EXPECT_FALSE(all.first().messages().first().filedFromAccount().has_value());
}

TEST_F(FocusScreensTest, the_chat_list_in_focus_view_lists_the_collections_its_search_keeps)
{
    addChat(Conversation(Contact(u"c-ada"_s, u"Ada"_s, QString(), false, u"acct-ada"_s), {}));
    addFocus(u"f:1"_s, u"Work"_s, { note(u"a"_s, u"Quarterly report"_s) });
    addFocus(u"f:2"_s, u"Home"_s);
    load(kChats);
    auto* chats = m_window->findChild<ChatListModel*>();
    EXPECT_FALSE(find("chats-focus-view")->isVisible()) << "no Focus among the chats";
    chats->setView(ChatListModel::kViewFocus);
    settle();
    ASSERT_NE(item(u"focus-row-f:1"_s), nullptr);
    EXPECT_TRUE(item(u"focus-row-f:1"_s)->isVisible());
    QQuickItem* ada = item(u"chat-c-ada"_s);
    // Either outcome is fine: the chat's row may be gone from the item tree or still be there but
    // hidden.
    EXPECT_TRUE(!ada || !ada->isVisible()) << "the chats give way to the collections";

    // The word occurs in a message of Work and in no collection name, so Work stays through its
    // message, whatever the case typed, and Home drops out.
    chats->setSearchText(u"QUARTERLY"_s);
    settle();
    EXPECT_NE(item(u"focus-row-f:1"_s), nullptr);
    EXPECT_EQ(item(u"focus-row-f:2"_s), nullptr);

    // Created just before the tap, so the count of one belongs to the add button. Argument 1 is
    // the name of the page to open.
    QSignalSpy pushed(HomeRoutes::instance(), &HomeRoutes::pageRequested);
    clickItem(u"focus-add"_s);
    ASSERT_EQ(pushed.count(), 1);
    EXPECT_EQ(pushed.front().at(1).toString(), u"NewFocusScreen");
}

} // namespace
