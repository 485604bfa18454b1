// The conversation header, its chat menu and the bands around the message
// list over a headless state: which menu entries each kind of chat gets,
// the header's line (official account, typing members), deleting a chat in
// the desktop pane, the status pill that hides for good, the connection
// banner's texts, the pin strips, the blocked bar and the typing dots.
#include "app/data/official_account.h"
#include "app/kit/sheets/notice_slot.h"
#include "app/kit/two_pane_scope.h"
#include "app/screens/conversation/header/chat_menu.h"
#include "app/screens/conversation/list/typing_dots.h"
#include "app/screens/home/home_routes.h"
#include "app/state/chats/chats_family.h"
#include "app/state/contacts/contacts_family.h"
#include "app/state/inbound/inbound_family.h"
#include "app/state/peers/peers_family.h"
#include "app/state/relay/relay_family.h"
#include "tests/screens/screen_store_fixture.h"
#include "tests/support/manual_clock.h"
#include "tests/support/qt_printers.h"
#include "tests/support/wait.h"

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTask>
#include <QSignalSpy>
#include <QTimer>

using namespace velkani;
using namespace Qt::StringLiterals;

namespace {

// The screen's pieces for the chat `window.chatId` under an item that
// publishes the two-pane scope while `wide`.
constexpr char kScreen[] = R"(
    import QtQuick
    import Velkani.Kit
    import Velkani.Screens
    Window {
        id: window
        width: 480; height: 640
        property string chatId
        property bool wide: true
        property alias pane: scope
        Item {
            anchors.fill: parent
            property TwoPaneScope velkaniTwoPane: window.wide ? scope : null
            TwoPaneScope { id: scope }
            ConversationController { id: ctl; contactId: window.chatId }
            Column {
                width: parent.width
                ConversationHeader { controller: ctl }
                ConversationBanners { controller: ctl }
                TypingBubble { controller: ctl }
                BlockedBar { controller: ctl; visible: ctl.peerBlocked }
            }
        }
    })";

const QString kAda = u"c-ada"_s;
const QString kAdaAccount = u"acct-ada"_s;
const QString kMe = u"acct-me"_s;
// The chat's id has the g: prefix while addGroup gives the Group itself the bare grp; the two
// belong together.
const QString kGroup = u"g:grp"_s;
const QString kFocus = u"f:reading"_s;
const QString kOfficial = u"c-official"_s;

// Over the real encrypted store: the menu's settings are saved as they change.
class ConversationHeaderTest : public test::ScreenStoreTest {
protected:
    // The store is opened first, then whatever chats the state holds are replaced by none, so each
    // test sees just the ones it adds. The account id must match kMe for the membership and admin
    // checks to concern this user.
    void SetUp() override
    {
        openStore();
        state().setConversations({});
        state().update([](AppStateValues& values) { values.accountId = kMe; });
    }

    void addAda() { addChat(Conversation(Contact(kAda, u"Ada Lovelace"_s, u"ada"_s, false, kAdaAccount), {})); }
    // The chat has no messages and is not ended. The returned reference lets a test append
    // messages or change the group in place, which needs notify() before an open screen follows.
    Conversation& addGroup(QStringList members, QStringList admins, QStringList pins = {})
    {
        return addChat(Conversation(Contact(kGroup, u"Friends"_s, QString()), {}, 0, true,
            Group(u"grp"_s, u"Friends"_s, std::move(members), std::move(admins), 1, kMe, QString(), std::nullopt, false,
                std::move(pins))));
    }
    // The official account id is what sets this chat apart from Ada's; the menu and the header
    // line follow from it.
    void addOfficial()
    {
        addChat(Conversation(Contact(kOfficial, u"Velkani"_s, u"Velkani"_s, false, OfficialAccount::accountId()), {}));
    }
    void addFocus() { addChat(Conversation(Contact(kFocus, u"Reading"_s, QString()), {})); }

