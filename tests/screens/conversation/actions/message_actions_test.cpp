// The message actions menu, reactions, the edit dialog and the deletes, over
// this account joined to the local relay and its real encrypted database:
// the rows the menu offers for one message (a table over the kinds, the
// hidden set, admins and the sender's permissions), then the menu on a real
// bubble in an offscreen window, its choices reaching the peer through what
// is sealed for it and what the relay keeps for it.

#include "app/kit/sheets/notice_slot.h"
#include "app/models/ping.h"
#include "app/net/relay/relay_retention.h"
#include "app/screens/conversation/actions/message_delete.h"
#include "app/screens/conversation/actions/message_edit_rule.h"
#include "app/screens/conversation/actions/message_menu.h"
#include "app/screens/conversation/actions/ping_editor.h"
#include "app/screens/conversation/conversation_controller.h"
#include "app/screens/screens_qml.h"
#include "app/state/app_scope.h"
#include "app/state/chats/chats_family.h"
#include "app/state/media/media_family.h"
#include "app/state/prefs/prefs_family.h"
#include "app/state/send/send_family.h"
#include "app/theme/theme_qml.h"
#include "tests/kit/kit_qml_fixture.h"
#include "tests/screens/screen_shots.h"
#include "tests/state/send_road_fixture.h"
#include "tests/support/wait.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace velkani::test {
namespace {

// The Repeater builds one bubble for each id in `rows`, so `rows` is what brings bubbles into
// being. Both properties start out empty and are filled by show() once the window exists. The
// controller follows `chatId` through its binding.
constexpr char kWindow[] = R"(
    import QtQuick
    import Velkani.Kit
    import Velkani.Screens
    Window {
        id: window
        width: 480; height: 860
        color: KitTokens.tokens.page
        property string chatId
        property var rows: []
        property alias controller: screen
        ConversationController { id: screen; contactId: window.chatId }
        Column {
            width: parent.width
            Repeater {
                model: window.rows
                MessageBubble { controller: screen; kind: "message"; messageId: modelData }
            }
        }
    })";

// Text that sets off the safety check when an edit is confirmed with the nudge switched on. The
// edit test also expects to find it unchanged in the reopened field.
const QString kHurtful = u"you are a B1TCH"_s;

// Keeps the rows in menu order, so comparing the result with a list checks the order as well as
// which rows are there.
QStringList keysOf(const MessageMenuContent& content)
{
    QStringList keys;
    for (const MessageMenuRow& row : content.rows)
        keys.append(row.key);
    return keys;
}

// Adds a real QML window to the relay and database fixture. Tests either ask menuOf() for the rows
// with no window at all, or place messages, call show() and then drive the bubbles with mouse
// events through openMenu() and click().
class MessageActionsTest : public SendRoadTest {
protected:
    // Runs once before the first test of the suite. The window's QML imports these modules, so
    // their types must be registered before show() compiles it.
    static void SetUpTestSuite()
    {
        registerL10nQmlTypes();
        registerThemeQmlTypes();
        registerKitQmlTypes();
        registerScreensQmlTypes();
    }

    void SetUp() override
    {
        SendRoadTest::SetUp();
        // A fatal failure in the base SetUp() ends that function alone, not this one. Without the
        // check, state() would be used although it may not have been built.
        if (HasFatalFailure())
            return;
        // Makes this test's state the one the application scope hands out. The destructor has to
        // release it again, since the scope is a singleton that outlives the test.
        AppScope::instance().setState(&state());
    }
    ~MessageActionsTest() override
    {
        // The window goes first, while the state its controller and bubbles work on is still
        // alive. The base class and its members are destroyed after this body, so m_state can
        // still be used here. It is null if the base SetUp() failed before creating it.
        m_window.reset();
        if (m_state)
            AppScope::instance().release(m_state.get());
    }

    // Asks for the content afresh on each call, so a test that changes pins, admins or settings
    // must call it again to see the effect.
    MessageMenuContent menuOf(const QString& chatId, const Message& message)
    {
        return messageMenuFor(state(), chat(chatId), message);
    }

