// Conversation housekeeping: deleting and clearing chats, local pins, the
// marks kept on chats and contacts, the peer's deletes and edits, the data
// scope and a chat's labels. The state is joined to the local relay over the
// real encrypted message database, real ratchet sessions with the peer and
// the real sealed-file folder; settings are read back from the secure store.
#include "app/data/message_store.h"
#include "app/data/velkani_storage.h"
#include "app/net/transport/deployment.h"
#include "app/state/chats/chats_family.h"
#include "app/state/contacts/contacts_family.h"
#include "app/state/inbound/inbound_family.h"
#include "app/state/messages/messages_family.h"
#include "app/state/send/send_family.h"
#include "app/state/sessions/session_layer.h"
#include "tests/state/send_road_fixture.h"
#include "tests/support/await.h"
#include "tests/support/wait.h"

#include <QFileInfo>

#include <functional>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace velkani::test {
namespace {

// The fixture adds builders for photos and Focus references on top of the joined state from
// SendRoadTest, plus readers that look past memory into the message store. A test arranges
// messages and marks, makes one change through the chats, contacts or inbound family, then checks
// the result in memory and again in what was saved. Saves and file removals may end after the call
// returns, so many stored values are checked with a waiting macro. A photo and its reference carry
// the same file path, which lets tests tell who may remove the file.
class HousekeepingTest : public SendRoadTest {
protected:
    // A photo with its own sealed file.
    Message placePhoto(const QString& chatId)
    {
        // The counter gives each photo of a test its own file name, photo_1.enc, then photo_2.enc,
        // so an existence check speaks for one message alone.
        const std::optional<QString> path = VelkaniStorage::instance().writeSealedBlob(
            u"media"_s, u"photo_%1.enc"_s.arg(++m_files), QByteArray(64, 'x'));
        // EXPECT is used because an ASSERT cannot return from a function that yields a value. The
        // path is tested first, so an empty result is never dereferenced.
        EXPECT_TRUE(path && QFileInfo::exists(*path));
        return placeMine(chatId, QString(), [&](Message& m) {
            m.setMediaKind(MediaKind::image);
            m.setMediaKey(u"k"_s);
            m.setMediaPath(path);
        });
    }
    // A Focus reference to `source`: it shares the source's file and owns none.
    Message fileReference(const QString& sourceChat, const Message& source)
    {
        return placeMine(kFocusChat, QString(), [&](Message& m) {
            // Without a wire id of its own, the reference can be tied to its source only through
            // the chat id and the reference key set below.
            m.setWireId(std::nullopt);
            m.setFiledFromChat(sourceChat);
            m.setFiledFromLabel(u"Pat"_s);
            // The key comes from the same helper the app offers, so a test does not have to know
            // its format.
            m.setRefWire(MessagesFamily::focusRefKey(source));
            m.setMediaKind(source.mediaKind());
            // Both messages now name one file. Removing the reference must leave that file, while
            // removing the source takes it away.
            m.setMediaPath(source.mediaPath());
            m.setMediaKey(source.mediaKey());
        });
    }
    bool listed(const QString& chatId)
    {
        // This looks at the list in memory; storedChat asks the same question of the database, and
        // a delete has to satisfy both.
        return std::any_of(state().conversations().begin(), state().conversations().end(),
            [&](const Conversation& c) { return c.contact().id() == chatId; });
    }
    std::optional<Conversation> storedChat(const QString& chatId)
    {
        for (const Conversation& c : await(state().messageStore().loadConversations(false))) {
            if (c.contact().id() == chatId)
                return c;
        }
        // Nothing found means the chat has no stored row, which is how a deleted chat is told from
        // one that was merely cleared.
        return std::nullopt;
    }
    std::optional<QString> storedSession(const QString& name)
    {
        // Reading the record by name bypasses the session layer, so a session that lingers in the
        // store is noticed even if the layer no longer returns it.
        return await(state().messageStore().loadSession(name));
    }

