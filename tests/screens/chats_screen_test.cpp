// The chat list page over a headless state: the top bar (initials, mark all
// read, its height beside the desktop pane, deleting the identity), the
// notice cards, the requests' answers, the message matches, the compose
// menu and the View menu.
#include "app/kit/sheets/notice_slot.h"
#include "app/screens/chats/chat_list_model.h"
#include "app/screens/chats/chats_top_bar.h"
#include "app/screens/home/home_routes.h"
#include "app/state/chats/chats_family.h"
#include "app/state/contacts/contacts_family.h"
#include "tests/screens/screen_fixture.h"

#include <QSignalSpy>

using namespace velkani;
using namespace Qt::StringLiterals;

namespace {

// The QML strings and item names below spell these contact ids out, as in "hit-c-ada-name" and
// "request-accept-c-ada", so a change here has to be made there too.
const QString kAda = u"c-ada"_s;
const QString kAdaAccount = u"acct-ada"_s;
const QString kBob = u"c-bob"_s;
const QString kBobAccount = u"acct-bob"_s;

// The unread count is independent of the single message: a chat with 3 unread still holds one. The
// message id is built from the chat id, such as "c-ada-m1", and so differs from chat to chat.
Conversation chat(const QString& id, const QString& handle, const QString& account, int unread = 0)
{
    return Conversation(
        Contact(id, handle, handle, false, account), { Message(id + u"-m1"_s, false, u"hi"_s, 1000) }, unread);
}

// The top bar on the root navigator's first page, under an item that
// publishes the two-pane scope while `wide`; `barShown` false takes the bar
// away.
constexpr char kTopBar[] = R"(
    import QtQuick
    import QtQuick.Controls.Basic
    import Velkani.Kit
    import Velkani.Screens
    Window {
        id: window
        width: 420; height: 640
        property bool wide: false
        property bool barShown: true
        StackView {
            objectName: "navigator"
            anchors.fill: parent
            initialItem: Item {
                objectName: "home"
                property TwoPaneScope velkaniTwoPane: window.wide ? scope : null
                TwoPaneScope { id: scope }
                ChatListModel { id: chats }
                Loader {
                    width: parent.width
                    active: window.barShown
                    sourceComponent: Component { ChatsTopBar { list: chats } }
                }
            }
        }
    })";

// Adds look-ups that follow the item tree to the base fixture's find() and text(). Use shown() and
// click() for anything inside a repeater or list, and whenever being visible matters.
class ChatsScreenTest : public test::ScreenTest {
protected:
    QString noticeShown() const
    {
        // Reads the notice's English text, and gives an empty string when there is none. The slot
        // is shared by the whole process and not part of the window.
        QQuickItem* notice = NoticeSlot::instance()->current();
        return notice ? notice->property("english").toString() : QString();
    }
    // The visible item of that name in the window's item tree, or null: the
    // delegates of repeaters and lists are no object children of the window.
    QQuickItem* shown(const char* name) const { return shownBelow(m_window->contentItem(), QString::fromUtf8(name)); }
    static QQuickItem* shownBelow(QQuickItem* item, const QString& name)
    {
        // A hidden item ends the search of its branch. Nothing is lost by that, because Qt Quick
        // reports the children of a hidden item as not visible either.
        if (!item->isVisible())
            return nullptr;
        if (item->objectName() == name)
            return item;
        for (QQuickItem* child : item->childItems())
            if (QQuickItem* found = shownBelow(child, name))
                return found;
        return nullptr;
    }
    bool shows(const char* name) const { return shown(name) != nullptr; }
    QString shownText(const char* name) const
    {
        // A missing item and an empty text look the same here, so compare only with text that
        // isn't empty, or check shows() as well.
        QQuickItem* item = shown(name);
        return item ? item->property("text").toString() : QString();
    }
    void click(const char* name)
    {
        settle();
        QQuickItem* item = shown(name);
        // Returns from this helper only; the calling test carries on and fails again at its next
        // wait.
        ASSERT_NE(item, nullptr) << name;
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, centre.toPoint());
    }
    // The page on top of the stack, whose object name tells the tests where they are.
    QQuickItem* navigatorTop() const { return find("navigator")->property("currentItem").value<QQuickItem*>(); }
};

// ---- top bar

