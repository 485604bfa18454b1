// The chat row over a headless state: what its lines show, the marks a
// selected row keeps from the hover, the tap, long press and photo tap, and
// the swipes that ask before anything changes and always spring back.
#include "app/data/official_account.h"
#include "app/kit/labels/time_labels.h"
#include "app/kit/two_pane_scope.h"
#include "app/screens/chats/chat_row_facts.h"
#include "app/screens/chats/chat_row_line2.h"
#include "app/screens/home/home_routes.h"
#include "app/state/chats/chats_family.h"
#include "app/state/contacts/contacts_family.h"
#include "tests/screens/screen_fixture.h"
#include "tests/support/qt_printers.h"

#include <QSignalSpy>

using namespace velkani;
using namespace Qt::StringLiterals;

namespace {

// Rows of `rows` ({id, archived, blocked}) in a column under an item that
// publishes the two-pane scope while `wide`.
constexpr char kRows[] = R"(
    import QtQuick
    import Velkani.Kit
    import Velkani.Screens
    Window {
        id: window
        width: 420; height: 400
        property var rows: []
        property bool wide: false
        property alias pane: scope
        Item {
            anchors.fill: parent
            property TwoPaneScope velkaniTwoPane: window.wide ? scope : null
            TwoPaneScope { id: scope }
            Column {
                width: parent.width
                Repeater {
                    model: window.rows
                    ChatRow {
                        contactId: modelData.id
                        archived: !!modelData.archived
                        blocked: !!modelData.blocked
                    }
                }
            }
        }
    })";

// A chat has two ids. Rows and loadedConversation go by the contact id, while archiving and
// blocking go by the account id, so the two constants can't stand in for each other.
const QString kAda = QStringLiteral("c-ada");
const QString kAdaAccount = QStringLiteral("acct-ada");
const QString kGroup = QStringLiteral("g:grp");
const QString kOfficial = QStringLiteral("c-official");

Message textMessage(const char* id, bool mine, const char* text, qint64 t = 1792666000000)
{
    return Message(QString::fromUtf8(id), mine, QString::fromUtf8(text), t);
}

class ChatRowTest : public test::ScreenTest {
protected:
    // Some tests change a conversation through the reference they hold, or call setChatSwipe. They
    // run this empty update afterwards so that the loaded row has caught up before anything is
    // expected of it.
    void notify()
    {
        state().update([](AppStateValues&) {});
        settle();
    }
    // The returned reference is to the chat held by the state, so a test can change Ada after her
    // row is built. Follow such a change with notify().
    Conversation& addAda(QList<Message> messages = {}, int unread = 0, bool online = false)
    {
        return addChat(
            Conversation(Contact(kAda, QStringLiteral("Ada Lovelace"), QStringLiteral("ada"), online, kAdaAccount),
                std::move(messages), unread));
    }
    void addGroup()
    {
        addChat(Conversation(Contact(kGroup, QStringLiteral("Friends"), QString()), {}, 0, true,
            Group(QStringLiteral("grp"), QStringLiteral("Friends"), { kAdaAccount }, {}, 1, kAdaAccount)));
    }
    // The contact id is made up here, but the account id is taken from OfficialAccount, so the
    // fixture stays in step with the id the app itself uses.
    void addOfficial()
    {
        addChat(Conversation(Contact(kOfficial, QStringLiteral("Velkani"), QStringLiteral("Velkani"), false,
                                 OfficialAccount::accountId()),
            {}));
    }

    // Loads the rows of these contact ids (maps with "id" and the flags).
    void show(const QVariantList& rows)
    {
        // Loading builds a new window whose rows are empty, so the rows are set after it and
        // settled before a test looks for them. Tests fill the state before they call this.
        load(kRows);
        m_window->setProperty("rows", rows);
        settle();
    }
    // ChatRow takes archived and blocked from this map, not from the state. A test that archives
    // or blocks in the state has to pass the same flags here, or row and state disagree.
    static QVariantMap rowOf(const QString& id, bool archived = false, bool blocked = false)
    {
        return { { QStringLiteral("id"), id }, { QStringLiteral("archived"), archived },
            { QStringLiteral("blocked"), blocked } };
    }