    // Loads a new window each time and sets the chat afterwards, because contactId is bound to
    // window.chatId. A test can later set that property itself to switch chats in the same window.
    void show(const QString& chatId)
    {
        load(kScreen);
        m_window->setProperty("chatId", chatId);
        settle();
    }
    // Direct edits to a conversation or its group announce nothing, so an empty update sends the
    // notification, and settling lets bindings and layout catch up.
    void notify()
    {
        state().update([](AppStateValues&) {});
        settle();
    }

    // Asks chatMenuEntries directly, so no window is needed. The keys keep the order of the
    // entries, and the chat must already be loaded.
    QStringList menuKeys(const QString& chatId)
    {
        QStringList keys;
        for (const ChatMenuEntry& entry : chatMenuEntries(state(), *state().loadedConversation(chatId)))
            keys.append(entry.key);
        return keys;
    }
    QString menuLabel(const QString& chatId, const QString& key)
    {
        for (const ChatMenuEntry& entry : chatMenuEntries(state(), *state().loadedConversation(chatId)))
            if (entry.key == key)
                return entry.label;
        return u"<none>"_s;
    }

    // Waits for the item, lets it be placed, then clicks its centre in scene coordinates. A failed
    // assertion leaves this helper and not the calling test, so later steps of the test still run.
    void click(const QString& name)
    {
        QQuickItem* item = nullptr;
        VELKANI_WAIT_TRUE((item = visibleNamed(name)) != nullptr);
        ASSERT_NE(item, nullptr) << name.toStdString();
        // A popup that just opened is placed by the next frame.
        settle();
        QTest::mouseClick(m_window.get(), Qt::LeftButton, {},
            item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
    }
    void dismissNotice()
    {
        click(u"notice"_s);
        // The notice lies over other items while it is current, so the next click has to wait
        // until the slot is empty.
        VELKANI_WAIT_TRUE(NoticeSlot::instance()->current() == nullptr);
    }
    // An item that is missing and one that is hidden both give "<hidden>", while a visible label
    // without text gives an empty string. The pin strip test relies on that difference.
    QString shownText(const QString& name) const
    {
        QQuickItem* item = visibleNamed(name);
        if (!item)
            return u"<hidden>"_s;
        // Fitted labels carry their English; plain texts their shown text.
        const QVariant text = item->property("text");
        return text.isValid() ? text.toString() : item->property("english").toString();
    }
};

TEST_F(ConversationHeaderTest, MenuEntriesFollowTheKindOfChat)
{
    addAda();
    addOfficial();
    addFocus();
    // Added last, because the edits further down reach the group through conversations().last().
    addGroup({ kMe, kAdaAccount }, { kMe });

    EXPECT_EQ(
        menuKeys(kAda), (QStringList { u"circle"_s, u"search"_s, u"scrollto"_s, u"data"_s, u"protect"_s, u"mute"_s }))
        << "a person's chat has no clear or delete";
    EXPECT_EQ(menuKeys(kOfficial), (QStringList { u"search"_s, u"scrollto"_s, u"data"_s, u"mute"_s }));
    // Unlike the official chat, this one has no mute entry either, and its search entry carries
    // its own label.
    EXPECT_EQ(menuKeys(kFocus), (QStringList { u"search"_s, u"scrollto"_s, u"data"_s }));
    EXPECT_EQ(menuLabel(kFocus, u"search"_s), u"Search Focus"_s);
    // This account is a member and the admin here, which gives the full list. The second check
    // takes both away, and disappear and leave drop out while delete stays.
    EXPECT_EQ(menuKeys(kGroup),
        (QStringList { u"circle"_s, u"search"_s, u"scrollto"_s, u"data"_s, u"disappear"_s, u"clear"_s, u"group_info"_s,
            u"mute"_s, u"leave"_s, u"delete"_s }));

    // Not an admin and no longer a member: no timer entry and no way to leave.
    state().conversations().last().group()->setAdmins({ kAdaAccount });
    state().conversations().last().group()->setMembers({ kAdaAccount });
    EXPECT_EQ(menuKeys(kGroup),
        (QStringList {
            u"circle"_s, u"search"_s, u"scrollto"_s, u"data"_s, u"clear"_s, u"group_info"_s, u"mute"_s, u"delete"_s }));
}

TEST_F(ConversationHeaderTest, ProtectionEntryTogglesWithItsNotice)
{
    addAda();
    show(kAda);
    // The label names what a click would do, not the present state, so it reads Disable while
    // protection is off and flips once it is on.
    ASSERT_EQ(menuLabel(kAda, u"protect"_s), u"Disable Screen Shot"_s);

    click(u"chat-menu-button"_s);
    click(u"chat-menu-protect"_s);
    // The setting takes effect some time after the click, so the state is waited for before the
    // label is compared.
    VELKANI_WAIT_TRUE(state().contacts().isProtectedByMe(kAdaAccount));
    EXPECT_EQ(menuLabel(kAda, u"protect"_s), u"Enable Screen Shot"_s);
    VELKANI_WAIT_TRUE(noticeText().startsWith(u"Screenshot protection on"_s));
    // The notice lies over the header, and the first menu must be gone
    // before the button opens it again: both would take the next click.
    dismissNotice();
    VELKANI_WAIT_TRUE(visibleNamed(u"chat-menu-protect"_s) == nullptr);

    click(u"chat-menu-button"_s);
    click(u"chat-menu-protect"_s);
    VELKANI_WAIT_TRUE(!state().contacts().isProtectedByMe(kAdaAccount));
    VELKANI_WAIT_TRUE(noticeText() == u"Screenshot protection off for this chat."_s);
}

TEST_F(ConversationHeaderTest, OfficialAccountHasNoCallsAndItsOwnLine)
{
    addOfficial();
    addAda();
    show(kOfficial);
    EXPECT_EQ(shownText(u"chat-header-presence"_s), u"Official Handle"_s);
    EXPECT_EQ(visibleNamed(u"chat-call-audio"_s), nullptr);
    EXPECT_EQ(visibleNamed(u"chat-call-video"_s), nullptr);

    // Switches the chat in the same window, so this also checks that the header brings the call
    // buttons back and drops the official line.
    m_window->setProperty("chatId", kAda);
    settle();
    EXPECT_NE(visibleNamed(u"chat-call-audio"_s), nullptr);
    EXPECT_NE(visibleNamed(u"chat-call-video"_s), nullptr);
    EXPECT_EQ(visibleNamed(u"chat-header-presence"_s), nullptr) << "no presence known: no line";
}

TEST_F(ConversationHeaderTest, GroupLineNamesWhoIsTyping)
{
    const QString bea = u"acct-bea"_s;
    const QString cy = u"acct-cy"_s;
    addGroup({ kMe, kAdaAccount, bea, cy }, { kMe });
    show(kGroup);
    // This account counts as a member too: kMe, Ada, bea and cy make four.
    EXPECT_EQ(shownText(u"chat-header-members"_s), u"4 members"_s);

    Conversation& group = *state().loadedConversation(kGroup);
    group.addTypingMember(kAdaAccount);
    notify();
    // The expected name comes from the same lookup the group uses for senders, so the test does
    // not fix how an account without a saved name is labelled.
    EXPECT_EQ(shownText(u"chat-header-typing"_s), state().peers().groupSenderLabel(kAdaAccount) + u" is typing…"_s);

    group.addTypingMember(bea);
    group.addTypingMember(cy);
    notify();
    EXPECT_EQ(shownText(u"chat-header-typing"_s),
        state().peers().groupSenderLabel(kAdaAccount) + u", "_s + state().peers().groupSenderLabel(bea)
            + u" are typing…"_s)
        << "three typing: the first two by member order";

    // With nobody typing the members line comes back, and since the group has ended in the same
    // step it shows that in place of the count.
    group.removeTypingMember(kAdaAccount);
    group.removeTypingMember(bea);
    group.removeTypingMember(cy);
    group.group()->setEnded(true);
    notify();
    EXPECT_EQ(shownText(u"chat-header-members"_s), u"Group ended"_s);
    EXPECT_EQ(visibleNamed(u"chat-call-audio"_s), nullptr) << "an ended group offers no calls";
}

TEST_F(ConversationHeaderTest, ListToggleOnlyInsideThePane)
{
    addAda();
    show(kAda);
    ASSERT_NE(visibleNamed(u"chat-list-toggle"_s), nullptr);
    EXPECT_EQ(visibleNamed(u"chat-back"_s), nullptr);
    // The starting value is remembered and its opposite expected, so the test holds whichever way
    // the setting begins.
    const bool hidden = state().chats().desktopListHidden();
    click(u"chat-list-toggle"_s);
    VELKANI_WAIT_EQ(state().chats().desktopListHidden(), !hidden);

    // Turns velkaniTwoPane to null, as if the chat were a page of its own. The toggle then gives
    // way to the back button.
    m_window->setProperty("wide", false);
    notify();
    EXPECT_EQ(visibleNamed(u"chat-list-toggle"_s), nullptr);
    EXPECT_NE(visibleNamed(u"chat-back"_s), nullptr);
}

TEST_F(ConversationHeaderTest, DeletingInThePaneClosesIt)
{
    addGroup({ kMe }, { kMe });
    show(kGroup);
    // The window's pane alias exposes the TwoPaneScope inside the QML, the same object the header
    // finds through velkaniTwoPane.
    auto* pane = m_window->property("pane").value<TwoPaneScope*>();
    ASSERT_NE(pane, nullptr);
    // The chat has to be the pane's selection first, or an empty selection after the delete would
    // prove nothing.
    pane->open(kGroup);
    settle();
    ASSERT_EQ(pane->selectedId(), kGroup);

    // Menu, entry, confirmation: each click waits for its target to show, so the three need no
    // waits between them.
    click(u"chat-menu-button"_s);
    click(u"chat-menu-delete"_s);
    click(u"dialog-confirm"_s);
    VELKANI_WAIT_TRUE(state().loadedConversation(kGroup) == nullptr);
    VELKANI_WAIT_EQ(pane->selectedId(), QString());
}

// "Leave group" from the menu and "rename" from the details page run their
// flows: the leave question and the name prompt, not a page of their name.
TEST_F(ConversationHeaderTest, LeaveAndRenameRunTheirOwnFlows)
{
    addGroup({ kMe, kAdaAccount }, { kAdaAccount });
    addAda();
    show(kGroup);
    // HomeRoutes is one shared object, so the spy goes on before the first click and covers both
    // flows with a single count.
    QSignalSpy pushes(HomeRoutes::instance(), &HomeRoutes::pageRequested);
    click(u"chat-menu-button"_s);
    click(u"chat-menu-leave"_s);
    QQuickItem* title = nullptr;
    VELKANI_WAIT_TRUE((title = visibleNamed(u"dialog-title"_s)) != nullptr);
    EXPECT_EQ(title->property("english").toString(), u"Leave ::Friends?"_s);
    click(u"dialog-cancel"_s);
    // The dialog must be gone before the membership check, so that the cancel has run its course.
    VELKANI_WAIT_TRUE(visibleNamed(u"velkani-dialog"_s) == nullptr);
    EXPECT_TRUE(state().loadedConversation(kGroup)->group()->isMember(kMe)) << "a cancelled question leaves nothing";

    show(kAda);
    ChatMenu* menu = m_window->findChild<ChatMenu*>();
    ASSERT_NE(menu, nullptr);
    // Called directly because rename is not among the menu's own entries. The content item is
    // passed along as the place the choice was made from.
    menu->choose(m_window->contentItem(), u"rename"_s);
    VELKANI_WAIT_TRUE((title = visibleNamed(u"form-title"_s)) != nullptr);
    EXPECT_EQ(title->property("english").toString(), u"Edit name"_s);
    EXPECT_EQ(pushes.size(), 0) << "no page is pushed for either";
}

TEST_F(ConversationHeaderTest, ClearingAsksAndKeepsTheChat)
{
    Conversation& group = addGroup({ kMe }, { kMe });
    // Gives the chat something to clear; without it the empty list waited for below would already
    // be there.
    group.messages().append(Message(u"m1"_s, true, u"hello"_s, 1792666000000));
    show(kGroup);
    auto* pane = m_window->property("pane").value<TwoPaneScope*>();
    pane->open(kGroup);

    click(u"chat-menu-button"_s);
    click(u"chat-menu-clear"_s);
    click(u"dialog-confirm"_s);
    VELKANI_WAIT_TRUE(state().loadedConversation(kGroup)->messages().isEmpty());
    EXPECT_EQ(pane->selectedId(), kGroup) << "clearing keeps the screen";
}

TEST_F(ConversationHeaderTest, StatusPillHidesAfterFourSecondsForGood)
{
    // Stands before the window is loaded, so the pill's four seconds pass when the test advances
    // them and not in real time.
    test::ManualClock clock;
    addAda();
    // The status has to be known before the chat opens, since one learned later does not show the
    // pill, as the end of this test checks.
    QCoro::waitFor(state().inbound().inboundLayer().learning.learnStatus(kAdaAccount, u"At the lake"_s));
    show(kAda);
    const QString key = u"aham_"_s + kAda;
    ASSERT_NE(find<QQuickItem>("aham-text"), nullptr);
    EXPECT_EQ(shownText(u"aham-text"_s), u"Aham · At the lake"_s);
    QQuickItem* pill = visibleNamed(key);
    ASSERT_NE(pill, nullptr);
    EXPECT_TRUE(pill->property("shown").toBool());

    // 3999 ms must leave the pill up and one more must start hiding it, which pins the limit at
    // exactly 4000 ms.
    clock.advance(std::chrono::milliseconds(3999));
    settle();
    EXPECT_TRUE(pill->property("shown").toBool());
    clock.advance(std::chrono::milliseconds(1));
    VELKANI_WAIT_TRUE(!pill->property("shown").toBool());
    // Being told to hide and having no height are separate steps, so the height gets its own wait.
    // At zero the pill leaves no gap in the column.
    VELKANI_WAIT_EQ(pill->height(), 0.0);

    // A new status while the chat stays open does not bring it back.
    QCoro::waitFor(state().inbound().inboundLayer().learning.learnStatus(kAdaAccount, u"Back home"_s));
    notify();
    EXPECT_FALSE(pill->property("shown").toBool());
}

TEST_F(ConversationHeaderTest, ConnectionBannerFollowsTheVerdict)
{
    struct Case {
        ReachVerdict verdict;
        const char16_t* text;
    };
    const Case cases[] = {
        { ReachVerdict::relayDown,
            u"Velkani’s relay is not answering right now — your connection is fine. Messages will send as soon as "
            u"it is back." },
        { ReachVerdict::likelyBlocked,
            u"Velkani can’t be reached, but your internet looks fine — this network may be blocking it. Messages "
            u"will send when a path opens." },
        { ReachVerdict::offline, u"Reconnecting to relay — messages will send once you’re back online." },
    };
    const QString reconnecting = u"Reconnecting to relay — messages will send once you’re back online."_s;
    addAda();
    state().update([](AppStateValues& values) { values.connected = true; });
    for (const Case& c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.text).left(30).toStdString());
        // Each verdict starts its clock two minutes times its enum value after the base, so no two
        // cases begin at the same moment.
        test::ManualClock clock(std::chrono::microseconds(1792666012000000) + std::chrono::minutes(2) * int(c.verdict));
        // The diagnosis answers once the gate fires.
        QTimer gate;
        gate.setSingleShot(true);
        int asked = 0;
        // Replaces the real diagnosis with one that counts the call and then waits for the gate.
        // It refers to locals of this pass, so it must not be asked again after the pass ends.
        state().relay().reachWatch().diagnose = [&](QString) -> QCoro::Task<ReachVerdict> {
            ++asked;
            co_await qCoro(&gate, &QTimer::timeout);
            co_return c.verdict;
        };
        show(kAda);
        VELKANI_WAIT_EQ(asked, 1);
        // Before the verdict the banner already shows the reconnecting text. The offline case ends
        // with that same text, so checking there could not tell before from after.
        if (c.verdict == ReachVerdict::relayDown) {
            EXPECT_EQ(shownText(u"connection-banner-text"_s), reconnecting) << "no verdict yet";
        }
        // A zero timer fires on the next turn of the event loop. The count reaching 1 means the
        // coroutine is already waiting on the gate, so the timeout is not missed.
        gate.start(0);
        VELKANI_WAIT_EQ(shownText(u"connection-banner-text"_s), QString::fromUtf16(c.text));
        // The window goes while the gate and the clock of this pass still exist, and the next pass
        // loads its own.
        m_window.reset();
    }
}

