// Deleting for me with its 6 s undo on the manual clock, deleting for both
// sides and for the peer, editing, album walks and the keep-original note:
// the state joined to the local relay, over the real encrypted message
// database and the real sealed-file folder; what goes to a peer is read from
// what the session layer was given to seal.
#include "app/data/message_store.h"
#include "app/data/velkani_storage.h"
#include "app/state/contacts/contacts_family.h"
#include "app/state/inbound/inbound_family.h"
#include "app/state/media_send/media_send_family.h"
#include "app/state/messages/messages_family.h"
#include "app/state/messages/pending_delete.h"
#include "app/state/peers/peers_family.h"
#include "app/state/send/send_family.h"
#include "tests/state/send_road_fixture.h"
#include "tests/support/await.h"
#include "tests/support/wait.h"

#include <QFileInfo>

#include <algorithm>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace velkani::test {
namespace {

// The helpers come in pairs: shownIds() and shown() read the loaded list, storedIds() and
// inStore() the database. A delete for me changes the first at once and the second only when it is
// committed, so most tests compare both. Photos get real files, because a commit also has to
// remove those.
class RemovalTest : public SendRoadTest {
protected:
    // A photo of mine with its own sealed file in the file store.
    Message placePhoto(const QString& chatId, const std::function<void(Message&)>& shape = {})
    {
        // The counter is raised before the message is shaped, so file name and blob id share a
        // number: photo_1.enc goes with blob-1.
        const QString name = u"photo_%1.enc"_s.arg(++m_files);
        const std::optional<QString> path
            = VelkaniStorage::instance().writeSealedBlob(u"media"_s, name, QByteArray(64, 'x'));
        EXPECT_TRUE(path && QFileInfo::exists(*path));
        return placeMine(chatId, QString(), [&](Message& m) {
            m.setMediaKind(MediaKind::image);
            m.setMediaKey(u"k"_s);
            m.setMediaPath(path);
            m.setBlobId(u"blob-%1"_s.arg(m_files));
            // Runs last, so a caller can add to or override the photo's fields, as placeAlbum()
            // does.
            if (shape)
                shape(m);
        });
    }
    // Three photos of mine sent as one album.
    QList<Message> placeAlbum(const QString& chatId)
    {
        QList<Message> album;
        for (qint64 index = 0; index < 3; ++index) {
            album.append(placePhoto(chatId, [index](Message& m) {
                // The shared album id ties the photos together, with indexes 0 to 2 of 3. Each
                // chat should hold one such album at most, as the id is fixed.
                m.setAlbumId(u"AAAAAAAAAAAAAAAA"_s);
                m.setAlbumIdx(index);
                m.setAlbumN(3);
            }));
        }
        return album;
    }
    // Keeps the list's order, so comparing with an expected list checks positions as well as
    // presence.
    QStringList shownIds(const QString& chatId)
    {
        QStringList out;
        for (const Message& m : chat(chatId).messages())
            out.append(m.id());
        return out;
    }
    QStringList storedIds(const QString& chatId)
    {
        QStringList out;
        for (const Message& m : storedIn(chatId))
            out.append(m.id());
        return out;
    }
    static QStringList idsOf(const QList<Message>& messages)
    {
        QStringList out;
        for (const Message& m : messages)
            out.append(m.id());
        return out;
    }
    // The targets of the controls of that op sealed for `to`, in order.
    QStringList targetsFor(const QString& to, const char* op) const
    {
        QStringList out;
        // A control without a target adds an empty string instead of throwing, so it shows up as a
        // difference in the compared list.
        for (const Json& payload : controlsFor(to, op))
            out.append(qstr(payload["ctl"].value("target", std::string())));
        return out;
    }
    Message shown(const QString& chatId, const QString& id)
    {
        // The pointer leads into the state's own list, so a copy is returned that outlasts later
        // removals.
        if (const Message* m = state().loadedMessage(chatId, id))
            return *m;
        throw std::logic_error("no such message");
    }
    Message inStore(const QString& chatId, const QString& id)
    {
        for (const Message& m : storedIn(chatId)) {
            if (m.id() == id)
                return m;
        }
        throw std::logic_error("no such stored message");
    }