    // Repeater rows are items of the scene but no QObject children of it.
    static QQuickItem* named(QQuickItem* root, const QString& name)
    {
        // Searches depth first and returns the first match, the root itself included. Visibility
        // isn't considered, so a hidden item is found too; shows() checks that on top. The root
        // must not be null.
        if (root->objectName() == name)
            return root;
        for (QQuickItem* child : root->childItems())
            if (QQuickItem* found = named(child, name))
                return found;
        return nullptr;
    }
    QQuickItem* part(const QString& key, const QString& id = kAda) const
    {
        // An item's name is the key followed by the contact id: "chat-time-" and "c-ada" give
        // "chat-time-c-ada". An empty id looks for the bare key.
        return named(m_window->contentItem(), key + id);
    }
    QString textOf(const QString& key, const QString& id = kAda) const
    {
        QQuickItem* item = part(key, id);
        // The marker text keeps an absent item apart from an empty one, so a test that expects an
        // empty line fails when the line isn't there at all.
        return item ? item->property("text").toString() : QStringLiteral("<missing>");
    }
    bool shows(const QString& key, const QString& id = kAda) const
    {
        // False for a hidden item and for one that doesn't exist, so a negative expectation holds
        // in both cases.
        QQuickItem* item = part(key, id);
        return item && item->isVisible();
    }
    // The row-wide marks of the row `id` (their keys carry no id).
    QQuickItem* mark(const char* key, const QString& id) const
    {
        // Two rows hold items of the same name, so the search starts at the row. From the window
        // it would return the first row's mark whichever id was asked for. The row has to exist.
        return named(part(QStringLiteral("chat-"), id), QString::fromUtf8(key));
    }
    QPoint centre(QQuickItem* item) const
    {
        // Worked out afresh on each call, because an item's place in the scene changes with the
        // layout and with a drag.
        return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
    }
    // The visible item of that name (a dialog's button), or null.
    QQuickItem* visibleNamed(const char* name) const
    {
        // Goes through the object tree, which reaches a dialog's parts but not the rows of the
        // Repeater; those need named(). Hidden items of the same name are passed over.
        for (QQuickItem* item : m_window->findChildren<QQuickItem*>(QString::fromUtf8(name)))
            if (item->isVisible())
                return item;
        return nullptr;
    }
    void clickVisible(const char* name)
    {
        settle();
        QQuickItem* item = visibleNamed(name);
        // A failed assertion leaves only this helper, not the test that called it, so the caller's
        // next expectations still run.
        ASSERT_NE(item, nullptr) << name;
        QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, centre(item));
    }

    // Drags the row `id` by `dx` from its middle and lets go.
    void swipe(const QString& id, int dx)
    {
        // Starting half the distance before the middle centres the drag on the row. For dx 300 it
        // runs from 150 px left of the middle to 150 px right of it in ten moves of 30 px; for
        // -300 it is mirrored. A single jump would not look like a drag to the row.
        const QPoint from = centre(part(QStringLiteral("chat-"), id)) - QPoint(dx / 2, 0);
        QTest::mousePress(m_window.get(), Qt::LeftButton, {}, from);
        for (int step = 1; step <= 10; ++step)
            QTest::mouseMove(m_window.get(), from + QPoint(dx * step / 10, 0));
        QTest::mouseRelease(m_window.get(), Qt::LeftButton, {}, from + QPoint(dx, 0));
    }
    // The offset of the sliding part inside its row: 0 at rest, positive when dragged to the
    // right.
    qreal slideX(const QString& id) const { return part(QStringLiteral("chat-slide-"), id)->x(); }
};

