// The conversation screen's spine over a headless state: the row model's
// least-change updates (delegates and positions survive), the open steps and
// the read marking that waits for the app to be resumed, the composer area's
// conditions, the shrink-wrapped short chat, notices and the closing steps.
#include "app/kit/sheets/notice_slot.h"
#include "app/screens/conversation/conversation_controller.h"
#include "app/screens/conversation/list/chat_hits.h"
#include "app/screens/conversation/list/display_row_model.h"
#include "app/state/contacts/app_activity.h"
#include "app/state/contacts/contacts_family.h"
#include "tests/screens/screen_fixture.h"
#include "tests/support/qt_printers.h"
#include "tests/support/wait.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

using namespace velkani;
using namespace Qt::StringLiterals;

namespace {

// Drives the row model on its own first, then a whole ConversationScreen loaded from the QML
// below. The model tests feed message lists into setMessages and check row keys, signal counts and
// id lookups. The screen tests add chats to the state, load the window, then change the state, the
// faked app activity or the window's open flag and wait for the controller and the items to
// follow. Chats must be in the state before the screen opens, and the screen must be unloaded
// before they are cleared.
constexpr char kScreen[] = R"(
    import QtQuick
    import Velkani.Screens
    Window {
        id: window
        width: 900; height: 700
        property bool open: true
        Loader {
            anchors.fill: parent
            active: window.open
            sourceComponent: ConversationScreen { objectName: "screen"; contactId: "c-ada" }
        }
    })";

// The same text stands in kScreen, where openScreen swaps it for another chat's id. Change both
// together, or the swap finds nothing to replace.
const QString kAda = u"c-ada"_s;
const QString kAdaAccount = u"acct-ada"_s;
const QString kMe = u"acct-me"_s;

// The wire id is the local id with "w-" in front, so m-0 travels as w-m-0 and a test can look a
// message up by either name.
Message textMessage(const QString& id, bool mine = false, qint64 t = 1792666000000)
{
    Message m(id, mine, u"hello"_s, t);
    m.setWireId(u"w-"_s + id);
    return m;
}

// Members of one album share the album id, and each time is the base plus the index, so they
// follow each other by a millisecond. The count n is what the sender announced, which may be more
// than the members that have arrived.
Message photo(const QString& id, const char* album, qint64 idx, qint64 n)
{
    Message m(id, false, QString(), 1792666000000 + idx);
    m.setMediaKind(MediaKind::image);
    m.setAlbumId(QString::fromLatin1(album));
    m.setAlbumIdx(idx);
    m.setAlbumN(n);
    m.setWireId(u"w-"_s + id);
    return m;
}

// Covers from up to but not including to, oldest first, one millisecond apart. A negative start
// makes older messages: texts(-3, 5) gives eight, from m--3 to m-4. An empty range gives an empty
// list.
QList<Message> texts(int from, int to)
{
    QList<Message> list;
    for (int i = from; i < to; ++i)
        list.append(textMessage(u"m-%1"_s.arg(i), false, 1792666000000 + i));
    return list;
}

// Reads the keys from row 0 down, which is newest first, the reverse of the message list given to
// the model.
QStringList keysOf(const DisplayRowModel& model)
{
    QStringList keys;
    for (int i = 0; i < model.rowCount(); ++i)
        keys.append(model.data(model.index(i), DisplayRowModel::RowKeyRole).toString());
    return keys;
}

// ---- the row model ---------------------------------------------------------

struct ModelChanges {
    // Counting starts with construction, so build this after the first setMessages; otherwise the
    // initial fill is counted too.
    explicit ModelChanges(DisplayRowModel& model)
        : resets(&model, &QAbstractItemModel::modelReset), inserted(&model, &QAbstractItemModel::rowsInserted),
          removed(&model, &QAbstractItemModel::rowsRemoved), changed(&model, &QAbstractItemModel::dataChanged)
    {
    }
    QSignalSpy resets;
    QSignalSpy inserted;
    QSignalSpy removed;
    QSignalSpy changed;
};