TEST_F(ConversationHeaderTest, PinStripsCountWhatIsPinned)
{
    Conversation& group = addGroup({ kMe }, { kMe }, { u"w1"_s });
    group.messages().append(Message(u"m1"_s, false, u"first"_s, 1792666000000));
    group.messages().append(Message(u"m2"_s, false, u"second"_s, 1792666001000));
    show(kGroup);
    EXPECT_NE(visibleNamed(u"group-pins"_s), nullptr);
    // An empty string and not "<hidden>": the count label is there, it just has nothing to say for
    // a single pin.
    EXPECT_EQ(shownText(u"group-pins-more"_s), QString()) << "one pin: no count";
    EXPECT_EQ(visibleNamed(u"personal-pins"_s), nullptr) << "nothing pinned here: no strip";

    state().loadedConversation(kGroup)->group()->setPins({ u"w1"_s, u"w2"_s, u"w3"_s });
    const Conversation& shown = *state().loadedConversation(kGroup);
    // The user's own pins are toggled, and the check above showed none, so both calls add one.
    state().chats().togglePin(shown, shown.messages().at(0));
    state().chats().togglePin(shown, shown.messages().at(1));
    notify();
    // The number is the pins beyond the first: three group pins give +2 and two personal ones +1.
    // The chat holds just two messages, so the group's count comes from its pin list and not from
    // messages found.
    EXPECT_EQ(shownText(u"group-pins-more"_s), u"+2"_s);
    EXPECT_EQ(shownText(u"personal-pins-more"_s), u"+1"_s);
}