TEST(ChatRowLine2, ChoosesBetweenLastSeenAndTheLastMessage)
{
    const Message theirs = textMessage("m1", false, "hi");
    const Message mine = textMessage("m2", true, "hi");
    // Built from JSON so that it can carry the deletion mark. It still has its text "gone", which
    // the line must replace with the deletion wording.
    const Message deletedMine = Message::fromJson(
        Json { { "id", "m9" }, { "mine", true }, { "text", "gone" }, { "t", 1792666000000 }, { "del", true } });
    // Earlier than the messages' time by 6,000,000 ms, or 100 minutes, so the last-seen time and
    // the message time are never the same value.
    const qint64 seen = 1792660000000;
    const PresenceInfo offline { false, seen };
    // The last message is a pointer so that null can stand for a chat without messages; it points
    // at the messages above, which outlive the table.
    struct Case {
        const char* name;
        ChatLine2 mode;
        bool lastSeenApplies;
        bool online;
        std::optional<PresenceInfo> presence;
        const Message* last;
        QString expected;
    };
    // In last-seen mode an online contact gets an empty line, an offline one the last-seen text,
    // and one without presence data falls back to the message. The group case has presence data
    // too, but last-seen doesn't apply to it, and with no message either it ends at the greeting.
    // The last-seen text comes from formatLastSeen, so its wording isn't fixed here.
    const Case cases[] = {
        { "no message", ChatLine2::message, true, false, std::nullopt, nullptr, u"Say hello 👋"_s },
        { "their message", ChatLine2::message, true, false, std::nullopt, &theirs, u"hi"_s },
        { "my message", ChatLine2::message, true, false, std::nullopt, &mine, u"You: hi"_s },
        { "my deleted message", ChatLine2::message, true, false, std::nullopt, &deletedMine,
            u"You: This message was deleted"_s },
        { "online in last-seen mode", ChatLine2::lastSeen, true, true, PresenceInfo { true }, &theirs, QString() },
        { "offline with a last-seen time", ChatLine2::lastSeen, true, false, offline, &theirs, formatLastSeen(seen) },
        { "no presence data", ChatLine2::lastSeen, true, false, std::nullopt, &theirs, u"hi"_s },
        { "a group or the official account", ChatLine2::lastSeen, false, false, offline, nullptr, u"Say hello 👋"_s },
        { "message mode ignores presence", ChatLine2::message, true, true, offline, &theirs, u"hi"_s },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ChatLine2Input input { c.mode, c.lastSeenApplies, c.online, c.presence,
            c.last ? std::optional<Message>(*c.last) : std::nullopt };
        EXPECT_EQ(chatRowLine2(input), c.expected);
    }
}

TEST_F(ChatRowTest, SecondLineShowsTheLastMessageOrAGreeting)
{
    addAda();
    // Both messages carry the same default time, so "see you" can only be chosen for its place at
    // the end of the list. Being mine, it also gets the "You: " prefix.
    addChat(Conversation(
        Contact(QStringLiteral("c-bo"), QStringLiteral("Bo"), QStringLiteral("bo"), false, QStringLiteral("acct-bo")),
        { textMessage("m1", false, "first"), textMessage("m2", true, "see you") }));
    show({ rowOf(kAda), rowOf(QStringLiteral("c-bo")) });

    EXPECT_EQ(textOf(u"chat-line2-"_s), u"Say hello 👋");
    EXPECT_FALSE(shows(u"chat-time-"_s)) << "no message, no time";
    EXPECT_EQ(textOf(u"chat-line2-"_s, u"c-bo"_s), u"You: see you");
    EXPECT_TRUE(shows(u"chat-time-"_s, u"c-bo"_s));
}

TEST_F(ChatRowTest, TypingHidesOnline)
{
    Conversation& ada = addAda({}, 0, true);
    show({ rowOf(kAda) });
    EXPECT_EQ(textOf(u"chat-live-"_s), u"Online");
    EXPECT_EQ(textOf(u"chat-line2-"_s), QString()) << "the Online label already says it";

    // Set directly on the conversation, which is why notify() follows. Online is still true here,
    // so this shows that typing wins over it in the one live label.
    ada.setTyping(true);
    notify();
    settle();
    EXPECT_EQ(textOf(u"chat-live-"_s), u"texting");

    // withOnline returns a changed contact, which has to be set back. Both reasons for the label
    // go in one step, so neither can keep it visible.
    ada.setContact(ada.contact().withOnline(false));
    ada.setTyping(false);
    notify();
    settle();
    EXPECT_FALSE(shows(u"chat-live-"_s));
}