// Each case fills a model, counts the signals of one further update, and compares the resulting
// keys with those of a model that never had the earlier list.
TEST(DisplayRowModelTest, updates_are_inserts_removals_and_redraws_that_end_where_a_fresh_build_would)
{
    struct Case {
        const char* what;
        QList<Message> before;
        QList<Message> after;
        bool typing;
        int inserts;
        int removals;
        int redraws;
    };
    const QList<Message> five = texts(0, 5);
    QList<Message> withoutMiddle = five;
    withoutMiddle.removeAt(2);
    // Both photos announce three members while two are here, so the third can arrive later and
    // join a row that already exists.
    const QList<Message> albumOfTwo
        = texts(0, 2) + QList<Message> { photo(u"p-0"_s, "al", 0, 3), photo(u"p-1"_s, "al", 1, 3) };
    // The numbers count signals, not rows: three older messages in one block are one insert. In
    // the last case m--2 and m--1 go in at one end, m-5 and m-6 at the other, and m-1 leaves,
    // which makes two inserts and one removal.
    const Case cases[] = {
        { "a new message comes in at the bottom", five, texts(0, 6), false, 1, 0, 0 },
        { "an older page goes on at the top", five, texts(-3, 5), false, 1, 0, 0 },
        { "a deleted message leaves its place", five, withoutMiddle, false, 0, 1, 0 },
        { "the peer starts typing", five, five, true, 1, 0, 0 },
        { "an album's late member redraws its row", albumOfTwo,
            albumOfTwo + QList<Message> { photo(u"p-2"_s, "al", 2, 3) }, false, 0, 0, 1 },
        { "older, newer and a removal at once", five, texts(-2, 1) + texts(2, 7), false, 2, 1, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DisplayRowModel model;
        // Checks the model's signals and indexes against Qt's model contract during each update,
        // and aborts the run on a breach.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
        model.setMessages(c.before, false);
        ModelChanges changes(model);

        model.setMessages(c.after, c.typing);

        DisplayRowModel fresh;
        fresh.setMessages(c.after, c.typing);
        EXPECT_EQ(keysOf(model), keysOf(fresh));
        // A reset would give the right keys as well, but views would drop their delegates, so the
        // end state alone proves too little.
        EXPECT_EQ(changes.resets.count(), 0);
        EXPECT_EQ(changes.inserted.count(), c.inserts);
        EXPECT_EQ(changes.removed.count(), c.removals);
        EXPECT_EQ(changes.changed.count(), c.redraws);
    }
}

// The list goes in oldest first, so the rows come out as typing 0, m-9 1, the album 2, m-1 3 and
// m-0 4. The two photos share a single row.
TEST(DisplayRowModelTest, newest_first_with_typing_on_top_and_every_id_finds_its_row)
{
    DisplayRowModel model;
    QList<Message> list = texts(0, 2);
    list += { photo(u"p-0"_s, "al", 0, 2), photo(u"p-1"_s, "al", 1, 2) };
    list.append(textMessage(u"m-9"_s, true, 1792666009000));
    model.setMessages(list, true);

    EXPECT_EQ(keysOf(model), (QStringList { u"typing"_s, u"m-9"_s, u"album:~peer|al"_s, u"m-1"_s, u"m-0"_s }));
    EXPECT_EQ(model.data(model.index(0), DisplayRowModel::KindRole), u"typing"_s);
    EXPECT_EQ(model.data(model.index(1), DisplayRowModel::MineRole), true);
    EXPECT_EQ(model.data(model.index(2), DisplayRowModel::MemberIdsRole).toStringList(),
        (QStringList { u"p-0"_s, u"p-1"_s }));
    EXPECT_EQ(model.data(model.index(2), DisplayRowModel::AlbumSizeRole), 2);
    // An album row answers with its first member's id, which is why the lookups below also try
    // p-1, a member whose id the row does not show.
    EXPECT_EQ(model.data(model.index(2), DisplayRowModel::MessageIdRole), u"p-0"_s);

    struct Find {
        QString id;
        int index;
    };
    // Local and wire ids both work, the typing row counts in the index, and an unknown id gives
    // -1.
    for (const Find& f : { Find { u"m-9"_s, 1 }, Find { u"w-p-1"_s, 2 }, Find { u"p-1"_s, 2 }, Find { u"w-m-0"_s, 4 },
             Find { u"nowhere"_s, -1 } }) {
        SCOPED_TRACE(f.id.toStdString());
        EXPECT_EQ(model.indexOfMessage(f.id), f.index);
    }
    model.setMessages(list, false);
    EXPECT_EQ(model.indexOfMessage(u"m-9"_s), 0) << "the typing item no longer shifts the rows";
}

// Persistent indexes stand in for the view's delegates here: Qt moves them along with inserts and
// removals but invalidates them on a reset.
TEST(DisplayRowModelTest, a_kept_row_keeps_its_delegate_index_through_paging)
{
    DisplayRowModel model;
    model.setMessages(texts(0, 5), false);
    const QPersistentModelIndex newest = model.index(0);
    const QPersistentModelIndex oldest = model.index(4);

    model.setMessages(texts(-10, 7), true);

    ASSERT_TRUE(newest.isValid() && oldest.isValid());
    EXPECT_EQ(newest.data(DisplayRowModel::RowKeyRole), u"m-4"_s);
    EXPECT_EQ(oldest.data(DisplayRowModel::RowKeyRole), u"m-0"_s);
    // Typing, m-6 and m-5 now lie above m-4, so it moved from row 0 to row 3.
    EXPECT_EQ(newest.row(), 3);
}

// The same keys in a different order cannot be reached by inserts and removals around kept rows,
// so one reset is expected here. List order decides the rows, not time: m-0 has the earliest time
// and still ends on top.
TEST(DisplayRowModelTest, another_order_of_the_same_rows_is_built_afresh)
{
    DisplayRowModel model;
    const QList<Message> list = texts(0, 4);
    model.setMessages(list, false);
    ModelChanges changes(model);
    QList<Message> reversed(list.rbegin(), list.rend());
    model.setMessages(reversed, false);
    EXPECT_EQ(changes.resets.count(), 1);
    EXPECT_EQ(keysOf(model), (QStringList { u"m-0"_s, u"m-1"_s, u"m-2"_s, u"m-3"_s }));
}

TEST(ConversationControllerTest, own_initials)
{
    struct Case {
        std::optional<QString> handle;
        std::optional<QString> account;
        QString initials;
    };
    // The handle comes first, cut to two characters in upper case. An empty handle counts as
    // missing and gives way to the account, and with neither the result is U.
    const Case cases[] = {
        { u"ada.l"_s, u"acct-1"_s, u"AD"_s },
        { u"x"_s, std::nullopt, u"X"_s },
        { u""_s, u"k9acct"_s, u"K9"_s },
        { std::nullopt, std::nullopt, u"U"_s },
    };
    for (const Case& c : cases)
        EXPECT_EQ(ConversationController::selfInitialsOf(c.handle, c.account), c.initials);
}

// ---- the screen ------------------------------------------------------------

class ConversationScreenTest : public test::ScreenTest {
protected:
    // Activity is faked as active from the start, so read marking does not depend on whether the
    // test window really has focus.
    ConversationScreenTest()
    {
        AppActivity::instance().setOverride(Qt::ApplicationActive);
        state().update([](AppStateValues& v) { v.accountId = kMe; });
    }
    // AppActivity is shared by the whole process, so an override left in place would reach the
    // tests that run next.
    ~ConversationScreenTest() override { AppActivity::instance().setOverride(std::nullopt); }

    Conversation& addAda(QList<Message> messages, int unread = 0)
    {
        return addChat(
            Conversation(Contact(kAda, u"Ada"_s, u"ada"_s, false, kAdaAccount), std::move(messages), unread));
    }
    // Ada is in the group in either case; member decides whether this account is too. Ended and
    // not a member are separate conditions, each with its own note in the composer area.
    Conversation& addGroup(bool ended, bool member)
    {
        QStringList members { kAdaAccount };
        if (member)
            members.append(kMe);
        Group group(u"grp"_s, u"Team"_s, members, {}, 1, kAdaAccount, QString(), std::nullopt, ended);
        return addChat(Conversation(
            Contact(Group::convIdFor(u"grp"_s), u"Team"_s, QString()), texts(0, 2), 0, true, std::move(group)));
    }
    // The screen goes before the chats it shows.
    void closeAndForgetChats()
    {
        // The first pass of a looping test has no window yet, so there is nothing to unload.
        if (m_window) {
            m_window->setProperty("open", false);
            // The unloaded screen goes through deferred deletion. Each failed check delivers those
            // pending deletions and then yields false through the comma, so the wait looks again.
            VELKANI_WAIT_TRUE(find("screen") == nullptr
                || (QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete), false));
        }
        state().conversations().clear();
    }
    // Returns after the layout has settled. A test that must attach a spy before the first events
    // run calls load itself instead.
    void openScreen(const QString& contactId = kAda)
    {
        const QByteArray qml = QByteArray(kScreen).replace("c-ada", contactId.toUtf8());
        load(qml.constData());
        settle();
    }
    // Needs a loaded screen, since the lookup result is dereferenced directly.
    ConversationController& controller() const { return *find<ConversationController>("conversation-controller"); }
    // Looks the chat up on each call, so it still holds after a loop has cleared the chats and
    // added new ones.
    const Conversation& ada() { return *state().loadedConversation(kAda); }
    bool shown(const char* name) const
    {
        QQuickItem* item = find(name);
        return item && item->isVisible();
    }
    // True for an empty list as well, so pair it with a chat that has messages.
    static bool allSeen(const Conversation& c)
    {
        return std::all_of(c.messages().begin(), c.messages().end(), [](const Message& m) { return m.seenAt(); });
    }
};