TEST_F(ConversationHeaderTest, BlockedBarUnblocks)
{
    addAda();
    // Blocked before the window loads, so the bar is there from the start. The click waits until
    // the button is visible, which also proves that the bar shows.
    state().contacts().setBlocked(kAdaAccount, true);
    show(kAda);
    click(u"blocked-unblock"_s);
    VELKANI_WAIT_TRUE(!state().isBlocked(kAdaAccount));
}

TEST(TypingDotsTest, DotsRiseInTurn)
{
    struct Case {
        double cycle;
        int dot;
        double height;
    };
    // t = (cycle + 0.2·dot) mod 1; a = 2t up to the middle, then back down;
    // the standard ease-in-out is symmetric, so a = 0.5 gives 0.5.
    const Case cases[] = {
        { 0.0, 0, 0.0 },
        { 0.25, 0, 0.5 },
        { 0.5, 0, 1.0 },
        { 0.75, 0, 0.5 },
        { 0.05, 1, 0.5 },
        { 0.3, 1, 1.0 },
        { 0.85, 2, 0.5 }, // t wraps past 1
        { 0.6, 2, 0.0 },
    };
    // Two rows worked through: cycle 0.85 with dot 2 gives 1.25, wraps to 0.25 and so reaches half
    // height; cycle 0.6 with dot 2 gives exactly 1, wraps to 0 and rests at the bottom.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "cycle " << c.cycle << " dot " << c.dot);
        EXPECT_NEAR(TypingDots::height(c.cycle, c.dot), c.height, 1e-3);
        // The lift is the height scaled by four, so its tolerance is four times as wide as well.
        EXPECT_NEAR(TypingDots::lift(c.cycle, c.dot), 4.0 * c.height, 4e-3);
        // A resting dot keeps an opacity of 0.4 and the highest one reaches 1; at half height it
        // is 0.7.
        EXPECT_NEAR(TypingDots::opacity(c.cycle, c.dot), 0.4 + 0.6 * c.height, 1e-3);
    }
    // Eased: a quarter of the way up is lower than a straight line.
    EXPECT_LT(TypingDots::height(0.125, 0), 0.25);
}

} // namespace