    // A message with a wire id, `ageMs` older than now, shown and stored.
    Message place(const QString& id, bool mine, const QString& text, qint64 ageMs = 0,
        const std::function<void(Message&)>& shape = {})
    {
        // Messages placed one after another with the same age get times a second apart, which
        // gives them a definite order in the chat. The undo test relies on that order.
        m_clock.advance(1s);
        Message message(state().ids().nextLocalId(u"m"), mine, text, m_clock.nowMs() - ageMs);
        message.setWireId(state().send()._newWireId());
        message.setStatus(MessageStatus::sent);
        // Runs after the defaults, so it can replace the wire id or the status, and before the
        // message is placed, so that the chat and the database receive the same shape.
        if (shape)
            shape(message);
        // Placed in the loaded chat first, then written to the database. The write is awaited, so
        // a test that later checks the stored messages does not race with it.
        state().placement().placeMessage(chat(id), message);
        EXPECT_TRUE(await(state().messageStore().insertMessage(id, message)));
        return message;
    }
    Message placeTheirs(const QString& id, const QString& text) { return place(id, false, text); }

    // Puts one bubble on screen for each message given, in that order. The messages must already
    // have been placed in the chat, because just their ids are handed to the QML.
    void show(const QString& chatId, const QList<Message>& messages)
    {
        m_engine.addImportPath(u"qrc:/qt/qml"_s);
        QQmlComponent component(&m_engine);
        component.setData(kWindow, QUrl(u"inline.qml"_s));
        // create() returns an object without a parent, so the unique_ptr owns it. The pointer is
        // null if the QML fails to compile or its root is not a window, and the assertion then
        // prints the component's errors.
        m_window.reset(qobject_cast<QQuickWindow*>(component.create()));
        ASSERT_TRUE(m_window) << component.errorString().toStdString();
        // The chat is set before the rows: assigning `rows` creates the bubbles at once, and by
        // then the controller must know its conversation.
        m_window->setProperty("chatId", chatId);
        QStringList ids;
        for (const Message& message : messages)
            ids.append(message.id());
        m_window->setProperty("rows", ids);
        m_window->show();
        // Mouse events and grabbed pictures need a window that is really exposed, and show() by
        // itself does not wait for that.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_window.get()));
        drainEvents();
    }