TEST_F(ConversationScreenTest, opening_sets_the_open_chat_and_closing_clears_it)
{
    addAda(texts(0, 3));
    openScreen();
    VELKANI_WAIT_EQ(state().openChatId(), std::optional<QString>(kAda));
    EXPECT_EQ(controller().rows()->rowCount(), 3);

    m_window->setProperty("open", false);
    VELKANI_WAIT_TRUE(
        find("screen") == nullptr || (QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete), false));
    // Checked without a further wait: once the screen is gone, the id must already be cleared.
    EXPECT_EQ(state().openChatId(), std::nullopt);
}

TEST_F(ConversationScreenTest, unread_is_marked_while_resumed_and_otherwise_waits_for_the_resume)
{
    for (const bool resumed : { true, false }) {
        SCOPED_TRACE(resumed ? "resumed" : "inactive");
        closeAndForgetChats();
        AppActivity::instance().setOverride(resumed ? Qt::ApplicationActive : Qt::ApplicationInactive);
        addAda(texts(0, 3), 3);
        openScreen();
        VELKANI_WAIT_EQ(state().openChatId(), std::optional<QString>(kAda));
        // Gives marking time to happen, so that an unread count still at 3 in the inactive pass
        // means it was held back and not merely late.
        settle();
        EXPECT_EQ(ada().unread(), resumed ? 0 : 3);
        EXPECT_EQ(allSeen(ada()), resumed);

        // In the inactive pass this is the resume that lets the held marking run; in the other it
        // changes nothing.
        AppActivity::instance().setOverride(Qt::ApplicationActive);
        VELKANI_WAIT_EQ(ada().unread(), 0);
        EXPECT_TRUE(allSeen(ada()));
    }
}