TEST_F(ChatRowTest, UnreadPillHasNoCutOffAndTurnsTheTimeGreen)
{
    // 250 is large enough to show any shortening such as "99+".
    addAda({ textMessage("m1", false, "hi") }, 250);
    addChat(Conversation(
        Contact(QStringLiteral("c-bo"), QStringLiteral("Bo"), QStringLiteral("bo"), false, QStringLiteral("acct-bo")),
        { textMessage("m1", false, "hi") }, 0));
    show({ rowOf(kAda), rowOf(QStringLiteral("c-bo")) });

    EXPECT_TRUE(shows(u"chat-unread-"_s));
    EXPECT_EQ(textOf(u"chat-unread-count-"_s), u"250");
    // The colour is taken from the row with unread messages and compared with the other row's, so
    // the test depends on the two being different and not on a fixed value.
    const QVariant green = part(u"chat-time-"_s)->property("color");
    EXPECT_FALSE(shows(u"chat-unread-"_s, u"c-bo"_s));
    EXPECT_NE(part(u"chat-time-"_s, u"c-bo"_s)->property("color"), green) << "no unread: the time is muted";
}

TEST_F(ChatRowTest, SelectedRowNeverShowsTheHoverBand)
{
    addAda();
    addGroup();
    show({ rowOf(kAda), rowOf(kGroup) });

    // Hovering an unselected row shows the band, so its absence below means something.
    QTest::mouseMove(m_window.get(), centre(part(u"chat-"_s)));
    // The mouse stays where it is from here on, which the check for a row both selected and
    // hovered relies on.
    VELKANI_WAIT_TRUE(mark("chat-row-hover", kAda)->isVisible());
    EXPECT_FALSE(mark("chat-row-selected-bar", kAda)->isVisible());

    m_window->setProperty("wide", true);
    // Selects through the scope instead of by a click, so that the pointer doesn't move and no tap
    // handling is involved. The window is made wide first, because the row only sees the scope
    // while it is published.
    m_window->property("pane").value<TwoPaneScope*>()->open(kAda);
    settle();
    EXPECT_TRUE(mark("chat-row-selected-bar", kAda)->isVisible());
    EXPECT_FALSE(mark("chat-row-hover", kAda)->isVisible()) << "selected and hovered";
    EXPECT_FALSE(mark("chat-row-selected-bar", kGroup)->isVisible());

    // Narrow again: no layout, no selection.
    m_window->setProperty("wide", false);
    settle();
    EXPECT_FALSE(mark("chat-row-selected-bar", kAda)->isVisible());
}

TEST_F(ChatRowTest, TapMarksReadAndOpensInThePaneOrAsAPage)
{
    addAda({ textMessage("m1", false, "hi") }, 3);
    show({ rowOf(kAda) });
    // HomeRoutes is a shared instance, but a spy counts only what is emitted after it is made, so
    // the count starts at zero here.
    QSignalSpy pages(HomeRoutes::instance(), &HomeRoutes::conversationPageRequested);

    // The click lands on the second line's text and not on bare row, so the text must let the tap
    // through.
    QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, centre(part(u"chat-line2-"_s)));
    VELKANI_WAIT_EQ(pages.count(), 1);
    EXPECT_EQ(pages.at(0).at(1).toString(), kAda);
    // The chat began with 3 unread, so zero proves that the tap marked it read.
    EXPECT_EQ(state().loadedConversation(kAda)->unread(), 0);

    m_window->setProperty("wide", true);
    auto* pane = m_window->property("pane").value<TwoPaneScope*>();
    QSignalSpy opened(pane, &TwoPaneScope::opened);
    QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, centre(part(u"chat-line2-"_s)));
    VELKANI_WAIT_EQ(opened.count(), 1);
    EXPECT_EQ(pane->selectedId(), kAda);
    // The one request is still that of the first, narrow tap.
    EXPECT_EQ(pages.count(), 1) << "inside the pane nothing is pushed";
}