    // Starts from 0 in every test, since GoogleTest builds a new fixture object for each.
    int m_files = 0;
};

TEST_F(RemovalTest, a_second_delete_commits_the_first_and_undo_restores_only_the_second_at_its_index)
{
    const Message a = placeMine(kPeerChat, u"a"_s);
    const Message b = placeMine(kPeerChat, u"b"_s);
    const Message c = placeMine(kPeerChat, u"c"_s);
    const Message d = placeMine(kPeerChat, u"d"_s);

    // The message leaves the loaded list at once and is held as the pending delete; its row stays
    // until the commit.
    state().messages().deleteForMe(chat(kPeerChat), b);
    EXPECT_EQ(shownIds(kPeerChat), (QStringList { a.id(), c.id(), d.id() }));
    EXPECT_EQ(state().messages().pendingDeleteIds(), QSet<QString> { b.id() });
    // Nothing leaves the store inside the window.
    EXPECT_EQ(storedIds(kPeerChat), (QStringList { a.id(), b.id(), c.id(), d.id() }));

    // Only 3 of the 6 seconds have passed, so b's own timer cannot have run out. If its row goes
    // now, the second delete committed it.
    advance(3s);
    state().messages().deleteForMe(chat(kPeerChat), c);
    EXPECT_EQ(state().messages().pendingDeleteIds(), QSet<QString> { c.id() });
    VELKANI_WAIT_EQ(storedIds(kPeerChat), (QStringList { a.id(), c.id(), d.id() }));
    EXPECT_EQ(shownIds(kPeerChat), (QStringList { a.id(), d.id() }));

    // Only c is still held. It goes back to index 1, between a and d; b is beyond recall.
    EXPECT_TRUE(state().messages().undoDeleteForMe());
    EXPECT_EQ(shownIds(kPeerChat), (QStringList { a.id(), c.id(), d.id() }));
    EXPECT_TRUE(state().messages().pendingDeleteIds().isEmpty());
    // The undone delete's timer went with it: the window passing removes nothing.
    advance(10s);
    // With the clock far past the window, a timer left running would commit c here and its row
    // would be missing below.
    settle();
    EXPECT_EQ(storedIds(kPeerChat), (QStringList { a.id(), c.id(), d.id() }));
    EXPECT_FALSE(state().messages().undoDeleteForMe());
    // Two deletes were started: b ended as committed and c as undone, so the last two counts add
    // up to the first.
    EXPECT_EQ(count(u"msg"_s, u"delete_me_pending"), 2u);
    EXPECT_EQ(count(u"msg"_s, u"delete_me_committed"), 1u);
    EXPECT_EQ(count(u"msg"_s, u"delete_me_undone"), 1u);
}

TEST_F(RemovalTest, a_message_given_as_a_reference_into_the_loaded_list_is_the_one_held)
{
    const Message a = placeMine(kPeerChat, u"a"_s);
    const Message b = placeMine(kPeerChat, u"b"_s);
    const Message c = placeMine(kPeerChat, u"c"_s);
    // Screens hand over the list's own entry; taking it out must not shift
    // what is held to its neighbour.
    const QList<Message>& loaded = state().loadedConversation(kPeerChat)->messages();
    // The list is held by const reference, so begin() and end() do not detach it and the entry
    // found is the state's own. With a, b and c loaded, taking out index 1 moves c into b's place;
    // reading the argument only after that would hold c.
    const auto entry = std::find_if(loaded.begin(), loaded.end(), [&](const Message& m) { return m.id() == b.id(); });
    ASSERT_NE(entry, loaded.end());
    state().messages().deleteForMe(chat(kPeerChat), *entry);
    EXPECT_EQ(state().messages().pendingDeleteIds(), QSet<QString> { b.id() });
    EXPECT_TRUE(state().messages().undoDeleteForMe());
    EXPECT_EQ(shownIds(kPeerChat), (QStringList { a.id(), b.id(), c.id() }));
}

TEST_F(RemovalTest, after_the_six_seconds_the_delete_is_final_and_undo_is_false)
{
    // With nothing deleted yet there is nothing to undo, and the answer is false just as after a
    // commit.
    EXPECT_FALSE(state().messages().undoDeleteForMe());
    const Message a = placeMine(kPeerChat, u"a"_s);
    const Message b = placeMine(kPeerChat, u"b"_s);

    state().messages().deleteForMe(chat(kPeerChat), b);
    // One millisecond short of the window the row must still be there. The next step of 1 ms lands
    // exactly on its end, which already counts as over.
    advance(PendingDelete::kUndoWindow - 1ms);
    settle();
    EXPECT_EQ(storedIds(kPeerChat), (QStringList { a.id(), b.id() }));
    advance(1ms);
    // The clock is moved by hand but the database is real, so the removal still takes actual time
    // and is waited for.
    VELKANI_WAIT_EQ(storedIds(kPeerChat), QStringList { a.id() });
    EXPECT_EQ(count(u"msg"_s, u"delete_me_committed"), 1u);

    EXPECT_FALSE(state().messages().undoDeleteForMe());
    EXPECT_EQ(shownIds(kPeerChat), QStringList { a.id() });
    EXPECT_TRUE(state().messages().pendingDeleteIds().isEmpty());
}

TEST_F(RemovalTest, undo_of_a_message_that_was_not_loaded_leaves_the_list_and_keeps_its_row)
{
    const Message a = placeMine(kPeerChat, u"a"_s);
    const Message b = placeMine(kPeerChat, u"b"_s);
    // An older message known only from the store, as the media index gives it.
    Message older(u"older1"_s, true, u"old"_s, a.t() - 60'000);
    // Goes to the store alone, so the loaded list holds just a and b while three rows exist.
    ASSERT_TRUE(await(state().messageStore().insertMessage(kPeerChat, older)));

    state().messages().deleteForMe(chat(kPeerChat), older);
    // A message missing from the list is held as pending like any other; it just has no place
    // there to return to.
    EXPECT_EQ(state().messages().pendingDeleteIds(), QSet<QString> { older.id() });
    EXPECT_TRUE(state().messages().undoDeleteForMe());
    EXPECT_EQ(shownIds(kPeerChat), (QStringList { a.id(), b.id() })) << "not put back as the newest";
    advance(10s);
    settle();
    EXPECT_TRUE(storedIds(kPeerChat).contains(older.id()));

    // Not undone, it leaves the store when the window ends.
    state().messages().deleteForMe(chat(kPeerChat), older);
    // The same message is deleted a second time, now without undo, to show that its row does go
    // even though the list never held it.
    advance(PendingDelete::kUndoWindow);
    VELKANI_WAIT_EQ(storedIds(kPeerChat), (QStringList { a.id(), b.id() }));
}

TEST_F(RemovalTest, undo_after_the_chat_went_restores_nothing_and_answers_true)
{
    const QList<Message> album = placeAlbum(kPeerChat);
    state().messages().deleteForMe(chat(kPeerChat), album[0]);
    // The chat disappears while the whole album is pending, so undo has no list left to put the
    // photos in.
    state().conversations().removeIf([](const Conversation& c) { return c.contact().id() == kPeerChat; });

    // True means that a pending delete was called off, not that something is visible again. The
    // slot is emptied as well, so no later commit can take the rows.
    EXPECT_TRUE(state().messages().undoDeleteForMe());
    EXPECT_TRUE(state().messages().pendingDeleteIds().isEmpty());
    EXPECT_EQ(count(u"msg"_s, u"delete_me_undone"), 1u);
    // Nothing was committed: the rows stay for the next load.
    EXPECT_EQ(storedIds(kPeerChat), idsOf(album));
}

TEST_F(RemovalTest, an_album_photo_deleted_for_me_takes_its_album_unless_one_item_alone_was_asked)
{
    const Message before = placeMine(kPeerChat, u"before"_s);
    const QList<Message> album = placeAlbum(kPeerChat);
    const Message after = placeMine(kPeerChat, u"after"_s);
    // The text messages on either side of the album make a photo put back at the wrong index show
    // up in the comparison.
    const QStringList all { before.id(), album[0].id(), album[1].id(), album[2].id(), after.id() };

    // The middle photo: its album leaves with it; undo puts the photo back at
    // its old index and the others where their times place them.
    state().messages().deleteForMe(chat(kPeerChat), album[1]);
    EXPECT_EQ(shownIds(kPeerChat), (QStringList { before.id(), after.id() }));
    EXPECT_EQ(state().messages().pendingDeleteIds(), (QSet<QString> { album[0].id(), album[1].id(), album[2].id() }));
    EXPECT_TRUE(state().messages().undoDeleteForMe());
    EXPECT_EQ(shownIds(kPeerChat), all);

    // One item alone: the others stay, in the list, the store and on disk.
    state().mediaSend().runForSingleMediaItem([&] { state().messages().deleteForMe(chat(kPeerChat), album[2]); });
    EXPECT_EQ(state().messages().pendingDeleteIds(), QSet<QString> { album[2].id() });
    EXPECT_EQ(shownIds(kPeerChat), (QStringList { before.id(), album[0].id(), album[1].id(), after.id() }));
    // Ends the undo window at once, without moving the clock.
    state().messages().commitPendingDelete();
    VELKANI_WAIT_EQ(storedIds(kPeerChat), (QStringList { before.id(), album[0].id(), album[1].id(), after.id() }));
    // Not waited for separately, so the file has to be gone by the time its row is.
    EXPECT_FALSE(QFileInfo::exists(*album[2].mediaPath()));
    EXPECT_TRUE(QFileInfo::exists(*album[0].mediaPath()));

    // The rest of the album, committed: rows and files go.
    state().messages().deleteForMe(chat(kPeerChat), album[0]);
    // The third photo is already gone, so this call takes the first and, as its album, the second.
    EXPECT_EQ(shownIds(kPeerChat), (QStringList { before.id(), after.id() }));
    state().messages().commitPendingDelete();
    VELKANI_WAIT_EQ(storedIds(kPeerChat), (QStringList { before.id(), after.id() }));
    for (const Message& photo : album)
        EXPECT_FALSE(QFileInfo::exists(*photo.mediaPath()));
}

TEST_F(RemovalTest, a_message_sharing_its_sources_file_never_deletes_it)
{
    const Message source = placePhoto(kPeerChat);
    // The copy lies in another chat and has the source's path, with the source's wire id as its
    // reference. Removing it must leave the file, which the source still needs.
    const Message copy = placeMine(kFocusChat, QString(), [&](Message& m) {
        m.setMediaKind(MediaKind::image);
        m.setMediaPath(source.mediaPath());
        m.setRefWire(source.wireId());
    });
    state().messages().deleteForMe(chat(kFocusChat), copy);
    state().messages().commitPendingDelete();
    VELKANI_WAIT_TRUE(storedIds(kFocusChat).isEmpty());
    // The second way to delete gets its own copy of the same kind, because the first one is gone.
    // This call is awaited, so the store is checked without a wait.
    await(state().messages().unsend(chat(kFocusChat), placeMine(kFocusChat, QString(), [&](Message& m) {
        m.setMediaKind(MediaKind::image);
        m.setMediaPath(source.mediaPath());
        m.setRefWire(source.wireId());
    })));
    EXPECT_TRUE(storedIds(kFocusChat).isEmpty());
    EXPECT_TRUE(QFileInfo::exists(*source.mediaPath()));
}

TEST_F(RemovalTest, delete_to_both_removes_mine_here_and_asks_only_chats_that_reach_someone)
{
    // The first two flags describe the message and the last two the outcome. They vary separately:
    // a message can go here without the peer being asked, as for one never sent.
    struct Case {
        const char* name;
        QString chatId;
        bool mine;
        bool withWire;
        // Whether it leaves this side, and whether "unsend" goes to the peer.
        bool removed;
        bool sent;
    };
    const std::vector<Case> cases {
        { "peer_chat", kPeerChat, true, true, true, true },
        { "never_sent_stays_local", kPeerChat, true, false, true, false },
        { "notes_reach_nobody", Contact::kSavedSelfId, true, true, true, false },
        { "sample_chat_reaches_nobody", kDemoChat, true, true, true, false },
        { "someone_elses_message_is_left_alone", kPeerChat, false, true, false, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Message m = placeMine(c.chatId, u"take back"_s, [&](Message& each) {
            if (!c.mine) {
                // Built anew because the second argument says whether the message is mine. Only
                // id, text and time are carried over, so wire id and sender are set again.
                each = Message(each.id(), false, each.text(), each.t());
                each.setWireId(state().send()._newWireId());
                each.setSenderId(m_peer.id);
            }
            // No wire id stands for a message that was never sent, leaving nothing a peer could be
            // asked to remove.
            if (!c.withWire)
                each.setWireId(std::nullopt);
        });
        // The list of targets grows over all cases, so each case compares with the length it
        // found: one more if something was sent, none otherwise.
        const QStringList before = targetsFor(m_peer.id, "unsend");
        await(state().messages().unsend(chat(c.chatId), m));
        // List and store have to agree, whether the message was removed or left alone.
        EXPECT_EQ(shownIds(c.chatId).contains(m.id()), !c.removed);
        EXPECT_EQ(storedIds(c.chatId).contains(m.id()), !c.removed);
        const QStringList sent = targetsFor(m_peer.id, "unsend");
        EXPECT_EQ(sent.size() - before.size(), c.sent ? 1 : 0);
        if (c.sent) {
            EXPECT_EQ(sent.last(), *m.wireId());
        }
    }
}

TEST_F(RemovalTest, delete_to_both_on_an_album_photo_takes_back_all_three_and_in_a_group_tells_every_member)
{
    const QList<Message> album = placeAlbum(kPeerChat);
    // The middle photo is chosen so that the order of the controls tells the album walk from the
    // photo itself: first 0 and 2, then 1.
    await(state().messages().unsend(chat(kPeerChat), album[1]));
    EXPECT_TRUE(shownIds(kPeerChat).isEmpty());
    EXPECT_TRUE(storedIds(kPeerChat).isEmpty());
    for (const Message& photo : album)
        EXPECT_FALSE(QFileInfo::exists(*photo.mediaPath()));
    // Members first, in album order, then the photo itself; each once.
    EXPECT_EQ(
        targetsFor(m_peer.id, "unsend"), (QStringList { *album[0].wireId(), *album[2].wireId(), *album[1].wireId() }));

    const Message inGroup = placeMine(kGroupChat, u"to all"_s);
    await(state().messages().unsend(chat(kGroupChat), inGroup));
    EXPECT_TRUE(shownIds(kGroupChat).isEmpty());
    // A group has no single peer, so the request goes to each of the other members under the same
    // wire id.
    for (const QString& member : { m_peer.id, m_other.id })
        EXPECT_TRUE(targetsFor(member, "unsend").contains(*inGroup.wireId()));
}

TEST_F(RemovalTest, delete_to_peer_asks_for_the_album_and_keeps_my_copies)
{
    const QList<Message> album = placeAlbum(kPeerChat);
    // Unlike unsend(), this only asks the other side. List, rows and files here must all stay as
    // they were.
    await(state().messages().deleteForThem(chat(kPeerChat), album[0]));
    EXPECT_EQ(
        targetsFor(m_peer.id, "unsend"), (QStringList { *album[1].wireId(), *album[2].wireId(), *album[0].wireId() }));
    EXPECT_EQ(shownIds(kPeerChat), idsOf(album));
    EXPECT_EQ(storedIds(kPeerChat), idsOf(album));
    for (const Message& photo : album)
        EXPECT_TRUE(QFileInfo::exists(*photo.mediaPath()));
    // One line is logged per photo, not per call, which makes three for the album.
    EXPECT_EQ(count(u"msg"_s, u"delete_for_them"), 3u);

    // Never sent, or not mine, or in a chat that reaches nobody: nothing at all.
    const Message unsent = placeMine(kPeerChat, u"draft"_s, [](Message& m) { m.setWireId(std::nullopt); });
    await(state().messages().deleteForThem(chat(kPeerChat), unsent));
    await(state().messages().deleteForThem(chat(kPeerChat), placeMine(kPeerChat, u"theirs"_s, [&](Message& m) {
        // Marked as not mine but given a wire id, so that ownership alone is what stops the
        // request.
        m = Message(m.id(), false, m.text(), m.t());
        m.setWireId(u"w-theirs"_s);
    })));
    await(state().messages().deleteForThem(chat(Contact::kSavedSelfId), placeMine(Contact::kSavedSelfId, u"note"_s)));
    // Still the album's three after three more calls, none of which may add a control or a log
    // line.
    EXPECT_EQ(targetsFor(m_peer.id, "unsend").size(), 3);
    EXPECT_EQ(count(u"msg"_s, u"delete_for_them"), 3u);
    EXPECT_TRUE(shownIds(kPeerChat).contains(unsent.id()));
}

TEST_F(RemovalTest, an_edit_changes_my_copy_reaches_the_peer_and_my_devices_and_applies_on_the_receiving_side)
{
    // Without a second device of mine there would be no own copies to search for the control
    // further down.
    addOwnDevice();
    const Message m = placeMine(kPeerChat, u"helo"_s);
    // The blanks around the text are cut before it is used, so memory, row and control all hold
    // "hello".
    await(state().messages().editMessage(chat(kPeerChat), m, u"  hello  "_s));

    EXPECT_EQ(shown(kPeerChat, m.id()).text(), u"hello"_s);
    EXPECT_TRUE(shown(kPeerChat, m.id()).edited());
    EXPECT_EQ(inStore(kPeerChat, m.id()).text(), u"hello"_s);
    EXPECT_TRUE(inStore(kPeerChat, m.id()).edited());
    const std::vector<Json> edits = controlsFor(m_peer.id, "edit");
    ASSERT_EQ(edits.size(), 1u);
    const Json ctl = edits[0]["ctl"];
    EXPECT_EQ(ctl, (Json { { "op", "edit" }, { "target", m.wireId()->toStdString() }, { "text", "hello" } }));
    // My other devices get the same control, addressed to the peer.
    bool synced = false;
    // The serialized control is looked for inside each copy, so it does not matter how deep it is
    // nested, as long as it is unchanged.
    for (const Json& copy : ownCopies())
        synced = synced || copy.dump().find(ctl.dump()) != std::string::npos;
    EXPECT_TRUE(synced);
    // The log line has just the first six characters of the wire id and none of the text.
    const std::string editLine = Json { { "wire", m.wireId()->left(6).toStdString() } }.dump();
    EXPECT_EQ(logged(u"msg"_s, u"edit"), std::vector<std::string> { editLine });

    // The receiving side: the partner's copy under that wire id takes the text.
    const Message theirs = placeMine(kTimedChat, u"helo"_s, [&](Message& each) {
        // The control will come from the other member, so the copy must be theirs: not mine, with
        // that sender and the wire id the control targets. It sits in a different chat from my own
        // message with the same wire id.
        each = Message(each.id(), false, each.text(), each.t());
        each.setWireId(m.wireId());
        each.setSenderId(m_other.id);
    });
    // The very control sealed above is fed in, so sender and receiver are tested against one
    // format instead of two written by hand.
    await(state().inbound()._applyControl(m_other.id, ctl, m_clock.nowMs()));
    EXPECT_EQ(shown(kTimedChat, theirs.id()).text(), u"hello"_s);
    EXPECT_TRUE(shown(kTimedChat, theirs.id()).edited());
    EXPECT_EQ(inStore(kTimedChat, theirs.id()).text(), u"hello"_s);
}

TEST_F(RemovalTest, edits_that_do_not_apply_change_nothing_and_send_nothing)
{
    struct Case {
        const char* name;
        // May be empty: the two cases with unsuitable new text leave the message just as it was
        // placed.
        std::function<void(Message&)> shape;
        QString newText;
    };
    const std::vector<Case> cases {
        { "a_photo", [](Message& m) { m.setMediaKind(MediaKind::image); }, u"caption"_s },
        { "view_once", [](Message& m) { m.setViewOnce(true); }, u"changed"_s },
        { "blanks_only", {}, u"   "_s },
        { "the_same_text", {}, u" as is "_s },
        { "deleted", [](Message& m) { m.setDeleted(true); }, u"changed"_s },
        { "not_mine",
            [](Message& m) {
                // Only the ownership changes. The wire id is set again because the new object does
                // not take it over, which leaves ownership as the one reason to refuse.
                m = Message(m.id(), false, m.text(), m.t());
                m.setWireId(u"w-x"_s);
            },
            u"changed"_s },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts from the text "as is". The new text " as is " trims to the same, so it
        // counts as no change and must not set the edited mark.
        const Message m = placeMine(kPeerChat, u"as is"_s, c.shape);
        await(state().messages().editMessage(chat(kPeerChat), m, c.newText));
        EXPECT_EQ(shown(kPeerChat, m.id()).text(), u"as is"_s);
        EXPECT_FALSE(shown(kPeerChat, m.id()).edited());
        EXPECT_EQ(inStore(kPeerChat, m.id()).text(), u"as is"_s);
    }
    // Checked once after the loop: none of the six cases may have sealed a control or written a
    // log line.
    EXPECT_TRUE(controlsFor(m_peer.id, "edit").empty());
    EXPECT_EQ(count(u"msg"_s, u"edit"), 0u);
}

// Which peers keep originals is tested through the saved setting, so changing the set means a
// restart and a new load rather than a setter.
class KeepOriginalNoteTest : public RemovalTest {
protected:
    // Loads the settings again with these peers keeping my originals.
    void reloadKeeping(const QStringList& accounts)
    {
        // Taken before the restart, which replaces the state, and put back at the end so that the
        // same chats can be asked about.
        const QList<Conversation> chats = state().conversations();
        restart();
        Json list = Json::array();
        for (const QString& account : accounts)
            list.push_back(account.toStdString());
        // The account list is saved as JSON text and has to be in place before the settings are
        // loaded, or the load would not see it.
        put(u"velkani.peers_keep_originals"_s, qstr(list.dump()));
        // The result is kept in a local while the load runs; the wait is for the ready flag, and
        // the chats are set only after it.
        auto loading = state().loadSettings();
        VELKANI_WAIT_TRUE(state().values().dataReady);
        state().setConversations(chats);
    }
    // The message is not placed in any chat, so the note can depend only on what is passed in and
    // the loaded setting.
    static Message readOne(bool read)
    {
        Message m(u"m1"_s, true, u"hi"_s, 1);
        m.setWireId(u"w1"_s);
        m.setStatus(read ? MessageStatus::read : MessageStatus::delivered);
        return m;
    }
};

TEST_F(KeepOriginalNoteTest, the_note_names_peers_keeping_originals_of_read_messages_in_both_forms)
{
    reloadKeeping({ m_peer.id, m_other.id });
    const QString pat = state().contacts().contactDisplay(chat(kPeerChat));
    EXPECT_EQ(state().messages().keepsOriginalNote(chat(kPeerChat), readOne(true)),
        pat + u" keeps the original of messages you send them, so their copy stays as it was."_s);
    // As long as the message is only delivered there is no note, even for a peer in the set.
    EXPECT_EQ(state().messages().keepsOriginalNote(chat(kPeerChat), readOne(false)), std::nullopt);
    Message readAtOnly = readOne(false);
    // A read time alone is enough: the status still says delivered, but the message counts as
    // read.
    readAtOnly.setReadAt(5);
    EXPECT_TRUE(state().messages().keepsOriginalNote(chat(kPeerChat), readAtOnly).has_value());
    // This chat gives no note even for a read message, since it leads to none of the accounts in
    // the set.
    EXPECT_EQ(state().messages().keepsOriginalNote(chat(kUnlinkedChat), readOne(true)), std::nullopt);

    // A group: every other member in the set, in member order.
    const QString expected = state().peers().groupSenderLabel(m_peer.id) + u", "_s
        + state().peers().groupSenderLabel(m_other.id)
        + u" keep the original of messages you send them, so their copies stay as they were."_s;
    // With two names the sentence turns plural: "keep", "copies stay" and "they were".
    EXPECT_EQ(state().messages().keepsOriginalNote(chat(kGroupChat), readOne(true)), expected);

    // With only the other member left in the set, the direct chat loses its note. The group keeps
    // one, now with a single name and the singular wording.
    reloadKeeping({ m_other.id });
    EXPECT_EQ(state().messages().keepsOriginalNote(chat(kPeerChat), readOne(true)), std::nullopt);
    EXPECT_EQ(state().messages().keepsOriginalNote(chat(kGroupChat), readOne(true)),
        state().peers().groupSenderLabel(m_other.id)
            + u" keeps the original of messages you send them, so their copy stays as it was."_s);
}

} // namespace
} // namespace velkani::test