TEST_F(ConversationScreenTest, a_message_arriving_on_screen_is_seen_and_read_after_the_next_frame_only_when_resumed)
{
    addAda(texts(0, 1));
    openScreen();
    VELKANI_WAIT_EQ(state().openChatId(), std::optional<QString>(kAda));

    AppActivity::instance().setOverride(Qt::ApplicationInactive);
    state().loadedConversation(kAda)->messages().append(textMessage(u"m-late"_s));
    state().loadedConversation(kAda)->setUnread(1);
    // The lines above edit the conversation directly, which announces nothing. The empty update
    // sends the notification that makes the screen look again.
    state().update([](AppStateValues&) {});
    settle();
    EXPECT_EQ(ada().unread(), 1);
    EXPECT_FALSE(ada().messages().last().seenAt());

    AppActivity::instance().setOverride(Qt::ApplicationActive);
    VELKANI_WAIT_EQ(ada().unread(), 0);
    EXPECT_TRUE(allSeen(ada()));

    state().loadedConversation(kAda)->messages().append(textMessage(u"m-later"_s));
    state().loadedConversation(kAda)->setUnread(1);
    state().update([](AppStateValues&) {});
    EXPECT_EQ(ada().unread(), 1) << "marked after the frame, not inside the notification";
    VELKANI_WAIT_EQ(ada().unread(), 0);
    EXPECT_TRUE(allSeen(ada()));
    EXPECT_EQ(controller().rows()->rowCount(), 3);
}