TEST(ChatsTopBarInitials, come_from_the_handle_else_the_account_id_else_S)
{
    struct Row {
        const char* name;
        std::optional<QString> handle;
        std::optional<QString> account;
        const char* expected;
    };
    // At most two letters are taken, in upper case: "bob" gives "BO". A handle of one letter isn't
    // filled up from the account id, so "q" with "acct9" stays "Q". An empty handle counts as
    // none, which lets "x7k" give "X7", and with nothing to go by the result is "S".
    const Row rows[] = {
        { "neither", std::nullopt, std::nullopt, "S" },
        { "empty handle, no id", u""_s, std::nullopt, "S" },
        { "one-letter handle", u"q"_s, u"acct9"_s, "Q" },
        { "handle", u"bob"_s, u"acct9"_s, "BO" },
        { "empty handle falls to the id", u""_s, u"x7k"_s, "X7" },
        { "id alone", std::nullopt, u"a"_s, "A" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(ChatsTopBarController::initialsFor(row.handle, row.account), QString::fromUtf8(row.expected));
    }
}

TEST(ChatsTopBarNotice, names_the_chats_marked_and_nothing_for_none)
{
    // Zero gives no notice at all instead of one that says "0 chats", and one has its own singular
    // wording.
    EXPECT_EQ(ChatsTopBarController::markedReadNotice(0), std::nullopt);
    EXPECT_EQ(ChatsTopBarController::markedReadNotice(1), u"One chat marked read"_s);
    EXPECT_EQ(ChatsTopBarController::markedReadNotice(3), u"3 chats marked read"_s);
}

TEST_F(ChatsScreenTest, my_avatar_reads_S_without_handle_or_account_id)
{
    load(kTopBar);
    EXPECT_EQ(find("chats-header-avatar")->property("name").toString(), u"S");
    // Without an account id the avatar gets the fixed word "self" in place of an empty id.
    EXPECT_EQ(find("chats-header-avatar")->property("accountId").toString(), u"self");
}

TEST_F(ChatsScreenTest, mark_all_read_hides_while_every_unread_chat_is_archived)
{
    // Ada has the only unread messages, so archiving her leaves the main list with nothing to
    // mark. Bob is there to show that a chat already read doesn't bring the button back.
    addChat(chat(kAda, u"ada"_s, kAdaAccount, 2));
    addChat(chat(kBob, u"bob"_s, kBobAccount, 0));
    state().chats().setArchived(kAdaAccount, true);
    load(kTopBar);
    EXPECT_FALSE(shows("mark-all-read"));

    // The window isn't loaded again, so the button has to follow the state while it is on screen.
    state().chats().setArchived(kAdaAccount, false);
    settle();
    EXPECT_TRUE(shows("mark-all-read"));
}

TEST_F(ChatsScreenTest, mark_all_read_marks_the_chats_and_says_how_many)
{
    // Makes three chats, c-ada, c-bob and c-cy, with one unread message each.
    for (const QString& name : { u"ada"_s, u"bob"_s, u"cy"_s })
        addChat(chat(u"c-"_s + name, name, u"acct-"_s + name, 1));
    load(kTopBar);
    click("mark-all-read");
    // The notice is waited for first, so the counts are read only after the marking is done.
    VELKANI_WAIT_EQ(noticeShown(), u"3 chats marked read"_s);
    for (const Conversation& c : state().conversations())
        EXPECT_EQ(c.unread(), 0) << c.contact().id().toStdString();
    settle();
    EXPECT_FALSE(shows("mark-all-read"));
}

TEST_F(ChatsScreenTest, the_bar_is_64_px_beside_the_desktop_pane_and_natural_elsewhere)
{
    load(kTopBar);
    // Publishing the scope is what makes the bar take the fixed height; the window itself stays
    // 420 px wide throughout.
    m_window->setProperty("wide", true);
    settle();
    EXPECT_EQ(find("chats-top-bar")->height(), 64);

    m_window->setProperty("wide", false);
    settle();
    EXPECT_NE(find("chats-top-bar")->height(), 64);
    // The natural height isn't fixed to a number, since it may vary with the font. It has to be at
    // least 56 and, by the line above, something other than 64.
    EXPECT_GE(find("chats-top-bar")->height(), 40 + 16);
}

TEST_F(ChatsScreenTest, a_confirmed_wipe_leaves_the_first_page_alone_with_a_notice)
{
    struct Row {
        bool termsAccepted;
        const char* page;
    };
    // The two rounds differ only in whether the terms were accepted. That decides which page comes
    // first after the wipe: the terms if they weren't, the welcome page if they were.
    for (const Row& row : { Row { false, "page.EulaScreen" }, Row { true, "page.WelcomeScreen" } }) {
        SCOPED_TRACE(row.page);
        // The id is set in each round, because the wipe in the round before cleared it. It must
        // not be empty at the start, or the check that it is empty at the end would prove nothing.
        state().update([&](AppStateValues& v) {
            v.myId = u"me"_s;
            v.eulaAccepted = row.termsAccepted;
        });
        load(kTopBar);
        auto* bar = m_window->findChild<ChatsTopBarController*>();
        ASSERT_NE(bar, nullptr);
        // Called by name through the meta-object, as QML would do it, with the bar as the item
        // that asks. This only opens the dialog; nothing is wiped until its button is clicked.
        QMetaObject::invokeMethod(bar, "confirmWipe", Q_ARG(QQuickItem*, find("chats-top-bar")));
        VELKANI_WAIT_TRUE(shows("dialog-confirm"));
        EXPECT_EQ(shownText("dialog-title"), u"Delete identity?");
        click("dialog-confirm");
        VELKANI_WAIT_EQ(navigatorTop()->objectName(), QString::fromUtf8(row.page));
        // A depth of one means that the new page replaced the whole stack, so there is no way back
        // to the chats of the deleted identity.
        EXPECT_EQ(find("navigator")->property("depth").toInt(), 1);
        EXPECT_TRUE(state().values().myId.isEmpty());
        VELKANI_WAIT_EQ(noticeShown(), u"Identity deleted."_s);
    }
}

TEST_F(ChatsScreenTest, a_wipe_confirmed_after_the_bar_left_does_nothing)
{
    state().update([](AppStateValues& v) { v.myId = u"me"_s; });
    load(kTopBar);
    auto* bar = m_window->findChild<ChatsTopBarController*>();
    QMetaObject::invokeMethod(bar, "confirmWipe", Q_ARG(QQuickItem*, find("chats-top-bar")));
    VELKANI_WAIT_TRUE(shows("dialog-confirm"));
    // A QPointer turns null when its object is destroyed, which lets the test prove that the
    // asking item is really gone. The plain bar pointer above must not be used after that point.
    const QPointer<QQuickItem> asked = find("chats-top-bar");
    m_window->setProperty("barShown", false);
    // Turning the Loader off only schedules the bar for deletion. Such events are held back until
    // control returns to the event loop, so they are asked for by type here.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Together with the next check this sets up the case under test: the bar is destroyed while
    // its dialog is still open. If either failed, the click below would test something else.
    ASSERT_TRUE(asked.isNull());
    ASSERT_TRUE(shows("dialog-confirm"));
    click("dialog-confirm");
    // Whatever the click has queued must have run before the checks that nothing happened.
    test::drainEvents();
    EXPECT_EQ(state().values().myId, u"me");
    EXPECT_EQ(navigatorTop()->objectName(), u"home");
    EXPECT_NE(noticeShown(), u"Identity deleted.");
}

// ---- cards

constexpr char kCards[] = R"(
    import QtQuick
    import Velkani.Screens
    Window {
        id: window
        width: 420; height: 640
        property string verdict: "healthy"
        property string channel
        property var answer
        property string asked: "-"
        ChatsCardsController { id: cards }
        Column {
            width: parent.width
            NetStatusCard { verdict: window.verdict }
            NotifOffCard {
                mutedChannel: window.channel
                openSettings: ch => {
                    window.asked = ch
                    window.answer = cards.openNotificationSettings(ch)
                    return window.answer
                }
            }
        }
    })";