    // Searches depth first and returns the first match in child order. isVisible() also takes the
    // parents into account, so a hidden branch is skipped whole, and null means either absent or
    // hidden. An item scrolled out of its panel still counts as visible, which is why click()
    // scrolls menu rows first.
    static QQuickItem* visibleIn(QQuickItem* root, const QString& name)
    {
        if (!root->isVisible())
            return nullptr;
        if (root->objectName() == name)
            return root;
        for (QQuickItem* child : root->childItems())
            if (QQuickItem* found = visibleIn(child, name))
                return found;
        return nullptr;
    }
    QQuickItem* shown(const QString& name) const { return visibleIn(m_window->contentItem(), name); }
    // Scrolls the menu's row into its panel.
    void scrollMenuTo(const QString& name)
    {
        // Does nothing when no menu is open or the name is not that of a menu row, so click() can
        // call it for any item.
        QQuickItem* flick = shown(u"message-menu-flick"_s);
        if (!flick || !name.startsWith(u"menu-"))
            return;
        // The rows sit two levels below the flickable's content item: its children are columns,
        // and their children are the rows.
        for (QQuickItem* column : flick->property("contentItem").value<QQuickItem*>()->childItems())
            for (QQuickItem* row : column->childItems())
                if (row->objectName() == name) {
                    // The distance that brings the row's lower edge to the bottom of the panel. A
                    // row at y 600 with height 44 in a panel 400 high gives 244. A row that
                    // already fits gives a negative number, which becomes 0, the top of the list.
                    const double bottom = row->y() + row->height() - flick->height();
                    flick->setProperty("contentY", std::max(0.0, bottom));
                }
        drainEvents();
    }
    // Waits for the item, then clicks its middle with `button`.
    void click(const QString& name, Qt::MouseButton button = Qt::LeftButton)
    {
        scrollMenuTo(name);
        VELKANI_WAIT_TRUE(shown(name) != nullptr);
        drainEvents();
        // Looked up again after the events have run, since they may have hidden the item or put
        // another in its place.
        QQuickItem* item = shown(name);
        ASSERT_NE(item, nullptr) << name.toStdString();
        // Dialogs scale in: the click waits until the item stays put.
        QRectF last;
        // Each poll compares the item's rectangle in the scene with the one from the poll before.
        // `last` starts empty, so an item with a size needs at least two polls, and a click is
        // never aimed at a spot the item is still moving away from.
        VELKANI_WAIT_TRUE(([&] {
            const QRectF now = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
            const bool still = now == last;
            last = now;
            return still;
        })());
        QTest::mouseClick(
            m_window.get(), button, {}, item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
        drainEvents();
    }
    // Returns once the menu is visible, so that a following click() finds the panel and can scroll
    // the wanted row into it. Fails for a message whose menu does not open, so tests of that case
    // call click() directly.
    void openMenu(const Message& message)
    {
        click(u"bubble-frame-"_s + message.id(), Qt::RightButton);
        VELKANI_WAIT_TRUE(shown(u"message-menu"_s) != nullptr);
        drainEvents();
    }
    bool menuGone() const { return shown(u"message-menu"_s) == nullptr; }
    bool dialogShown() const { return shown(u"velkani-dialog"_s) != nullptr; }
    // The ids the loaded chat holds, in its order. This says nothing about the database, which the
    // tests check separately with storedIn().
    QStringList idsIn(const QString& chatId)
    {
        QStringList ids;
        for (const Message& message : chat(chatId).messages())
            ids.append(message.id());
        return ids;
    }
    // A document on this device.
    QString reportFile()
    {
        const QString path = m_files.filePath(u"report.pdf"_s);
        // The QFile closes when the function returns, which flushes the bytes to disk before a
        // caller uses the path.
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("%PDF-1.4\n");
        return path;
    }
    // Waits for the setting to be saved, so the next delete already follows it.
    void setConfirmDeletes(bool on) { await(state().prefs().setConfirmDeletes(on)); }

    // Removes the directory and the files in it when the test ends.
    QTemporaryDir m_files;
    // Declared before the window, so it is destroyed after it: QML objects must not outlive the
    // engine that created them.
    QQmlEngine m_engine;
    std::unique_ptr<QQuickWindow> m_window;
};

// ---- who may edit, and what the menu offers ----------------------------------

TEST_F(MessageActionsTest, only_an_own_plain_text_outside_a_focus_collection_can_be_edited_at_any_age)
{
    // `mine` and `ageMs` come last with defaults, so a row of the table names them just where it
    // differs from an own, fresh message.
    struct Case {
        const char* name;
        QString chat;
        std::function<void(Message&)> shape;
        bool editable;
        bool mine = true;
        qint64 ageMs = 0;
    };
    // The LL matters: 365 × 86,400,000 is 31,536,000,000 milliseconds, more than a 32-bit int can
    // hold. Apart from the first two rows, each case differs from an editable message in one
    // respect, so a failure points at a single rule.
    const QList<Case> cases {
        { "own text, a year old", kPeerChat, {}, true, true, 365LL * 86'400'000 },
        { "own text in a group", kGroupChat, {}, true },
        { "someone else's", kPeerChat, {}, false, false },
        { "deleted", kPeerChat, [](Message& m) { m.setDeleted(true); }, false },
        { "view-once", kPeerChat, [](Message& m) { m.setViewOnce(true); }, false },
        { "system notice", kPeerChat, [](Message& m) { m.setSystem(true); }, false },
        { "a caption", kPeerChat, [](Message& m) { m.setMediaKind(MediaKind::image); }, false },
        { "a poll", kPeerChat, [](Message& m) { m.setMediaKind(MediaKind::poll); }, false },
        { "in a Focus collection", kFocusChat, {}, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Message message = place(c.chat, c.mine, u"hello"_s, c.ageMs, c.shape);
        // The rule and the menu are checked side by side, so that the Edit row cannot drift away
        // from what canEditMessage() allows.
        EXPECT_EQ(canEditMessage(message, chat(c.chat)), c.editable);
        EXPECT_EQ(keysOf(menuOf(c.chat, message)).contains(u"edit"_s), c.editable && !message.deleted());
    }
}

TEST_F(MessageActionsTest, the_menu_offers_only_what_applies_to_the_message_and_is_switched_on)
{
    const QString path = reportFile();
    const auto file = [path](Message& m) {
        m.setMediaKind(MediaKind::file);
        m.setMediaPath(path);
    };
    const Message denied = place(kPeerChat, false, u"the report"_s, 0, file);
    // The mark goes by wire id, not by file. `denied` and `allowed` share one path and caption, so
    // the difference between their menus comes from this mark.
    state().media()._markNoSave(*denied.wireId());
    const Message allowed = place(kPeerChat, false, u"the report"_s, 0, file);
    const Message deleted = placeMine(kPeerChat, u"gone"_s, [](Message& m) { m.setDeleted(true); });
    const Message viewOnce = placeMine(kPeerChat, u"once"_s, [](Message& m) { m.setViewOnce(true); });
    const Message noWire = placeMine(kPeerChat, u"unsent"_s, [](Message& m) { m.setWireId(std::nullopt); });
    const Message filed = placeMine(kFocusChat, u"kept"_s);
    const Message inGroup = placeMine(kGroupChat, u"team news"_s);

    struct Case {
        const char* name;
        QString chat;
        Message message;
        const char* keys;
    };
    // Each list is complete and in menu order. The two files come from the peer, which is why they
    // have neither Edit nor the deletes that reach the other side. The view-once message is our
    // own and keeps all three deletes.
    const QList<Case> cases {
        { "a deleted message has no menu", kPeerChat, deleted, "" },
        { "a save-denied file: no Download, copy takes the caption", kPeerChat, denied,
            "reply copy forward focus pin ping label info delete_me" },
        { "the same file the sender lets save", kPeerChat, allowed,
            "reply copy forward focus share download pin ping label info delete_me" },
        { "view-once: no copy, forward, focus, share, download, pin or label", kPeerChat, viewOnce,
            "reply ping info delete_me delete_peer delete_both" },
        { "no wire id yet: no Delete to Peer", kPeerChat, noWire,
            "reply copy edit forward focus share pin ping label info delete_me delete_both" },
        { "a Focus chat: no Focus, info, peer or both delete", kFocusChat, filed,
            "reply copy forward share pin ping label delete_me" },
        { "an admin in a group: Pin for everyone", kGroupChat, inGroup,
            "reply copy edit forward focus share pin ping label pin_all info delete_me delete_peer delete_both" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const MessageMenuContent content = menuOf(c.chat, c.message);
        // Skipping empty parts turns "" into an empty list. A plain split would give a list with
        // one empty key, and the deleted message would fail the comparison.
        EXPECT_EQ(keysOf(content), QString::fromUtf8(c.keys).split(u' ', Qt::SkipEmptyParts));
        EXPECT_EQ(content.reactions, !c.message.deleted());
        EXPECT_FALSE(content.allOff);
    }
    // Row 1 is Copy in both lists, after Reply. Its `media` flag tells whether the file itself or
    // the text is copied.
    EXPECT_FALSE(menuOf(kPeerChat, denied).rows[1].media) << "the caption is copied, not the file";
    EXPECT_TRUE(menuOf(kPeerChat, allowed).rows[1].media);

    // Pinned for everyone: the row turns to unpinning; a member who is no
    // admin sees neither.
    chat(kGroupChat).group()->setPins({ *inGroup.wireId() });
    const MessageMenuContent pinned = menuOf(kGroupChat, inGroup);
    const auto pinAll = std::find_if(
        pinned.rows.begin(), pinned.rows.end(), [](const MessageMenuRow& r) { return r.key == u"pin_all"; });
    // Has to be fatal, because the iterator is dereferenced on the next lines.
    ASSERT_NE(pinAll, pinned.rows.end());
    EXPECT_EQ(pinAll->label, u"Unpin for everyone"_s);
    EXPECT_TRUE(pinAll->filled);
    // Replaces the admins with the peer alone, so this account is now an ordinary member. The
    // message stays pinned, which shows that the row depends on the role and not on the pin.
    chat(kGroupChat).group()->setAdmins({ m_peer.id });
    EXPECT_FALSE(keysOf(menuOf(kGroupChat, inGroup)).contains(u"pin_all"_s));

    // Hiding one delete option leaves the others.
    await(state().prefs().setMenuItem(u"delete_peer"_s, false));
    // The view-once message serves here because its menu had all three deletes in the table above.
    const QStringList withoutPeer = keysOf(menuOf(kPeerChat, viewOnce));
    EXPECT_FALSE(withoutPeer.contains(u"delete_peer"_s));
    EXPECT_TRUE(withoutPeer.contains(u"delete_me"_s));
    EXPECT_TRUE(withoutPeer.contains(u"delete_both"_s));
}

TEST_F(MessageActionsTest, with_every_item_switched_off_only_the_note_and_resend_are_left)
{
    // Goes through the catalogue itself instead of a list of keys, so an item added there later is
    // switched off here too.
    for (const MessageMenuItem& item : messageMenuCatalogue())
        await(state().prefs().setMenuItem(item.key, false));
    const Message fresh = placeMine(kPeerChat, u"just now"_s);
    // One hour past the time the relay keeps a message. With a window of one day, for example, the
    // age would be 86,400,000 + 3,600,000 = 90,000,000 ms. The other message is fresh and well
    // inside the window.
    const Message stale = place(kPeerChat, true, u"long ago"_s,
        std::chrono::duration_cast<std::chrono::milliseconds>(RelayRetention::windowFor()).count() + 3'600'000);
    for (const Message& message : { fresh, stale }) {
        const MessageMenuContent content = menuOf(kPeerChat, message);
        EXPECT_TRUE(content.allOff);
        EXPECT_FALSE(content.reactions);
        // Resend appears for the stale message although the whole catalogue is off, so it is no
        // item the user can hide. The fresh one has no rows left, just the note.
        EXPECT_EQ(keysOf(content), message.id() == stale.id() ? QStringList { u"resend"_s } : QStringList {});
    }

    // The same content once more, this time as drawn: the note and Resend are there, while the
    // reaction strip and Reply are not.
    show(kPeerChat, { stale });
    openMenu(stale);
    EXPECT_NE(shown(u"menu-all-off"_s), nullptr);
    EXPECT_NE(shown(u"menu-resend"_s), nullptr);
    EXPECT_EQ(shown(u"menu-react-0"_s), nullptr);
    EXPECT_EQ(shown(u"menu-reply"_s), nullptr);
}

// ---- the menu on a bubble ----------------------------------------------------

TEST_F(MessageActionsTest, a_deleted_message_opens_no_menu_from_a_secondary_click)
{
    const Message live = placeMine(kPeerChat, u"still here"_s);
    const Message gone = placeTheirs(kPeerChat, u"soon gone"_s);
    // `gone` was placed last, so it is the last message of the chat. The flag is set on the chat's
    // own message; the local copy stays as it was and is used for its id alone.
    chat(kPeerChat).messages().last().setDeleted(true);
    show(kPeerChat, { live, gone });
    click(u"bubble-frame-"_s + gone.id(), Qt::RightButton);
    drainEvents();
    EXPECT_TRUE(menuGone());
    state().update([](AppStateValues&) {});
    // The counterpart to the check above: the same kind of click does open a menu on a live
    // message, so its absence on the deleted one is not just a click that missed.
    openMenu(live);
}

TEST_F(MessageActionsTest, thumbs_up_twice_leaves_no_reaction_and_the_peer_gets_emoji_null)
{
    const Message message = placeTheirs(kPeerChat, u"lunch?"_s);
    show(kPeerChat, { message });
    // Counted before the taps, because the relay may already hold something for the peer.
    const size_t heldBefore = relayItems(m_peer.id).size();

    // The same emoji is tapped both times: the first round sets the reaction and the second takes
    // it off. Waiting for one control and then two makes sure the second tap comes after the first
    // has been sent.
    for (int round = 0; round < 2; ++round) {
        openMenu(message);
        click(u"menu-react-0"_s);
        VELKANI_WAIT_TRUE(menuGone());
        VELKANI_WAIT_EQ(controlsFor(m_peer.id, "react").size(), size_t(round + 1));
    }
    const std::vector<Json> reacts = controlsFor(m_peer.id, "react");
    EXPECT_EQ(reacts[0]["ctl"]["emoji"], "👍");
    EXPECT_EQ(reacts[0]["ctl"]["target"], message.wireId()->toStdString());
    EXPECT_TRUE(reacts[1]["ctl"]["emoji"].is_null());
    EXPECT_EQ(reacts[1]["ctl"]["target"], message.wireId()->toStdString());
    // An unset reaction and an empty one both count as none.
    EXPECT_TRUE(state().loadedMessage(kPeerChat, message.id())->reaction().value_or(QString()).isEmpty());
    // The controls reach the relay some time after they are sealed, hence the wait. At least two
    // more are expected, one for each tap, as other items may arrive as well.
    VELKANI_WAIT_TRUE(relayItems(m_peer.id).size() >= heldBefore + 2);
}

TEST_F(MessageActionsTest, delete_to_both_removes_the_message_here_and_sends_the_peer_unsend)
{
    const Message message = placeMine(kPeerChat, u"sent by mistake"_s);
    show(kPeerChat, { message });
    openMenu(message);
    click(u"menu-delete_both"_s);
    VELKANI_WAIT_TRUE(dialogShown());
    EXPECT_EQ(shown(u"dialog-title"_s)->property("english").toString(), u"Delete to Both?"_s);
    click(u"dialog-confirm"_s);

    VELKANI_WAIT_EQ(controlsFor(m_peer.id, "unsend").size(), size_t(1));
    EXPECT_EQ(controlsFor(m_peer.id, "unsend")[0]["ctl"]["target"], message.wireId()->toStdString());
    // Gone from the loaded chat by the time the control is out. The database and the relay follow
    // in their own time, so the next two checks wait.
    EXPECT_FALSE(idsIn(kPeerChat).contains(message.id()));
    VELKANI_WAIT_TRUE(storedIn(kPeerChat).isEmpty());
    VELKANI_WAIT_TRUE(!relayItems(m_peer.id).empty());
}

TEST_F(MessageActionsTest, undo_within_six_seconds_puts_the_message_back_in_its_place)
{
    // With asking switched off the delete happens at once, and the undo notice is the one way
    // back.
    setConfirmDeletes(false);
    const Message first = placeTheirs(kPeerChat, u"one"_s);
    const Message middle = placeTheirs(kPeerChat, u"two"_s);
    const Message last = placeTheirs(kPeerChat, u"three"_s);
    show(kPeerChat, { first, middle, last });
    openMenu(middle);
    click(u"menu-delete_me"_s);
    VELKANI_WAIT_TRUE(!idsIn(kPeerChat).contains(middle.id()));
    EXPECT_FALSE(dialogShown()) << "asking is off";
    VELKANI_WAIT_TRUE(shown(u"notice-action"_s) != nullptr);
    EXPECT_EQ(shown(u"notice-text"_s)->property("english").toString(), u"Deleted for you"_s);

    // Five seconds on the test's clock is still inside the six the notice allows.
    m_clock.advance(5s);
    click(u"notice-action"_s);
    VELKANI_WAIT_EQ(idsIn(kPeerChat), (QStringList { first.id(), middle.id(), last.id() }));
    // Moves to fifteen seconds after the delete, well past the deadline. If undo had left the
    // pending delete running, it would take effect now and the database would hold two messages
    // instead of three.
    m_clock.advance(10s);
    drainEvents();
    EXPECT_EQ(storedIn(kPeerChat).size(), 3);
}

TEST_F(MessageActionsTest, after_dont_ask_me_again_menu_deletes_ask_nothing_but_the_swipe_still_asks)
{
    const Message a = placeTheirs(kPeerChat, u"a"_s);
    const Message b = placeTheirs(kPeerChat, u"b"_s);
    const Message c = placeTheirs(kPeerChat, u"c"_s);
    show(kPeerChat, { a, b, c });

    openMenu(a);
    click(u"menu-delete_me"_s);
    VELKANI_WAIT_TRUE(dialogShown());
    click(u"delete-stop-asking"_s);
    click(u"dialog-confirm"_s);
    VELKANI_WAIT_TRUE(!idsIn(kPeerChat).contains(a.id()));
    // The choice is saved asynchronously. Without this wait the next delete could still find the
    // old setting and ask.
    VELKANI_WAIT_TRUE(!state().settings().chat.confirmDeletes);

    openMenu(b);
    click(u"menu-delete_me"_s);
    VELKANI_WAIT_TRUE(!idsIn(kPeerChat).contains(b.id()));
    EXPECT_FALSE(dialogShown());

    // The undo notice slides away once its time is up.
    m_clock.advance(7s);
    VELKANI_WAIT_TRUE(NoticeSlot::instance()->current() == nullptr);

    // Right to left past the threshold: delete for me on someone else's.
    VELKANI_WAIT_TRUE(shown(u"bubbleswipe-"_s + c.id()) != nullptr);
    QQuickItem* row = shown(u"bubbleswipe-"_s + c.id());
    const QPoint start = row->mapToScene(QPointF(row->width() - 20, row->height() / 2)).toPoint();
    QTest::mousePress(m_window.get(), Qt::LeftButton, {}, start);
    // Twelve small moves instead of one jump, so the bubble sees a drag under way. They cover 40 %
    // of the row: on a row 480 wide that is 192 pixels, about 16 a step. The release lands where
    // the last move ended.
    for (int i = 1; i <= 12; ++i)
        QTest::mouseMove(m_window.get(), start - QPoint(int(row->width() * 0.4 * i / 12), 0), 5);
    QTest::mouseRelease(m_window.get(), Qt::LeftButton, {}, start - QPoint(int(row->width() * 0.4), 0));
    VELKANI_WAIT_TRUE(dialogShown());
    EXPECT_EQ(shown(u"delete-stop-asking"_s), nullptr) << "a swipe asks without the offer";
    click(u"dialog-cancel"_s);
    VELKANI_WAIT_TRUE(!dialogShown());
    // Cancelling the question leaves the message where it was.
    EXPECT_TRUE(idsIn(kPeerChat).contains(c.id()));
}

TEST_F(MessageActionsTest, an_unchanged_edit_sends_nothing_and_a_declined_check_reopens_with_the_new_text)
{
    await(state().prefs().setSafetyNudge(true));
    const Message message = placeMine(kPeerChat, u"see you at 5"_s);
    show(kPeerChat, { message });
    // Looks the field up on every call, since the form closes and opens again during the test and
    // a kept pointer could refer to a destroyed item.
    const auto field = [this] { return shown(u"prompt-field-lines"_s); };

    openMenu(message);
    click(u"menu-edit"_s);
    VELKANI_WAIT_TRUE(field() != nullptr);
    EXPECT_EQ(field()->property("text").toString(), message.text());
    // Confirms without touching the text: the form closes like after any edit. That nothing was
    // sent shows at the end, where a single edit control is expected.
    click(u"form-confirm"_s);
    VELKANI_WAIT_TRUE(field() == nullptr);

    openMenu(message);
    click(u"menu-edit"_s);
    VELKANI_WAIT_TRUE(field() != nullptr);
    field()->setProperty("text", kHurtful);
    click(u"form-confirm"_s);
    click(u"nudge-edit"_s);
    // Both conditions are needed: the question has to be gone and the form back. The field must
    // then hold the typed words, not the stored text, so the user can go on from there.
    VELKANI_WAIT_TRUE(field() != nullptr && !dialogShown());
    EXPECT_EQ(field()->property("text").toString(), kHurtful);

    field()->setProperty("text", u"see you at 6"_s);
    click(u"form-confirm"_s);
    // Exactly one control after three confirmations: neither the unchanged text nor the declined
    // one went to the peer.
    VELKANI_WAIT_EQ(controlsFor(m_peer.id, "edit").size(), size_t(1));
    EXPECT_EQ(controlsFor(m_peer.id, "edit")[0]["ctl"]["text"], "see you at 6");
    EXPECT_EQ(state().loadedMessage(kPeerChat, message.id())->text(), u"see you at 6"_s);
}

TEST_F(MessageActionsTest, copy_on_a_save_denied_file_takes_its_caption)
{
    const QString path = reportFile();
    const Message denied = place(kPeerChat, false, u"the Q3 report"_s, 0, [path](Message& m) {
        m.setMediaKind(MediaKind::file);
        m.setMediaPath(path);
    });
    state().media()._markNoSave(*denied.wireId());
    // A known value to start from, so the wait below cannot be met by what an earlier test left on
    // the clipboard.
    QGuiApplication::clipboard()->setText(u"before"_s);
    show(kPeerChat, { denied });
    openMenu(denied);
    EXPECT_EQ(shown(u"menu-download"_s), nullptr);
    click(u"menu-copy"_s);
    VELKANI_WAIT_EQ(QGuiApplication::clipboard()->text(), u"the Q3 report"_s);
}

// Download in the menu does not save by itself; it opens the document's sheet, which has a
// download button of its own.
TEST_F(MessageActionsTest, download_opens_the_document_s_own_sheet)
{
    const QString path = reportFile();
    const Message document = place(kPeerChat, false, u"the Q3 report"_s, 0, [path](Message& m) {
        m.setMediaKind(MediaKind::file);
        m.setMediaPath(path);
    });
    show(kPeerChat, { document });

    openMenu(document);
    click(u"menu-download"_s);
    VELKANI_WAIT_TRUE(shown(u"document-actions"_s) != nullptr);
    EXPECT_NE(shown(u"doc-download"_s), nullptr);
}

TEST_F(MessageActionsTest, ping_sets_a_reminder_on_the_message_from_its_own_sheet_and_says_when_it_is_due)
{
    const Message message = placeTheirs(kPeerChat, u"Pay the electricity bill by Friday"_s);
    show(kPeerChat, { message });
    openMenu(message);
    click(u"menu-ping"_s);
    VELKANI_WAIT_TRUE(shown(u"ping-sheet"_s) != nullptr);
    EXPECT_EQ(shown(u"sheet-title"_s)->property("english").toString(), u"Ping"_s);
    EXPECT_EQ(shown(u"ping-quote"_s)->property("text").toString(), u"On: Pay the electricity bill by Friday"_s);
    saveScreenShots(m_window.get(), u"ping-sheet"_s);

    // Neither a name nor an action has been given, so saving is refused: the sheet stays open with
    // the error and no Ping is stored.
    click(u"ping-save"_s);
    VELKANI_WAIT_TRUE(shown(u"ping-error"_s) != nullptr);
    EXPECT_EQ(shown(u"ping-error"_s)->property("english").toString(), u"Give the Ping a name or an action."_s);
    EXPECT_TRUE(state().chats().pings().isEmpty());

    // A box opens its picker; the picked value shows in the box.
    click(u"ping-hour"_s);
    click(u"ping-pick-3"_s);
    VELKANI_WAIT_TRUE(shown(u"ping-picker"_s) == nullptr);
    EXPECT_TRUE(shown(u"ping-error"_s) == nullptr) << "a new time clears the error";
    // Chosen after the hour, so it replaces the picked 3: the saved time below is 9:00.
    click(u"ping-quick-morning"_s);
    // The spaces around the name are deliberate: the saved Ping is expected to hold it trimmed.
    shown(u"ping-name"_s)->findChild<QObject*>(u"prompt-field"_s)->setProperty("text", u"  Electricity  "_s);
    click(u"ping-save"_s);
    VELKANI_WAIT_EQ(state().chats().pings().size(), 1);
    VELKANI_WAIT_TRUE(shown(u"ping-sheet"_s) == nullptr);

    const Ping ping = state().chats().pings().first();
    EXPECT_EQ(ping.name, u"Electricity"_s);
    EXPECT_EQ(ping.action, QString());
    EXPECT_EQ(ping.conversationId, kPeerChat);
    EXPECT_EQ(ping.messageId, message.id());
    EXPECT_EQ(ping.preview, u"Pay the electricity bill by Friday"_s);
    // Reckoned from the test's clock, which the app uses too, and not from the system's. The due
    // time is 9:00 local time on the following day.
    const QDateTime tomorrow = QDateTime::fromMSecsSinceEpoch(m_clock.nowMs()).addDays(1);
    EXPECT_EQ(QDateTime::fromMSecsSinceEpoch(ping.at), QDateTime(tomorrow.date(), QTime(9, 0)));
    QQuickItem* notice = NoticeSlot::instance()->current();
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(notice->property("english").toString(), u"Ping set · Tomorrow, 9:00 AM"_s);

    // Edited later: the same Ping, its texts in the fields, a new time.
    auto editing = showPingSheet(m_window->contentItem(), kPeerChat, QString(), ping.id);
    VELKANI_WAIT_TRUE(shown(u"ping-sheet"_s) != nullptr);
    EXPECT_EQ(shown(u"sheet-title"_s)->property("english").toString(), u"Edit Ping"_s);
    EXPECT_EQ(shown(u"ping-save"_s)->property("label").toString(), u"Save"_s);
    EXPECT_EQ(shown(u"ping-quote"_s), nullptr);
    EXPECT_EQ(shown(u"ping-name"_s)->property("text").toString(), u"Electricity"_s);
    click(u"ping-quick-evening"_s);
    click(u"ping-save"_s);
    const std::optional<Ping> edited = await(std::move(editing));
    ASSERT_TRUE(edited);
    EXPECT_EQ(edited->id, ping.id);
    EXPECT_EQ(QDateTime::fromMSecsSinceEpoch(edited->at).time(), QTime(18, 0));
    // Still a single Ping: the edit replaced the stored one and added no second.
    ASSERT_EQ(state().chats().pings().size(), 1);
    EXPECT_EQ(state().chats().pings().first().at, edited->at);
}

// The menu opens, draws and closes in both themes; the pictures go to
// VELKANI_SHOTS_DIR for a look when it is set.
TEST_F(MessageActionsTest, menu_screenshots)
{
    const Message message = placeMine(kGroupChat, u"Team lunch moved to Friday"_s);
    show(kGroupChat, { message });
    // Without the variable the pictures go to the temporary directory and vanish with it.
    const QString shots = qEnvironmentVariable("VELKANI_SHOTS_DIR", m_files.path());
    QDir().mkpath(shots);
    for (const bool dark : { false, true }) {
        ThemeQml::instance()->setDark(dark);
        openMenu(message);
        drainEvents();
        const QImage image = m_window->grabWindow();
        EXPECT_TRUE(image.save(shots + (dark ? u"/menu-dark.png"_s : u"/menu-light.png"_s)));
        // A click in the corner, outside the menu, closes it. The menu must be gone before the
        // theme changes and the next round opens it again.
        QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, QPoint(5, 5));
        VELKANI_WAIT_TRUE(menuGone());
    }
    // The theme object is shared by the whole process, so it is set back to light for the tests
    // that follow.
    ThemeQml::instance()->setDark(false);
}

} // namespace
} // namespace velkani::test