TEST_F(ConversationScreenTest, the_composer_area_follows_the_group_and_gives_way_to_the_blocked_bar)
{
    struct Case {
        const char* what;
        bool group;
        bool ended;
        bool member;
        bool blocked;
        bool composer;
        QString note;
    };
    const Case cases[] = {
        { "a person", false, false, false, false, true, {} },
        { "a group the user is in", true, false, true, false, true, {} },
        { "an ended group", true, true, true, false, false, u"This group has ended — read-only history."_s },
        { "a group the user left", true, false, false, false, false, u"You are no longer a member of this group."_s },
        { "a blocked peer", false, false, false, true, true, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        closeAndForgetChats();
        state().contacts().setBlocked(kAdaAccount, c.blocked);
        const QString id = c.group ? Group::convIdFor(u"grp"_s) : kAda;
        c.group ? addGroup(c.ended, c.member) : addAda(texts(0, 2));
        openScreen(id);
        // The id m-0 exists in both kinds of chat, so one reply target serves every case.
        controller().armReply(u"m-0"_s);
        settle();

        EXPECT_EQ(shown("composer-area"), !c.blocked);
        EXPECT_EQ(controller().peerBlocked(), c.blocked);
        // The composer flag follows the group's condition alone. For a blocked peer it stays true,
        // while the area around it is hidden.
        EXPECT_EQ(controller().composerShown(), c.composer);
        EXPECT_EQ(find("group-read-only")->property("visible").toBool(), !c.note.isEmpty());
        if (!c.note.isEmpty()) {
            EXPECT_EQ(text("group-read-only"), c.note);
        }
        // The reply being written stays above the read-only note, but not
        // above the blocked bar.
        EXPECT_EQ(controller().replyToId(), u"m-0"_s);
    }
    state().contacts().setBlocked(kAdaAccount, false);
}

TEST_F(ConversationScreenTest, forty_rows_sit_under_the_header_and_forty_one_fill_the_area)
{
    struct Case {
        int rows;
        bool wrapped;
    };
    // Wrapping ends between 40 and 41 rows, so both sides of the limit are tried along with a
    // plainly short chat.
    for (const Case c : { Case { 3, true }, Case { 40, true }, Case { 41, false } }) {
        SCOPED_TRACE(c.rows);
        closeAndForgetChats();
        addAda(texts(0, c.rows));
        openScreen();
        QQuickItem* list = find("message-list");
        QQuickItem* area = find("message-area");
        ASSERT_TRUE(list && area);
        EXPECT_EQ(list->property("shrinkWrapped").toBool(), c.wrapped);
        EXPECT_EQ(list->y(), 0) << "the list starts right under the bands";
        if (c.rows == 3) {
            EXPECT_LT(list->height(), area->height()) << "a short chat sits under the header";
        }
        if (!c.wrapped) {
            EXPECT_EQ(list->height(), area->height());
        }
    }
}

TEST_F(ConversationScreenTest, the_hits_bar_leads_the_column_above_the_banners)
{
    addAda(texts(0, 3));
    openScreen();
    ASSERT_TRUE(controller().hits()->showHits({ ada().messages().first() }));
    QQuickItem* bar = nullptr;
    VELKANI_WAIT_TRUE((bar = visibleNamed(u"search-hits-bar"_s)));
    settle();
    // Both edges are mapped to scene coordinates, since item positions are relative to their own
    // parents. Touching edges are allowed.
    const qreal barBottom = bar->mapToScene(QPointF(0, bar->height())).y();
    EXPECT_LE(barBottom, find("chat-banners")->mapToScene(QPointF(0, 0)).y());
}

TEST_F(ConversationScreenTest, a_pending_send_notice_is_shown_once)
{
    addAda(texts(0, 1));
    openScreen();
    VELKANI_WAIT_EQ(state().openChatId(), std::optional<QString>(kAda));
    state().setSendNotice(u"That file is too large to send."_s);
    VELKANI_WAIT_TRUE(NoticeSlot::instance()->current() != nullptr);
    EXPECT_EQ(state().sendNotice(), std::nullopt) << "taken, so no other screen shows it again";
}

TEST_F(ConversationScreenTest, the_reply_given_at_open_is_armed_and_taken_once)
{
    addAda(texts(0, 2));
    // Adds replyTo beside the contact id. Loading without settling leaves the spy below time to
    // catch the focus request.
    load(QByteArray(kScreen).replace("contactId: \"c-ada\"", "contactId: \"c-ada\"; replyTo: \"m-1\"").constData());
    QSignalSpy focus(&controller(), &ConversationController::composerFocusRequested);
    VELKANI_WAIT_EQ(controller().replyToId(), u"m-1"_s);
    VELKANI_WAIT_EQ(focus.count(), 1);

    const std::optional<ReplyRef> reply = controller().takeReply();
    ASSERT_TRUE(reply);
    // The reply carries the wire id, not the local id m-1 it was armed with. Taking it also
    // disarms the controller, so a second take gives nothing.
    EXPECT_EQ(reply->wire, u"w-m-1"_s);
    EXPECT_EQ(controller().replyToId(), QString());
    EXPECT_EQ(controller().takeReply(), std::nullopt);
}

} // namespace