TEST_F(ChatsScreenTest, the_network_card_follows_the_verdict_in_place)
{
    struct Row {
        const char* verdict;
        const char* title;
        const char* bodyStart;
        QColor colour;
    };
    // The card starts with the verdict "healthy" and is loaded once; the rounds change the verdict
    // in the same window.
    load(kCards);
    TokensView* tokens = ThemeQml::instance()->tokens();
    // The bodies are compared by their opening words only. The colours come from the theme's
    // tokens, so a change of theme doesn't break the table.
    const Row rows[] = {
        { "offline", "This device is offline", "No network connection.", tokens->muted() },
        { "unreachable", "Can’t reach Velkani from this network", "Your device is online but our relay",
            tokens->brand() },
        { "interfered", "This network is interfering with Velkani", "Connections are being cut", tokens->danger() },
    };
    // Kept to compare with what find() returns in each round. The same item has to serve all
    // verdicts, so a card that is rebuilt on a change fails.
    QQuickItem* card = find("net-status-card");
    EXPECT_FALSE(card->isVisible());
    for (const Row& row : rows) {
        SCOPED_TRACE(row.verdict);
        m_window->setProperty("verdict", QString::fromUtf8(row.verdict));
        settle();
        EXPECT_EQ(find("net-status-card"), card);
        EXPECT_TRUE(card->isVisible());
        EXPECT_EQ(text("net-status-card-title"), QString::fromUtf8(row.title));
        EXPECT_TRUE(text("net-status-card-body").startsWith(QString::fromUtf8(row.bodyStart)));
        EXPECT_EQ(card->property("iconColour").value<QColor>(), row.colour);
    }
    // Back to the start, to show that the card also goes away again and doesn't just appear.
    m_window->setProperty("verdict", u"healthy"_s);
    settle();
    EXPECT_FALSE(card->isVisible());
}