TEST_F(ChatRowTest, LongPressAndPhotoTapOpenTheirPages)
{
    addAda();
    addChat(Conversation(Contact(QStringLiteral("f:notes"), QStringLiteral("Notes"), QString()), {}));
    show({ rowOf(kAda), rowOf(u"f:notes"_s) });
    QSignalSpy pages(HomeRoutes::instance(), &HomeRoutes::pageRequested);

    // The photo opens over the window, pushing no page.
    QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, centre(part(u"chat-avatar-"_s)));
    VELKANI_WAIT_TRUE(visibleNamed("profile-viewer-label") != nullptr);
    // The expected name is asked from the contacts state, so the viewer has to show the same name
    // as the rest of the app.
    EXPECT_EQ(visibleNamed("profile-viewer-label")->property("text").toString(),
        state().contacts().contactDisplay(*state().loadedConversation(kAda)));
    tapShown("profile-viewer-close");
    VELKANI_WAIT_TRUE(visibleNamed("profile-viewer") == nullptr);
    EXPECT_EQ(pages.count(), 0);

    // Held until the press-and-hold fires (the platform's own timer).
    auto hold = [&](const QString& id) {
        // The signal is named as a string because its QQuickMouseEvent argument has no public
        // header to take a member pointer with. The text must match the signature exactly, or the
        // spy never counts.
        QSignalSpy held(part(u"chat-press-"_s, id), SIGNAL(pressAndHold(QQuickMouseEvent*)));
        const QPoint at = centre(part(u"chat-line2-"_s, id));
        QTest::mousePress(m_window.get(), Qt::LeftButton, {}, at);
        VELKANI_WAIT_EQ(held.count(), 1);
        QTest::mouseRelease(m_window.get(), Qt::LeftButton, {}, at);
        // Lets a page request that is still queued arrive, so that a count of zero afterwards
        // means none was made.
        test::drainEvents();
    };
    // The collection is held first, while no request has been counted; after Ada's turn the zero
    // could no longer be checked.
    hold(u"f:notes"_s);
    EXPECT_EQ(pages.count(), 0) << "a Focus collection has no actions sheet";
    hold(kAda);
    // Stops the test here when nothing was requested, since the lines below read the first entry.
    ASSERT_EQ(pages.count(), 1);
    EXPECT_EQ(pages.at(0).at(1).toString(), u"ChatActionsSheet");
    EXPECT_EQ(pages.at(0).at(2).toMap().value(u"contactId"_s).toString(), kAda);
}