    // A JSON list of the ids, sorted.
    static QString listText(QStringList ids)
    {
        // The ids come from a set without a fixed order, and the saved text is compared exactly,
        // so they must be sorted first. The list was passed by value, so the caller's copy keeps
        // its order.
        std::sort(ids.begin(), ids.end());
        Json list = Json::array();
        // The const view keeps Qt from detaching the list during the loop.
        for (const QString& id : std::as_const(ids))
            list.push_back(id);
        return qstr(list.dump());
    }

    int m_files = 0;
};

TEST_F(HousekeepingTest, pins_key_by_wire_or_local_id_and_the_last_unpin_drops_the_chat)
{
    // Without a wire id the pin has to fall back to the local id; the next message shows the usual
    // case.
    const Message local = placeMine(kPeerChat, u"no wire"_s, [](Message& m) { m.setWireId(std::nullopt); });
    const Message wired = placeMine(kPeerChat, u"with wire"_s);
    const Message elsewhere = placeMine(kTimedChat, u"kept"_s);

    // The wired message is pinned first although it was placed second. The list expected below
    // still starts with the local one, so it does not follow the order of pinning.
    state().chats().togglePin(chat(kPeerChat), wired);
    state().chats().togglePin(chat(kPeerChat), local);
    state().chats().togglePin(chat(kTimedChat), elsewhere);

    EXPECT_TRUE(state().chats().isPinned(chat(kPeerChat), local));
    // This message is pinned, but in another chat: a pin counts only within the chat it was set
    // in.
    EXPECT_FALSE(state().chats().isPinned(chat(kPeerChat), elsewhere));
    EXPECT_EQ(state().chats().pinnedIn(chat(kPeerChat)), (QList<Message> { local, wired }));
    // One array mixes both kinds of key: the local id of the message without a wire id, then the
    // wire id of the other.
    const Json both { { kPeerChat, Json::array({ local.id(), *wired.wireId() }) },
        { kTimedChat, Json::array({ *elsewhere.wireId() }) } };
    VELKANI_WAIT_EQ(stored(u"velkani.pins"_s), qstr(both.dump()));

    state().chats().togglePin(chat(kPeerChat), local);
    // This removes the chat's second and last pin. Its entry must then vanish from the saved
    // object instead of staying as an empty array, and the other chat's pin must remain.
    state().chats().togglePin(chat(kPeerChat), wired);

    EXPECT_TRUE(state().chats().pinnedIn(chat(kPeerChat)).isEmpty());
    const Json rest { { kTimedChat, Json::array({ *elsewhere.wireId() }) } };
    VELKANI_WAIT_EQ(stored(u"velkani.pins"_s), qstr(rest.dump()));
    // Three toggles set a pin and two took one away, so each toggle is logged once by its outcome.
    EXPECT_EQ(count(u"msg"_s, u"pin_add"), 3u);
    EXPECT_EQ(count(u"msg"_s, u"pin_remove"), 2u);
}

TEST_F(HousekeepingTest, pinned_preview_names_the_loaded_message_or_a_stand_in)
{
    const Message text = placeMine(kGroupChat, u"meet at noon"_s);
    const Message photo = placePhoto(kGroupChat);
    // The photo has no text, so its preview must come from the media kind. An empty preview would
    // make the second row below meaningless.
    ASSERT_FALSE(photo.preview().isEmpty());
    // The lookup takes a wire id, not a message, so it also has to answer for a pin whose message
    // is not loaded; the last row covers that.
    const struct {
        const char* name;
        QString wire;
        QString shown;
    } rows[] {
        { "a text gives its text", *text.wireId(), u"meet at noon"_s },
        { "media gives its one-line preview", *photo.wireId(), photo.preview() },
        { "a wire id not loaded", u"w-not-here"_s, u"Pinned message"_s },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(state().chats().pinnedPreview(chat(kGroupChat), row.wire), row.shown);
    }
}

TEST_F(HousekeepingTest, deleting_a_chat_removes_files_refs_pins_and_both_sessions_keeping_block_request_verified)
{
    const QString peer = m_peer.id;
    // Sending starts the ratchet session with the peer, and the delete needs a saved one to
    // remove.
    state().send().sendMessage(chat(kPeerChat), u"hello"_s);
    VELKANI_WAIT_TRUE(storedSession(peer).has_value());
    PeerSessions& sessions = state().sessionLayer().sessions;
    const std::shared_ptr<RatchetSession> current = await(sessions.session(peer));
    ASSERT_TRUE(current);
    // The JSON round trip makes a separate session object, so the current and the previous one do
    // not share state.
    ASSERT_TRUE(await(sessions.keepPrevious(peer, RatchetSession::fromJson(current->toJson()))));
    // The previous session is saved under the peer's id with #prev added, a second record that the
    // delete must find as well.
    ASSERT_TRUE(storedSession(peer + u"#prev"_s).has_value());

    const Message photo = placePhoto(kPeerChat);
    const Message reference = fileReference(kPeerChat, photo);
    const Message otherPhoto = placePhoto(kTimedChat);
    // A second reference, to a photo in another chat, shows that the Focus is not simply emptied.
    fileReference(kTimedChat, otherPhoto);
    state().chats().togglePin(chat(kPeerChat), photo);
    state().chats().setArchived(peer, true);
    state().chats().setVerified(peer, true);
    state().contacts().setBlocked(peer, true);
    state().contacts().setProtectByHand(chat(kPeerChat), true);
    await(state().chats().setSafetyWarnIn(peer, false));
    state().placement().pendingRequests.insert(peer);
    // The peer's own request for protection arrives as a control message and is kept apart from
    // the protection set by hand above.
    await(state().inbound()._applyControl(peer, Json { { "op", "protect" }, { "on", true } }, std::nullopt));
    // Both marks are confirmed before the delete; otherwise the checks that they are gone would
    // pass even if they had never been set.
    ASSERT_TRUE(state().contacts().isProtectedByMe(peer));
    ASSERT_TRUE(state().collections().protectedByPeer.contains(peer));

    await(state().chats().deleteConversation(chat(kPeerChat)));

    EXPECT_FALSE(listed(kPeerChat));
    EXPECT_FALSE(storedChat(kPeerChat).has_value());
    EXPECT_TRUE(storedIn(kPeerChat).isEmpty());
    // The file goes with the chat that owned it, while the photo in the other chat keeps its file.
    EXPECT_FALSE(QFileInfo::exists(*photo.mediaPath()));
    EXPECT_TRUE(QFileInfo::exists(*otherPhoto.mediaPath()));
    // Only the deleted chat's reference leaves the Focus, shown and stored.
    const auto refersToPeer = [](const Message& m) { return m.filedFromChat() == kPeerChat; };
    EXPECT_TRUE(std::none_of(chat(kFocusChat).messages().begin(), chat(kFocusChat).messages().end(), refersToPeer));
    EXPECT_EQ(chat(kFocusChat).messages().size(), 1);
    VELKANI_WAIT_EQ(storedIn(kFocusChat).size(), 1);
    // One reference is left, and its id shows that it is the one to the other chat's photo.
    EXPECT_NE(storedIn(kFocusChat).front().id(), reference.id());

    EXPECT_FALSE(storedSession(peer).has_value());
    EXPECT_FALSE(storedSession(peer + u"#prev"_s).has_value());
    // The store is already checked above; these calls ask the session layer, which must not hand
    // out a session it still remembers.
    EXPECT_FALSE(await(sessions.session(peer)));
    EXPECT_FALSE(await(sessions.previous(peer)));

    // The photo held the sole pin, so the saved object is now empty.
    EXPECT_EQ(stored(u"velkani.pins"_s), u"{}"_s);
    EXPECT_FALSE(state().chats().isArchived(peer));
    EXPECT_EQ(stored(u"velkani.archived"_s), u"[]"_s);
    EXPECT_FALSE(state().contacts().isProtectedByMe(peer));
    EXPECT_EQ(stored(u"velkani.protected_me"_s), u"[]"_s);
    EXPECT_EQ(stored(u"velkani.protect_overridden"_s), u"[]"_s);
    EXPECT_FALSE(state().collections().protectedByPeer.contains(peer));
    EXPECT_EQ(stored(u"velkani.protected_peer"_s), u"[]"_s);

    // These marks must outlast the chat: if the delete cleared them, a blocked peer would become
    // unblocked. The last line expects the warnings to be still switched off.
    EXPECT_TRUE(state().isBlocked(peer));
    EXPECT_TRUE(state().placement().pendingRequests.contains(peer));
    EXPECT_TRUE(state().chats().isVerified(peer));
    EXPECT_FALSE(state().chats().safetyWarnsIn(peer));
}

TEST_F(HousekeepingTest, deleting_a_chat_with_the_store_closed_leaves_the_list_and_removes_no_file)
{
    const Message photo = placePhoto(kPeerChat);
    // The photo is placed before the store closes, so its row and file exist when the delete can
    // no longer reach the database.
    await(state().messageStore().close());

    await(state().chats().deleteConversation(chat(kPeerChat)));

    EXPECT_FALSE(listed(kPeerChat));
    // The row could not be removed, so its file has to stay; otherwise a message still in the
    // store would point to nothing.
    EXPECT_TRUE(QFileInfo::exists(*photo.mediaPath()));
}

TEST_F(HousekeepingTest, clearing_a_chat_empties_it_and_its_files_while_clearing_a_focus_spares_its_sources)
{
    // The stored count starts at 3, so finding 0 later proves that clearing wrote to the store as
    // well as to memory.
    ASSERT_TRUE(await(state().messageStore().upsertContact(chat(kPeerChat).contact(), std::nullopt, 3)));
    chat(kPeerChat).setUnread(3);
    const Message photo = placePhoto(kPeerChat);
    fileReference(kPeerChat, photo);
    placeMine(kPeerChat, u"later"_s);
    state().chats().togglePin(chat(kPeerChat), photo);

    // The call is not awaited. The list, the unread count and the pins are therefore checked at
    // once, the store and the files with a wait.
    state().chats().clearChat(chat(kPeerChat));

    EXPECT_TRUE(chat(kPeerChat).messages().isEmpty());
    EXPECT_EQ(chat(kPeerChat).unread(), 0);
    // An emptied chat must count as fully loaded, as there is no older history left to fetch.
    EXPECT_TRUE(chat(kPeerChat).historyComplete());
    // The reference in the Focus goes too, because the file it shares is being removed.
    EXPECT_TRUE(chat(kFocusChat).messages().isEmpty());
    EXPECT_FALSE(state().chats().isPinned(chat(kPeerChat), photo));
    VELKANI_WAIT_TRUE(storedIn(kPeerChat).isEmpty());
    VELKANI_WAIT_TRUE(!QFileInfo::exists(*photo.mediaPath()));
    VELKANI_WAIT_TRUE(storedIn(kFocusChat).isEmpty());
    // If the row were missing, the fallback would give the count from memory and pass. The next
    // line closes that gap: clearing keeps the chat, unlike deleting.
    VELKANI_WAIT_EQ(storedChat(kPeerChat).value_or(chat(kPeerChat)).unread(), 0);
    EXPECT_TRUE(storedChat(kPeerChat).has_value());

    // A reference shares its source's file: clearing the Focus leaves both.
    const Message source = placePhoto(kTimedChat);
    fileReference(kTimedChat, source);
    state().chats().clearChat(chat(kFocusChat));

    VELKANI_WAIT_TRUE(storedIn(kFocusChat).isEmpty());
    EXPECT_TRUE(QFileInfo::exists(*source.mediaPath()));
    EXPECT_EQ(chat(kTimedChat).messages().size(), 1);
    EXPECT_EQ(storedIn(kTimedChat).size(), 1);
}

TEST_F(HousekeepingTest, each_mark_is_kept_under_its_own_key_and_undone)
{
    const QString peer = m_peer.id;
    const QString other = m_other.id;
    // The account may hold verified contacts already.
    const QStringList verifiedBefore = state().collections().verified.values();
    // Each row pairs a setter and a getter with the exact text expected under its key. The mute
    // and star setters ignore their argument and just toggle, so they rely on the mark being off
    // at the start and on two calls in turn.
    const struct {
        const char* name;
        QString key;
        std::function<void(bool)> set;
        std::function<bool()> on;
        QString storedOn;
        QString storedOff;
    } rows[] {
        { "mute, by chat id, for a group", u"velkani.muted"_s,
            [&](bool) { await(state().chats().toggleMute(chat(kGroupChat))); },
            [&] { return state().isMutedChat(kGroupChat); }, u"[\"g:g1\"]"_s, u"[]"_s },
        { "star, by chat id, for a Focus", u"velkani.starred"_s,
            [&](bool) { EXPECT_TRUE(await(state().chats().toggleStar(chat(kFocusChat)))); },
            [&] { return state().chats().isStarred(kFocusChat); }, u"[\"f:1\"]"_s, u"[]"_s },
        { "archive, by account id", u"velkani.archived"_s, [&](bool on) { state().chats().setArchived(peer, on); },
            [&] { return state().chats().isArchived(peer); }, u"[\"%1\"]"_s.arg(peer), u"[]"_s },
        { "verified, by account id", u"velkani.verified"_s, [&](bool on) { state().chats().setVerified(peer, on); },
            [&] { return state().chats().isVerified(peer); }, listText(verifiedBefore + QStringList { peer }),
            listText(verifiedBefore) },
        { "safety warnings off, comma-joined", u"velkani.safety_muted"_s,
            [&](bool on) {
                // The setting says whether to warn, while the row is about warnings being off,
                // hence the negation.
                await(state().chats().setSafetyWarnIn(peer, !on));
                await(state().chats().setSafetyWarnIn(other, !on));
            },
            [&] { return !state().chats().safetyWarnsIn(peer) && !state().chats().safetyWarnsIn(other); },
            std::min(peer, other) + u',' + std::max(peer, other), QString() },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        row.set(true);
        EXPECT_TRUE(row.on());
        VELKANI_WAIT_EQ(stored(row.key), row.storedOn);
        row.set(false);
        EXPECT_FALSE(row.on());
        VELKANI_WAIT_EQ(stored(row.key), row.storedOff);
    }
    // Without an account id the answers fall back to the defaults: not archived, not verified,
    // warnings on.
    EXPECT_FALSE(state().chats().isArchived(std::nullopt));
    EXPECT_FALSE(state().chats().isVerified(std::nullopt));
    EXPECT_TRUE(state().chats().safetyWarnsIn(std::nullopt));
    EXPECT_EQ(logged(u"ui"_s, u"mute_toggle"), (std::vector<std::string> { R"({"on":true})", R"({"on":false})" }));
    EXPECT_EQ(logged(u"ui"_s, u"star"), (std::vector<std::string> { R"({"on":true})", R"({"on":false})" }));
}

TEST_F(HousekeepingTest, keeping_originals_tells_the_peer_and_the_own_devices)
{
    // Another device of the same account gives the copies checked below somewhere to go.
    addOwnDevice();
    const QString peer = m_peer.id;

    // The sense is reversed on the way: not letting the peer delete or edit means keeping
    // originals, so the control says on is true.
    await(state().chats().setPeerMayDeleteEdit(chat(kPeerChat), false));

    EXPECT_TRUE(state().collections().keepOriginals.contains(peer));
    VELKANI_WAIT_EQ(stored(u"velkani.keep_originals"_s), u"[\"%1\"]"_s.arg(peer));
    ASSERT_EQ(controlsFor(peer, "keeporig").size(), 1u);
    EXPECT_EQ(controlsFor(peer, "keeporig")[0]["ctl"], (Json { { "op", "keeporig" }, { "on", true } }));
    const std::vector<Json> copies = ownCopies();
    ASSERT_EQ(copies.size(), 1u);
    // The copy wraps the same control and adds the peer's id, so the receiving device knows which
    // chat it concerns.
    EXPECT_EQ(copies[0]["ss"]["to"], peer.toStdString());
    EXPECT_EQ(copies[0]["ss"]["ctl"], (Json { { "op", "keeporig" }, { "on", true } }));

    await(state().chats().setPeerMayDeleteEdit(chat(kPeerChat), true));

    EXPECT_FALSE(state().collections().keepOriginals.contains(peer));
    VELKANI_WAIT_EQ(stored(u"velkani.keep_originals"_s), u"[]"_s);
    ASSERT_EQ(controlsFor(peer, "keeporig").size(), 2u);
    // The controls gather in order, so index 1 is the second one, which takes the request back.
    EXPECT_EQ(controlsFor(peer, "keeporig")[1]["ctl"]["on"], false);

    // A group, a chat without an account and the official account are not asked.
    Conversation official(
        Contact(u"c-official"_s, u"Velkani"_s, u"velkani"_s, false, Deployment::current().officialAccountId), {});
    for (const Conversation& conversation : { chat(kGroupChat), chat(kUnlinkedChat), official }) {
        SCOPED_TRACE(conversation.contact().id().toStdString());
        await(state().chats().setPeerMayDeleteEdit(conversation, false));
    }
    EXPECT_EQ(state().collections().keepOriginals.size(), 0);
    // Still the two copies from the peer's chat: the three conversations in the loop added none.
    EXPECT_EQ(ownCopies().size(), 2u);
}

TEST_F(HousekeepingTest, data_scope_is_set_and_cleared_once_with_one_data_request)
{
    state().chats().openDataFor(chat(kFocusChat).contact());

    EXPECT_EQ(state().chats().dataScope(), kFocusChat);
    EXPECT_TRUE(state().chats().takeNavToData());
    // Taking the request consumes it, so a second look must not open the data page again.
    EXPECT_FALSE(state().chats().takeNavToData());

    state().chats().clearDataScope();
    // With no scope left, the second clear must log nothing; the log below holds a single off
    // entry.
    state().chats().clearDataScope();

    EXPECT_FALSE(state().chats().dataScope().has_value());
    EXPECT_EQ(logged(u"ui"_s, u"data_scope"), (std::vector<std::string> { R"({"on":true})", R"({"on":false})" }));
}

TEST_F(HousekeepingTest, chat_labels_join_stored_and_loaded_ones_without_deleted_messages)
{
    placeMine(kPeerChat, u"stored"_s, [](Message& m) { m.labels() = { u"work"_s, u"bills"_s }; });
    // A label from another chat, which must not slip into the result.
    placeMine(kTimedChat, u"another chat"_s, [](Message& m) { m.labels() = { u"elsewhere"_s }; });
    Message shownOnly(state().ids().nextLocalId(u"m"), true, u"shown"_s, m_clock.nowMs());
    shownOnly.labels() = { u"Art"_s, u"work"_s };
    // The message is placed in the shown chat without the store, so its label Art can be found
    // only among the loaded messages.
    state().placement().placeMessage(chat(kPeerChat), shownOnly);
    placeMine(kPeerChat, u"gone"_s, [](Message& m) {
        m.setDeleted(true);
        m.labels() = { u"trash"_s };
    });

    // The label work occurs on two messages but is listed once, and trash is left out because its
    // message is deleted.
    EXPECT_EQ(await(state().chats().chatLabels(chat(kPeerChat))), (QStringList { u"Art"_s, u"bills"_s, u"work"_s }));
}

} // namespace
} // namespace velkani::test