TEST_F(ChatsScreenTest, the_notifications_card_names_the_category_only_for_a_known_channel)
{
    struct Row {
        const char* channel;
        const char* bodyEnd;
    };
    // The empty channel stands for no particular category being known, so the sentence ends after
    // the general advice. With velkani_msgs it goes on to name the Messages category.
    const Row rows[] = {
        { "", "turn on notifications." },
        { "velkani_msgs", "turn on notifications and the Messages category." },
    };
    load(kCards);
    EXPECT_EQ(text("notif-off-card-title"), u"Notifications are off on this device");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.channel);
        m_window->setProperty("channel", QString::fromUtf8(row.channel));
        settle();
        const QString body = text("notif-off-card-body");
        EXPECT_TRUE(body.startsWith(u"Nothing pops up, so new messages wait until you open Velkani. In Settings"));
        EXPECT_TRUE(body.endsWith(QString::fromUtf8(row.bodyEnd))) << body.toStdString();
        click("notif-off-open-settings");
        // "asked" starts as "-" and is put back to it after each round. The first row expects an
        // empty channel, which couldn't be told from a button that never called if the property
        // began empty.
        VELKANI_WAIT_EQ(m_window->property("asked").toString(), QString::fromUtf8(row.channel));
        // Nothing on this desktop opens the system's notification settings.
        EXPECT_EQ(m_window->property("answer"), QVariant(false));
        m_window->setProperty("asked", u"-"_s);
    }
}

// ---- requests

constexpr char kRequests[] = R"(
    import QtQuick
    import Velkani.Screens
    Window {
        id: window
        width: 420; height: 640
        property var ids: []
        RequestsSection { width: parent.width; ids: window.ids }
    })";

TEST_F(ChatsScreenTest, each_request_answer_acts_at_once_without_asking)
{
    struct Row {
        const char* action;
        // Tells from the state alone whether the answer has taken effect, so that the test can
        // wait on it.
        std::function<bool(AppState&)> done;
    };
    // Block and delete both end the request, but block keeps the conversation while delete removes
    // it. Accepting is judged only by the request being gone.
    const Row rows[] = {
        { "accept", [](AppState& s) { return !s.isRequest(kAdaAccount); } },
        { "block",
            [](AppState& s) {
                return s.isBlocked(kAdaAccount) && !s.isRequest(kAdaAccount) && s.loadedConversation(kAda);
            } },
        { "delete", [](AppState& s) { return !s.isRequest(kAdaAccount) && !s.loadedConversation(kAda); } },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.action);
        // Undoes the round before, which may have blocked Ada or removed her chat. The pending
        // mark goes by account id and is set before the chat is added, so the chat is a request
        // from the start.
        state().setConversations({});
        state().contacts().setBlocked(kAdaAccount, false);
        state().placement().pendingRequests.insert(kAdaAccount);
        addChat(chat(kAda, u"ada"_s, kAdaAccount));
        load(kRequests);
        // The section takes contact ids, unlike the pending set above.
        m_window->setProperty("ids", QStringList { kAda });
        // Builds names like "request-accept-c-ada". The temporary bytes live until the end of the
        // statement, so the pointer stays valid for the whole call.
        click(QStringLiteral("request-%1-%2").arg(QString::fromUtf8(row.action), kAda).toUtf8().constData());
        VELKANI_WAIT_TRUE(row.done(state()));
        test::drainEvents();
        // The events have been drained by now, so a confirmation dialog would have had its chance
        // to open.
        EXPECT_EQ(find("velkani-dialog"), nullptr);
    }
}