TEST_F(ChatRowTest, SwipeDirectionsFollowTheSettingsAndTheOfficialAccount)
{
    addAda();
    addOfficial();
    show({ rowOf(kAda), rowOf(kOfficial) });
    // The facts object is an object child of its row, so findChild reaches it once the row itself
    // has been found through the item tree.
    auto facts = [&](const QString& id) { return part(u"chat-"_s, id)->findChild<ChatRowFacts*>(); };
    struct Case {
        const char* name;
        bool archive;
        bool remove;
        // "End" is the swipe to the right, for archiving, and "start" the one to the left, for
        // deleting. With both settings on, Ada has both directions but the official account only
        // the first.
        bool adaEnd, adaStart, officialEnd, officialStart;
    };
    const Case cases[] = {
        { "both on", true, true, true, true, true, false },
        { "archive only", true, false, true, false, true, false },
        { "delete only", false, true, false, true, false, false },
        { "both off", false, false, false, false, false, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        state().chats().setChatSwipe(c.archive, c.remove);
        notify();
        // Makes sure the setting was stored before the rows are judged by it. The extra
        // parentheses keep the comma inside the braces from splitting the macro's arguments.
        ASSERT_EQ(state().chats().chatSwipe(), (ChatSwipe { c.archive, c.remove }));
        EXPECT_EQ(facts(kAda)->swipeToEnd(), c.adaEnd);
        EXPECT_EQ(facts(kAda)->swipeToStart(), c.adaStart);
        EXPECT_EQ(facts(kOfficial)->swipeToEnd(), c.officialEnd);
        EXPECT_EQ(facts(kOfficial)->swipeToStart(), c.officialStart);
    }
}

TEST_F(ChatRowTest, OfficialRowCannotBeSwipedLeft)
{
    addOfficial();
    show({ rowOf(kOfficial) });

    swipe(kOfficial, -300);
    // Gives a dialog that was wrongly asked for the time to appear before its absence is checked.
    test::drainEvents();
    EXPECT_EQ(slideX(kOfficial), 0) << "the row never moved";
    EXPECT_EQ(visibleNamed("dialog-confirm"), nullptr);
    EXPECT_NE(state().loadedConversation(kOfficial), nullptr);
}

TEST_F(ChatRowTest, GroupSwipedRightSpringsBackUnasked)
{
    addGroup();
    show({ rowOf(kGroup) });

    // Done by hand instead of with swipe(), because the row has to be looked at while the button
    // is still down. The path is the same: 150 px left of the middle to 150 px right of it.
    QTest::mousePress(m_window.get(), Qt::LeftButton, {}, centre(part(u"chat-"_s, kGroup)) - QPoint(150, 0));
    for (int step = 1; step <= 10; ++step)
        QTest::mouseMove(m_window.get(), centre(part(u"chat-"_s, kGroup)) - QPoint(150, 0) + QPoint(30 * step, 0));
    settle();
    // The pointer has travelled 300 px; the bound of 200 leaves room for the distance used up
    // before a drag is recognised.
    EXPECT_GT(slideX(kGroup), 200) << "the group's row follows the finger";
    // This item's name has no contact id in it, hence the empty id.
    EXPECT_TRUE(shows(u"chat-swipe-end"_s, QString()));
    QTest::mouseRelease(m_window.get(), Qt::LeftButton, {}, centre(part(u"chat-"_s, kGroup)) + QPoint(150, 0));

    // The row returns over time, so this waits for zero instead of reading the offset once.
    VELKANI_WAIT_EQ(slideX(kGroup), 0);
    test::drainEvents();
    EXPECT_EQ(visibleNamed("dialog-confirm"), nullptr) << "a group is not asked";
    EXPECT_NE(state().loadedConversation(kGroup), nullptr);
}

TEST_F(ChatRowTest, ConfirmedSwipesReachTheState)
{
    struct Case {
        const char* name;
        bool archived;
        bool blocked;
        int dx;
        // For a swipe to the right this is only the beginning, and the chat's name and a question
        // mark follow. For deleting it is the whole title.
        const char* title;
    };
    const Case cases[] = {
        { "archive", false, false, 300, "Archive " },
        { "unarchive", true, false, 300, "Unarchive " },
        { "unblock", false, true, 300, "Unblock " },
        { "delete", false, false, -300, "Delete chat" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each round starts from an empty state, because the one before may have deleted the chat
        // or left it archived or unblocked. Both flags are then set explicitly, false included.
        state().setConversations({});
        Conversation& ada = addAda({ textMessage("m1", false, "hi") });
        state().chats().setArchived(kAdaAccount, c.archived);
        state().contacts().setBlocked(kAdaAccount, c.blocked);
        const QString display = state().contacts().contactDisplay(ada);
        show({ rowOf(kAda, c.archived, c.blocked) });

        // Cancelled first: nothing changes and the row stays.
        swipe(kAda, c.dx);
        VELKANI_WAIT_TRUE(visibleNamed("dialog-cancel"));
        const QString title = visibleNamed("dialog-title")->property("text").toString();
        EXPECT_EQ(title, c.dx > 0 ? QString::fromUtf8(c.title) + display + u'?' : QString::fromUtf8(c.title));
        clickVisible("dialog-cancel");
        VELKANI_WAIT_TRUE(!visibleNamed("dialog-cancel"));
        // The second swipe must start from a closed dialog and a row at rest, so both are waited
        // for before the state is compared.
        VELKANI_WAIT_EQ(slideX(kAda), 0);
        EXPECT_EQ(state().chats().isArchived(kAdaAccount), c.archived);
        EXPECT_EQ(state().isBlocked(kAdaAccount), c.blocked);
        EXPECT_NE(state().loadedConversation(kAda), nullptr);

        swipe(kAda, c.dx);
        VELKANI_WAIT_TRUE(visibleNamed("dialog-confirm"));
        clickVisible("dialog-confirm");
        // The direction is checked first, then blocked, and archiving comes last. The unblock case
        // has archived false as well, so without its own branch it would wait for an archive
        // change that never comes.
        if (c.dx < 0) {
            VELKANI_WAIT_TRUE(state().loadedConversation(kAda) == nullptr);
        } else if (c.blocked) {
            VELKANI_WAIT_TRUE(!state().isBlocked(kAdaAccount));
        } else {
            VELKANI_WAIT_EQ(state().chats().isArchived(kAdaAccount), !c.archived);
        }
        // Takes down this round's window before the next round clears the conversations its row
        // shows.
        m_window.reset();
    }
}

} // namespace
