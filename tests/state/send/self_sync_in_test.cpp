// Copies of what another device of this account sent, applied as the inbound
// road hands them over: one-to-one texts stored as the user's own with the
// status an early receipt left, once per wire id, in a chat made for an
// unknown peer; sent times against an independent computation of the rule;
// the sender's expiry; edits, late link cards and the keep-originals
// choice; a group made elsewhere; group media stored as mine and fetched
// from the relay; copies that do not fit dropped.

#include "app/crypto/media/media_seal.h"
#include "app/crypto/primitives/random.h"
#include "app/data/message_store.h"
#include "app/net/relay/relay_api.h"
#include "app/state/chats/chats_family.h"
#include "app/state/groups/group_meta_writer.h"
#include "app/state/inbound/inbound_family.h"
#include "app/state/message_placement.h"
#include "app/state/road/inbound_road.h"
#include "app/state/sync/self_sync_in.h"
#include "app/state/wire/message_payload.h"
#include "tests/state/send_road_fixture.h"
#include "tests/support/await.h"
#include "tests/support/python_oracle.h"
#include "tests/support/wait.h"

#include <QFile>

#include <QUuid>

using namespace Qt::StringLiterals;

namespace velkani::test {
namespace {

// Fixture that hands decrypted copies straight to SelfSyncIn, without a relay lane or sealing, and
// then looks at what the chat and the store hold. Because each copy gets a new handler, anything
// that must last from one copy to the next, such as known wire ids and early receipts, has to live
// in the shared state.
class SelfSyncInTest : public SendRoadTest {
protected:
    // A relayAt of nullopt stands for a copy without a relay time; only the test of sent times
    // passes one.
    void apply(Json copy, std::optional<qint64> relayAt = std::nullopt)
    {
        SelfSyncIn copies(state());
        // Awaited to the end while `copies` is still alive, since the handler is a local object
        // and the work must not outlast it.
        await(copies._handleSelfSync(std::move(copy), relayAt));
    }
    // A copy that fits: a known peer, a wire id, a text and a sent time one second back. Tests add
    // or remove members to reach their own case.
    Json textCopy(const char* wire, const char* text) const
    {
        return Json { { "to", m_peer.id.toStdString() }, { "mid", wire }, { "text", text },
            { "sts", m_clock.nowMs() - 1000 } };
    }
    // Returns every match, so a message stored twice shows as size 2. The results are snapshots:
    // they stay readable after a later copy changes the chat, but do not show that change.
    std::vector<Message> withWire(const QString& chatId, const QString& wire)
    {
        std::vector<Message> found;
        for (const Message& m : chat(chatId).messages())
            if (m.wireId() == wire)
                found.push_back(m);
        return found;
    }
};

TEST_F(SelfSyncInTest, a_copy_is_stored_as_mine_once_with_the_status_an_early_receipt_left)
{
    // The receipt names a message this device does not have yet, so its status is kept under the
    // wire id until the copy arrives.
    state().inbound()._handleReceipt(
        Json { { "id", "w-copy-1" }, { "kind", "read" }, { "from", m_peer.id.toStdString() } });
    ASSERT_EQ(state().inbound().earlyReceipts().statusOf(u"w-copy-1"_s), MessageStatus::read);
    apply(textCopy("w-copy-1", "from my phone"));
    std::vector<Message> copies = withWire(kPeerChat, u"w-copy-1"_s);
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_TRUE(copies[0].mine());
    EXPECT_EQ(copies[0].text(), u"from my phone"_s);
    // Without the kept receipt the copy would be stored as sent, as the one without a wire id is
    // at the end of this test.
    EXPECT_EQ(copies[0].status(), MessageStatus::read);
    EXPECT_TRUE(copies[0].id().startsWith(u"ss"_s)) << copies[0].id().toStdString();
    EXPECT_EQ(state().inbound().earlyReceipts().statusOf(u"w-copy-1"_s), std::nullopt) << "the receipt is used up";
    EXPECT_EQ(count(u"msg"_s, u"selfsync_recv"), 1u);

    // The text differs but the wire id is the same, and the id decides. The store is checked as
    // well, because a duplicate row could hide behind a clean chat.
    apply(textCopy("w-copy-1", "again"));
    EXPECT_EQ(withWire(kPeerChat, u"w-copy-1"_s).size(), 1u) << "a repeated wire id is not stored again";
    const QList<Message> stored = storedIn(kPeerChat);
    EXPECT_EQ(
        std::count_if(stored.begin(), stored.end(), [](const Message& m) { return m.wireId() == u"w-copy-1"_s; }), 1);

    // Without a wire id: stored, as sent.
    Json bare = textCopy("", "no wire");
    // textCopy has put in an empty "mid"; erasing it tests a copy in which the member is missing
    // altogether.
    bare.erase("mid");
    apply(bare);
    EXPECT_EQ(last(kPeerChat).text(), u"no wire"_s);
    EXPECT_EQ(last(kPeerChat).status(), MessageStatus::sent);
    EXPECT_EQ(last(kPeerChat).wireId(), std::nullopt);
}

TEST_F(SelfSyncInTest, an_unknown_peer_gets_a_conversation_and_copies_that_do_not_fit_are_dropped)
{
    // A new UUID has the form of an account id and matches no chat of the fixture.
    const QString stranger = QUuid::createUuid().toString(QUuid::WithoutBraces);
    Json copy = textCopy("w-copy-2", "hello stranger");
    copy["to"] = stranger.toStdString();
    apply(copy);
    // Looks for the chat by account, since its own id was made while the copy was applied and is
    // not known here.
    const auto made = std::find_if(state().loadedConversations()->begin(), state().loadedConversations()->end(),
        [&stranger](const Conversation& c) { return c.contact().accountId() == stranger; });
    // An ASSERT, because the iterator is dereferenced on the next line.
    ASSERT_NE(made, state().loadedConversations()->end());
    EXPECT_EQ(withWire(made->contact().id(), u"w-copy-2"_s).size(), 1u);
    EXPECT_FALSE(state().placement().isRequest(stranger)) << "my own message makes no contact request";

    // Counted after the stranger's chat was made, so any further growth comes from a dropped copy.
    const qsizetype chats = state().loadedConversations()->size();
    // Each row breaks one rule: "to" is missing, "to" is not an account id, the text is a number,
    // or the control op is not on the list. A bad copy must not even open a chat, hence the count.
    const struct {
        const char* name;
        Json copy;
    } dropped[] = {
        { "no peer", Json { { "mid", "w-d1" }, { "text", "x" } } },
        { "a peer that is no account id", Json { { "to", "../../etc" }, { "mid", "w-d2" }, { "text", "x" } } },
        { "a text of the wrong type", Json { { "to", m_peer.id.toStdString() }, { "mid", "w-d3" }, { "text", 5 } } },
        { "a control op not listed",
            Json { { "to", m_peer.id.toStdString() }, { "ctl", { { "op", "unsend" }, { "target", "w-copy-2" } } } } },
    };
    for (const auto& row : dropped) {
        SCOPED_TRACE(row.name);
        apply(row.copy);
        EXPECT_EQ(state().loadedConversations()->size(), chats);
        for (const char* wire : { "w-d1", "w-d2", "w-d3" })
            EXPECT_TRUE(withWire(kPeerChat, QString::fromLatin1(wire)).empty());
    }
}

TEST_F(SelfSyncInTest, sent_times_follow_an_independent_computation_of_the_rule)
{
    // Read once, and the manual clock does not move during the test, so the script and the code
    // under test work from the same present.
    const qint64 now = m_clock.nowMs();
    // Covers a claim earlier than the relay's time, claims an hour ahead with and without a relay
    // time, two claims one millisecond apart on either side of a bound, a fraction of a
    // millisecond, a claim sent as a string, and a claim that is missing or null.
    const Json rows = Json::array({
        Json { { "claimed", now - 60'000 }, { "relay", now - 30'000 } },
        Json { { "claimed", now + 3'600'000 }, { "relay", now - 600'000 } },
        Json { { "claimed", now + 3'600'000 }, { "relay", nullptr } },
        Json { { "claimed", 1'577'836'799'999 }, { "relay", now - 5'000 } },
        Json { { "claimed", 1'577'836'800'000 }, { "relay", now - 5'000 } },
        Json { { "claimed", double(now - 1'000) + 0.75 }, { "relay", now } },
        Json { { "claimed", "1790000000000" }, { "relay", now - 7'000 } },
        Json { { "relay", now - 9'000 } },
        Json { { "claimed", nullptr }, { "relay", nullptr } },
    });
    // The script computes the rule on its own in Python and returns one result per row in the same
    // order, so an error would have to be made in both places to go unnoticed.
    const OracleRun oracle
        = runPythonOracle(u"tests/state/oracle/sent_at_oracle.py"_s, Json { { "now", now }, { "rows", rows } });
    // Stops here if the script failed, because the loop reads its output by index.
    ASSERT_EQ(oracle.exitCode, 0) << oracle.errors.toStdString();
    ASSERT_EQ(oracle.output.size(), rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].dump());
        const std::string wire = "w-time-" + std::to_string(i);
        Json copy { { "to", m_peer.id.toStdString() }, { "mid", wire }, { "text", "t" } };
        // Keeps a missing claim apart from a null one: the row without "claimed" gets no "sts" at
        // all, while a null is passed on as null.
        if (rows[i].contains("claimed"))
            copy["sts"] = rows[i]["claimed"];
        const Json relay = rows[i]["relay"];
        // A null in the row becomes nullopt, a copy without any relay time.
        apply(copy, relay.is_null() ? std::nullopt : std::optional<qint64>(relay.get<qint64>()));
        const std::vector<Message> stored = withWire(kPeerChat, QString::fromStdString(wire));
        ASSERT_EQ(stored.size(), 1u);
        const Json expected = oracle.output[i];
        // A null from the script means that the message must have no sent time at all, rather than
        // a time of 0.
        EXPECT_EQ(
            stored[0].sentAt(), expected.is_null() ? std::nullopt : std::optional<qint64>(expected.get<qint64>()));
    }
}

TEST_F(SelfSyncInTest, a_disappearing_copy_expires_with_the_senders_message)
{
    Json copy = textCopy("w-ttl", "gone in a minute");
    // The lifetime is in seconds and "sts" in milliseconds.
    copy["ttl"] = 60;
    apply(copy);
    const std::vector<Message> stored = withWire(kPeerChat, u"w-ttl"_s);
    ASSERT_EQ(stored.size(), 1u);
    // The lifetime runs from the sender's time, not from the arrival: "sts" is one second back, so
    // the message expires 59 seconds from now, together with the original. Counting from the
    // arrival would give 60.
    EXPECT_EQ(stored[0].expiresAt(), copy["sts"].get<qint64>() + 60'000);
    apply(textCopy("w-no-ttl", "stays"));
    // 0 means that the message does not expire.
    EXPECT_EQ(withWire(kPeerChat, u"w-no-ttl"_s).at(0).expiresAt(), 0);
}

TEST_F(SelfSyncInTest, an_edit_reaches_my_message_but_a_blank_one_or_one_to_a_deleted_message_changes_nothing)
{
    const Message mine = placeMine(kPeerChat, u"first words"_s);
    const Message gone = placeMine(kPeerChat, u"deleted words"_s, [](Message& m) { m.setDeleted(true); });
    // An edit names its target by wire id, since the local ids of two devices differ.
    const auto edit = [this](const Message& target, const char* text) {
        apply(Json { { "to", m_peer.id.toStdString() },
            { "ctl", { { "op", "edit" }, { "target", target.wireId()->toStdString() }, { "text", text } } } });
    };
    // The two edits that must change nothing run first, while the original words are still there
    // to compare with.
    edit(mine, "   ");
    edit(gone, "new words");
    EXPECT_EQ(withWire(kPeerChat, *mine.wireId()).at(0).text(), u"first words"_s);
    // A refused edit must not mark the message as edited either.
    EXPECT_FALSE(withWire(kPeerChat, *mine.wireId()).at(0).edited());
    EXPECT_EQ(withWire(kPeerChat, *gone.wireId()).at(0).text(), u"deleted words"_s);

    edit(mine, " second words");
    const Message edited = withWire(kPeerChat, *mine.wireId()).at(0);
    EXPECT_EQ(edited.text(), u" second words"_s) << "as sent, untrimmed";
    EXPECT_TRUE(edited.edited());
    const QList<Message> stored = storedIn(kPeerChat);
    // The store is checked by local id, because an edit that reached only the loaded chat would be
    // lost when the chat is loaded again.
    const auto row
        = std::find_if(stored.begin(), stored.end(), [&mine](const Message& m) { return m.id() == mine.id(); });
    ASSERT_NE(row, stored.end());
    EXPECT_EQ(row->text(), u" second words"_s);
}

TEST_F(SelfSyncInTest, a_late_link_card_reaches_my_message_loaded_or_only_stored)
{
    // The card travels as a control message of its own, naming the wire id of a message that was
    // stored without one.
    const auto lateCard = [this](const QString& wire, const char* link) {
        apply(Json { { "to", m_peer.id.toStdString() },
            { "ctl",
                { { "op", "lp" }, { "target", wire.toStdString() },
                    { "lp", { { "u", link }, { "t", "Example" } } } } } });
    };
    // The simple case: the message is loaded, so the card must show in the chat.
    const Message shown = placeMine(kPeerChat, u"look https://example.org/a"_s);
    lateCard(*shown.wireId(), "https://example.org/a");
    const std::optional<LinkPreview> attached = withWire(kPeerChat, *shown.wireId()).at(0).linkPreview();
    ASSERT_TRUE(attached.has_value());
    EXPECT_EQ(attached->url(), u"https://example.org/a"_s);

    // A row of mine the chat has not loaded.
    Message kept(u"m-kept"_s, true, u"again https://example.org/b"_s, m_clock.nowMs());
    // This message goes into the store only and is never placed in the chat, so the card can find
    // it by its wire id in the store alone.
    kept.setWireId(u"w-kept"_s);
    kept.setStatus(MessageStatus::sent);
    ASSERT_TRUE(await(state().messageStore().insertMessage(kPeerChat, kept)));
    // Makes sure that the case is the intended one: if the chat had the message, the stored path
    // would not be tested.
    ASSERT_TRUE(withWire(kPeerChat, u"w-kept"_s).empty());
    lateCard(u"w-kept"_s, "https://example.org/b");
    const QList<Message> stored = storedIn(kPeerChat);
    const auto row = std::find_if(stored.begin(), stored.end(), [](const Message& m) { return m.id() == u"m-kept"_s; });
    ASSERT_NE(row, stored.end());
    ASSERT_TRUE(row->linkPreview().has_value());
    EXPECT_EQ(row->linkPreview()->url(), u"https://example.org/b"_s);

    // The link stands in the text just as in the cases above, so the refusal can come only from
    // its scheme.
    const Message plain = placeMine(kPeerChat, u"see ftp://example.org/c"_s);
    lateCard(*plain.wireId(), "ftp://example.org/c");
    EXPECT_FALSE(withWire(kPeerChat, *plain.wireId()).at(0).linkPreview().has_value()) << "only http links make cards";
}

TEST_F(SelfSyncInTest, the_keep_originals_choice_follows_the_other_device)
{
    // Takes Json instead of bool, so that a value of the wrong type can be sent as well.
    const auto keep = [this](Json on) {
        apply(Json { { "to", m_peer.id.toStdString() }, { "ctl", { { "op", "keeporig" }, { "on", on } } } });
        return state().collections().keepOriginals.contains(m_peer.id);
    };
    EXPECT_TRUE(keep(true));
    // Comes after the choice was switched on, so it shows that "yes" turns it off and is not
    // merely ignored; the logged off event confirms this.
    EXPECT_FALSE(keep("yes")) << "only true keeps them";
    EXPECT_EQ(count(u"trust"_s, u"keep_originals_on"), 1u);
    EXPECT_EQ(count(u"trust"_s, u"keep_originals_off"), 1u);
}

TEST_F(SelfSyncInTest, group_copies_store_texts_polls_and_locations_as_mine_and_drop_what_does_not_fit)
{
    // "g1" is the group behind kGroupChat, where the copies below are looked for.
    const Json grp { { "id", "g1" }, { "e", 3 } };
    // Group copies have an empty "to" and name their chat in "grp". The helper returns what the
    // chat then holds under the wire id, so an empty result means that the copy was dropped.
    const auto groupCopy = [&](const char* wire, Json more) {
        Json copy { { "to", "" }, { "grp", grp }, { "mid", wire }, { "sts", m_clock.nowMs() - 500 } };
        copy.update(more);
        apply(copy);
        return withWire(kGroupChat, QString::fromLatin1(wire));
    };
    // Carries a "ttl" to show that it is ignored here, unlike in a one-to-one copy, where it sets
    // the expiry.
    const std::vector<Message> text = groupCopy("w-g-text", Json { { "text", "to the team" }, { "ttl", 60 } });
    ASSERT_EQ(text.size(), 1u);
    EXPECT_TRUE(text[0].mine());
    EXPECT_EQ(text[0].text(), u"to the team"_s);
    EXPECT_EQ(text[0].status(), MessageStatus::sent);
    EXPECT_EQ(text[0].expiresAt(), 0) << "a group copy takes no lifetime";
    // The size stays 1: the wire id is already known, so the second text is not stored.
    EXPECT_EQ(groupCopy("w-g-text", Json { { "text", "again" } }).size(), 1u);

    // A location is kept as text with six decimals, so 48.1 becomes 48.100000.
    const std::vector<Message> place = groupCopy("w-g-loc", Json { { "loc", { { "lat", 48.1 }, { "lon", 11.5 } } } });
    ASSERT_EQ(place.size(), 1u);
    EXPECT_EQ(place[0].text(), u"48.100000,11.500000"_s);
    EXPECT_EQ(place[0].mediaKind(), MediaKind::location);

    const std::vector<Message> poll = groupCopy("w-g-poll",
        Json { { "poll",
            { { "q", "Lunch?" }, { "o", Json::array({ "yes", "no" }) }, { "a", true }, { "n", "today" } } } });
    ASSERT_EQ(poll.size(), 1u);
    EXPECT_EQ(poll[0].mediaKind(), MediaKind::poll);
    // Compares parsed Json, so spacing does not matter. The stored poll gains an empty "t" object,
    // while "n" is kept as it came, here even as a string.
    EXPECT_EQ(Json::parse(poll[0].text().toStdString()),
        Json({ { "q", "Lunch?" }, { "o", Json::array({ "yes", "no" }) }, { "a", true }, { "t", Json::object() },
            { "n", "today" } }));

    EXPECT_TRUE(groupCopy("w-g-mm", Json { { "mm", { { "p", "pack" }, { "i", 1 } } } }).empty())
        << "an expression copy is dropped";
    EXPECT_TRUE(groupCopy("w-g-card", Json { { "cshare", { { "acc", m_peer.id.toStdString() } } } }).empty())
        << "a card copy is dropped";
    EXPECT_TRUE(groupCopy("w-g-empty", Json { { "text", "" } }).empty());
    // An unknown group differs from an unknown peer: a message alone does not make a chat for it.
    const qsizetype chats = state().loadedConversations()->size();
    for (const char* gid : { "g-not-here", "../../x" }) {
        SCOPED_TRACE(gid);
        apply(Json { { "to", "" }, { "grp", { { "id", gid } } }, { "mid", "w-g-away" }, { "text", "x" } });
        EXPECT_EQ(state().loadedConversations()->size(), chats);
    }
    // One each for the text, the location and the poll. The repeated text and the dropped copies
    // are not counted as received.
    EXPECT_EQ(count(u"group"_s, u"selfsync_recv"), 3u);
}

TEST_F(SelfSyncInTest, a_metadata_copy_brings_a_group_made_on_the_other_device)
{
    // Signed as the other device signs the group it made.
    const Group made(u"g-new-1"_s, u"Climbers"_s, { me(), m_peer.id }, { me() }, 1, me());
    // Signed with the fixture's own identity, because the other device belongs to the same account
    // and its signature has to verify here.
    const Json signedMeta
        = groupMetaMessage(made, GroupMetaChange { .op = u"create"_s, .by = me() }, &*state().identity());
    // Without a signature the copy below would not test what the test is about, so it stops here.
    ASSERT_TRUE(signedMeta.contains("sig"));
    apply(Json {
        { "to", "" }, { "grp", signedMeta["grp"] }, { "meta", signedMeta["grp_meta"] }, { "sig", signedMeta["sig"] } });
    // The copy carries the metadata under "meta", while the signed message has it under
    // "grp_meta"; the signature is passed on unchanged. The chat's id is "g:" followed by the
    // group's id.
    const Conversation* chat = state().loadedConversation(u"g:g-new-1"_s);
    ASSERT_NE(chat, nullptr);
    ASSERT_TRUE(chat->group().has_value());
    EXPECT_EQ(chat->group()->name(), u"Climbers"_s);
    EXPECT_TRUE(chat->group()->isMember(m_peer.id));
    apply(Json { { "to", "" }, { "grp", signedMeta["grp"] }, { "mid", "w-new-1" }, { "text", "first" } });
    // The metadata has to come first: a text for a group that is not known is dropped, as the test
    // before this one shows.
    EXPECT_EQ(withWire(u"g:g-new-1"_s, u"w-new-1"_s).size(), 1u) << "the group's copies are stored from then on";
}

TEST_F(SelfSyncInTest, a_group_media_copy_is_stored_as_mine_and_its_file_fetched_from_the_relay)
{
    // The other device sealed and uploaded the photo as a group send does.
    const QByteArray plain = randomBytes(20'000);
    // Sealing yields the blob for the relay and the key, which travels only inside the copy; the
    // relay never gets it.
    const SealedMedia sealed = await(MediaCrypto::seal(plain));
    // The blob must be on the relay before the copy is applied, because applying it starts the
    // fetch.
    const QString blobId = await(RelayApi(relay().mainUrl()).uploadBlob(m_peer.token, u"image/jpeg"_s, sealed.blob));
    // "sv" false forbids saving and becomes kDenySave below. "ab" and "ai" place the photo in its
    // album, here at index 1.
    const Json media { { "kind", "image" }, { "text", "the view" }, { "blobId", blobId.toStdString() },
        { "key", sealed.keyB64.toStdString() }, { "contentType", "image/jpeg" }, { "name", "view.jpg" },
        { "size", plain.size() }, { "sv", false }, { "ab", "album-1" }, { "ai", 1 }, { "an", 3 } };
    // The reply is linked through "rw", the wire id of the message it answers, which ends up in
    // replyToWire.
    const Json copy { { "to", "" }, { "grp", { { "id", "g1" }, { "e", 3 } } }, { "mid", "w-g-photo" },
        { "sts", m_clock.nowMs() - 500 }, { "reply", "earlier" }, { "rw", "w-earlier" }, { "media", media } };
    apply(copy);
    const std::vector<Message> copies = withWire(kGroupChat, u"w-g-photo"_s);
    ASSERT_EQ(copies.size(), 1u);
    const Message& photo = copies[0];
    EXPECT_TRUE(photo.mine());
    EXPECT_EQ(photo.status(), MessageStatus::sent);
    EXPECT_EQ(photo.mediaKind(), MediaKind::image);
    EXPECT_EQ(photo.text(), u"the view"_s);
    EXPECT_EQ(photo.blobId(), blobId);
    EXPECT_EQ(photo.mediaName(), u"view.jpg"_s);
    EXPECT_EQ(photo.mediaSize(), plain.size());
    EXPECT_EQ(photo.replyToWire(), u"w-earlier"_s);
    EXPECT_EQ(photo.albumId(), u"album-1"_s);
    EXPECT_EQ(photo.albumIdx(), 1);
    // Masked with kDenySave, so that other permission bits do not matter to this check.
    EXPECT_EQ(photo.perms() & kDenySave, kDenySave);

    // The message is stored first and its file follows, so the path may appear only after apply
    // has returned.
    VELKANI_WAIT_TRUE(withWire(kGroupChat, u"w-g-photo"_s).at(0).mediaPath().has_value());
    // Read again, because the messages in `copies` were taken before the fetch and do not have the
    // path.
    const Message fetched = withWire(kGroupChat, u"w-g-photo"_s).at(0);
    QFile file(state()._resolveMedia(*fetched.mediaPath()));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The file on disk is still sealed: its bytes give the photo only when opened with the key
    // kept in the message.
    EXPECT_EQ(await(MediaCrypto::open(file.readAll(), *fetched.mediaKey())), plain);
    // Finds the path in the stored row, or nullopt if there is no row or no path yet, so it can be
    // polled until the write arrives.
    const auto storedPath = [&] {
        for (const Message& m : storedIn(kGroupChat))
            if (m.wireId() == u"w-g-photo"_s)
                return m.mediaPath();
        return std::optional<QString>();
    };
    // Without the path in the store, the fetched file would not be found again after the chat is
    // reloaded.
    VELKANI_WAIT_TRUE(storedPath() == fetched.mediaPath());

    apply(copy);
    EXPECT_EQ(withWire(kGroupChat, u"w-g-photo"_s).size(), 1u) << "a repeated wire id is not stored again";
    // The same copy under a new wire id with a string where the media object belongs, so only its
    // type can be the reason for dropping it.
    Json notAMap = copy;
    notAMap["mid"] = "w-g-odd";
    notAMap["media"] = "photo";
    apply(notAMap);
    EXPECT_TRUE(withWire(kGroupChat, u"w-g-odd"_s).empty());
    // One line for three copies: neither the repeated nor the malformed one is logged as received.
    const std::vector<std::string> received = logged(u"group"_s, u"selfsync_recv");
    ASSERT_EQ(received.size(), 1u);
    EXPECT_NE(received[0].find(R"("kind":"image")"), std::string::npos) << received[0];
}

} // namespace
} // namespace velkani::test