TEST_F(ChatsScreenTest, requests_are_divided_but_never_above_the_first)
{
    // Neither chat is marked as a request in the state: the section shows the ids it is given and
    // leaves the choice to its owner.
    addChat(chat(kAda, u"ada"_s, kAdaAccount));
    addChat(chat(kBob, u"bob"_s, kBobAccount));
    load(kRequests);
    m_window->setProperty("ids", QStringList { kAda });
    settle();
    EXPECT_EQ(shownText("chats-requests-count"), u"1");
    EXPECT_FALSE(shows("chats-request-divider-0"));

    m_window->setProperty("ids", QStringList { kAda, kBob });
    settle();
    EXPECT_EQ(shownText("chats-requests-count"), u"2");
    EXPECT_FALSE(shows("chats-request-divider-0"));
    // The divider's number is the index of the row it belongs to, so with two requests only number
    // 1 may be visible.
    EXPECT_TRUE(shows("chats-request-divider-1"));
}

// ---- message matches

TEST_F(ChatsScreenTest, a_match_shows_its_count_from_two_and_opens_the_chat_without_reading_it)
{
    // Ada is given unread messages so that the last check can tell whether opening from a match
    // changes them.
    addChat(chat(kAda, u"ada"_s, kAdaAccount, 2));
    addChat(chat(kBob, u"bob"_s, kBobAccount));
    // The contact ids are spelled out in the QML and must equal kAda and kBob, or the rows find no
    // chat. One hit hides the count and two show it, so the pair covers both sides of the limit.
    load(R"(
        import QtQuick
        import Velkani.Screens
        Window {
            width: 420; height: 640
            Column {
                width: parent.width
                ContentHitRow { contactId: "c-ada"; hitText: "see you at noon"; hitCount: 1 }
                ContentHitRow { contactId: "c-bob"; hitText: "noon works"; hitCount: 2 }
            }
        })");
    EXPECT_EQ(text("hit-c-ada-name"), state().contacts().contactDisplay(*state().loadedConversation(kAda)));
    EXPECT_EQ(text("hit-c-ada-text"), u"see you at noon");
    EXPECT_FALSE(shows("hit-c-ada-count"));
    EXPECT_TRUE(shows("hit-c-bob-count"));

    QSignalSpy opened(HomeRoutes::instance(), &HomeRoutes::conversationPageRequested);
    click("hit-c-ada");
    VELKANI_WAIT_EQ(opened.count(), 1);
    EXPECT_EQ(opened.at(0).at(1).toString(), kAda);
    // Still 2: opening a chat from a match leaves it unread, unlike a tap on its row in the chat
    // list.
    EXPECT_EQ(state().loadedConversation(kAda)->unread(), 2);
}

// ---- the page

constexpr char kPage[] = R"(
    import QtQuick
    import Velkani.Screens
    Window {
        width: 420; height: 760
        ChatsScreen { anchors.fill: parent }
    })";

TEST_F(ChatsScreenTest, an_accepted_request_leaves_the_requests_for_the_main_list)
{
    // Marked as pending before the page is loaded, so Ada's chat begins among the requests and
    // only Bob's is in the main list.
    state().placement().pendingRequests.insert(kAdaAccount);
    addChat(chat(kAda, u"ada"_s, kAdaAccount, 2));
    addChat(chat(kBob, u"bob"_s, kBobAccount, 3));
    load(kPage);
    VELKANI_WAIT_TRUE(shows("chats-requests"));
    EXPECT_EQ(shownText("chats-requests-count"), u"1");
    EXPECT_EQ(shownText("chats-main-heading-count"), u"1");
    // Only the main list's unread messages count in its heading.
    EXPECT_TRUE(shows("chats-main-heading-unread"));

    // Accepting moves the chat over without a reload: the requests section goes, the main count
    // rises from 1 to 2, and Ada gets an ordinary row.
    click("request-accept-c-ada");
    VELKANI_WAIT_TRUE(!shows("chats-requests"));
    EXPECT_EQ(shownText("chats-main-heading-count"), u"2");
    EXPECT_TRUE(shows("chat-c-ada"));
}

// Each row holds its avatar's pictures: the list builds the rows in view
// and none beyond, so forty chats make about a screen of rows.
TEST_F(ChatsScreenTest, the_list_builds_only_the_rows_in_view)
{
    for (int i = 0; i < 40; ++i) {
        const QString name = u"p"_s + QString::number(i);
        addChat(chat(u"c-"_s + name, name, u"acct-"_s + name, 0));
    }
    load(kPage);
    QQuickItem* list = find("chats-list");
    ASSERT_NE(list, nullptr);
    // At least and not exactly 40, because entries other than chat rows, such as headings, may
    // count as well.
    VELKANI_WAIT_TRUE(list->property("count").toInt() >= 40);
    settle();
    // Rows ahead of the view would be made while the window idles.
    QTest::qWait(300);
    // The entries' positions are in the list's content coordinates, so the lower edge of the view
    // is contentY plus the list's height, not the height alone.
    const double top = list->property("contentY").toDouble();
    int built = 0;
    for (QQuickItem* entry : list->property("contentItem").value<QQuickItem*>()->childItems()) {
        const QString id = entry->property("contactId").toString();
        // The content item can also hold entries of another kind and rows that are hidden, and
        // neither counts as a row built for the view.
        if (!entry->isVisible() || entry->property("kind").toString() != u"row")
            continue;
        ++built;
        EXPECT_LT(entry->y(), top + list->height()) << id.toStdString();
    }
    // Without a lower bound the test would pass on a list that built nothing, since the loop would
    // then check no row at all.
    EXPECT_GT(built, 0);
    EXPECT_LT(built, 40);
}

TEST_F(ChatsScreenTest, the_compose_menu_closes_before_the_new_group_page_opens)
{
    load(kPage);
    // Made before the menu is opened, so a page requested too early would be counted too.
    QSignalSpy pushed(HomeRoutes::instance(), &HomeRoutes::pageRequested);
    click("chats-compose-fab");
    VELKANI_WAIT_TRUE(shows("compose-new-group"));
    click("compose-new-group");
    VELKANI_WAIT_EQ(pushed.count(), 1);
    EXPECT_EQ(pushed.at(0).at(1).toString(), u"CreateGroupScreen");
    // Checked at once and without a wait: by the time the request is seen, the menu must already
    // be closed.
    EXPECT_FALSE(shows("compose-menu"));
}

TEST_F(ChatsScreenTest, the_empty_page_offers_the_first_contact_and_a_search_finds_nothing)
{
    load(kPage);
    VELKANI_WAIT_EQ(shownText("chats-empty-title"), u"No conversations yet"_s);
    EXPECT_TRUE(shows("chats-empty-add"));
    EXPECT_TRUE(shows("trust-card"));

    // Set on the page's model directly, so the search field plays no part. The same title item
    // then has to change its text, and the offer to add a contact must go, since it makes no sense
    // for a search.
    m_window->findChild<ChatListModel*>()->setSearchText(u"zz"_s);
    settle();
    VELKANI_WAIT_EQ(shownText("chats-empty-title"), u"No matches"_s);
    EXPECT_FALSE(shows("chats-empty-add"));
}

TEST_F(ChatsScreenTest, the_view_menu_switches_to_the_focus_collections)
{
    load(kPage);
    // The glyph is read before and after the switch, because the button itself shows which view is
    // on.
    EXPECT_EQ(find("chats-view-menu")->property("glyph").toString(), u"filter_list");
    click("chats-view-menu");
    VELKANI_WAIT_TRUE(shows("view-focus"));
    click("view-focus");
    VELKANI_WAIT_TRUE(shows("chats-focus-heading"));
    // The heading alone could appear without the model having changed, so its mode is checked as
    // well.
    EXPECT_TRUE(m_window->findChild<ChatListModel*>()->focusMode());
    EXPECT_EQ(find("chats-view-menu")->property("glyph").toString(), u"filter_alt");
    // There are no chats here either, so this shows that the empty page's title belongs to the
    // chat view only.
    EXPECT_FALSE(shows("chats-empty-title"));
}

} // namespace
