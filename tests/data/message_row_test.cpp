/*
 * Sends messages through the store's insert and load calls and compares what comes back, then
 * plants odd rows with raw SQL, past the store's own encoding, to see how decoding copes with
 * them. The same store also answers for media paths, a contact's sort time, the copy into a second
 * database and calls made with no database open. Where the stored rows themselves matter, a
 * separate keyed connection reads the tables.
 */
#include "app/data/message_row.h"
#include "tests/data/store_ops_a_fixture.h"

using namespace Qt::StringLiterals;

namespace velkani::test {
namespace {

using RowCodecTest = StoreOpsTest;

// The three messages go into one chat one after another, and the whole chat is loaded again after
// each insert.
TEST_F(RowCodecTest, row_round_trip_loses_or_changes_no_field)
{
    struct Case {
        const char* name;
        Message message;
    };
    Message full(u"full"_s, true, u"caption"_s, 1700000000123);
    full.setViewOnce(true);
    full.setViewed(true);
    full.setStatus(MessageStatus::delivered);
    full.setWireId(u"w-full"_s);
    full.setSenderId(u"acct-s"_s);
    full.setReadReceiptSent(true);
    full.setReplyToText(u"quoted"_s);
    full.setReplyToWire(u"w-q"_s);
    full.setForwardHops(3);
    full.setEdited(true);
    full.setReaction(u"+1"_s);
    full.reactionsBy().insert(u"a1"_s, u"heart"_s);
    full.readBy() = { u"a1"_s, u"a2"_s };
    full.deliveredBy() = { u"a3"_s };
    full.setMediaKind(MediaKind::video);
    full.setBlobId(u"blob"_s);
    full.setContentType(u"video/mp4"_s);
    full.setMediaName(u"clip.mp4"_s);
    full.setMediaSize(4096);
    full.setMediaPath(root() + u"/media/clip.bin"_s);
    full.setMediaKey(u"k1"_s);
    full.setMediaGone(true);
    full.setExpiresAt(1700000999000);
    full.setPerms(5);
    // The label with quotes in it shows that the stored list is escaped and unescaped properly.
    full.labels() = { u"work"_s, u"a \"b\""_s };
    full.setLinkPreview(LinkPreview::fromJson(Json { { "u", "https://example.org/x" }, { "t", "Title" } }));
    full.setEchoTag(u"pn"_s);
    full.setParentWire(u"w-p"_s);
    full.setFiledFromLabel(u"lbl"_s);
    full.setFiledFromAccount(u"acct-f"_s);
    full.setFiledFromChat(u"chat"_s);
    full.setRefWire(u"w-r"_s);
    full.setSentAt(1700000000001);
    full.setAlbumId(u"alb"_s);
    full.setAlbumIdx(1);
    full.setAlbumN(3);
    // Zero is a set time, not a missing one. Treating 0 as unset on the way in or out would fail
    // the comparison.
    full.setDeliveredAt(0);
    full.setReadAt(1700000000500);
    full.setSeenAt(1700000000600);
    Message system(u"sys"_s, false, u"joined"_s, 5);
    system.setSystem(true);
    system.setDeleted(true);
    system.setStatus(MessageStatus::sending);
    const Case cases[] = { { "bare", text(u"bare"_s, 10) }, { "full", full }, { "system", system } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        insert(u"c1"_s, c.message);
        const auto loaded = await(store.loadAllMessages(u"c1"_s));
        // Looked up by id, because messages of earlier cases are still in the chat.
        const auto it
            = std::find_if(loaded.begin(), loaded.end(), [&](const Message& m) { return m.id() == c.message.id(); });
        ASSERT_NE(it, loaded.end());
        Message expected = c.message;
        // A message without a sent time comes back with its own time instead: system, made at 5,
        // is expected with 5. The full message keeps its 1700000000001 although its t is
        // 1700000000123.
        if (!expected.sentAt())
            expected.setSentAt(expected.t());
        EXPECT_TRUE(*it == expected);
    }
}

// messageByWire hands back the stored columns rather than a decoded message, so NULL can be told
// apart from an empty JSON list.
TEST_F(RowCodecTest, empty_lists_and_no_preview_are_stored_as_null)
{
    Message m = text(u"m1"_s, 10);
    m.setWireId(u"w1"_s);
    insert(u"c1"_s, m);
    const auto row = await(store.messageByWire(u"c1"_s, u"w1"_s));
    ASSERT_TRUE(row);
    for (const char* column : { "read_by", "delivered_by", "reactions_by", "labels", "preview", "delivered_ts" })
        EXPECT_TRUE((*row)[column].is_null()) << column;
    EXPECT_EQ((*row)["sent_ts"], 10);
    // Pins the number of columns, so a change to the table's columns has to change this number
    // too.
    EXPECT_EQ(messageRowColumns().size(), 46u);
}

// Out-of-range numbers go to the nearest end: status 7 becomes read and -1 sending, media kind 42
// becomes expression and -3 none. A missing sent_ts falls back to ts, here 10, while a
// delivered_ts of 0 stays 0.
TEST_F(RowCodecTest, odd_stored_values_decode_clamped_and_bad_json_only_empties_its_field)
{
    insert(u"c1"_s, text(u"m1"_s, 10));
    insert(u"c1"_s, text(u"m2"_s, 20));
    raw("UPDATE messages SET status = 7, media_kind = 42, sent_ts = NULL, delivered_ts = 0, "
        "read_by = '[1,2]', labels = '{', preview = 'nope', reactions_by = '[1]', reply_text = 'kept' WHERE id = 'm1';"
        "UPDATE messages SET status = -1, media_kind = -3 WHERE id = 'm2';");
    const auto loaded = await(store.loadAllMessages(u"c1"_s));
    ASSERT_EQ(loaded.size(), 2);
    const Message& m1 = loaded[0];
    EXPECT_EQ(m1.status(), MessageStatus::read);
    EXPECT_EQ(m1.mediaKind(), MediaKind::expression);
    EXPECT_EQ(m1.sentAt(), 10);
    EXPECT_EQ(m1.deliveredAt(), 0);
    EXPECT_FALSE(m1.readAt());
    // Numbers in the JSON list are taken as text, so [1,2] gives the ids "1" and "2".
    EXPECT_EQ(m1.readBy(), (QSet<QString> { u"1"_s, u"2"_s }));
    EXPECT_TRUE(m1.labels().isEmpty());
    EXPECT_FALSE(m1.linkPreview());
    // This column holds an object of account to reaction; [1] is valid JSON of the wrong shape and
    // counts as no reactions.
    EXPECT_TRUE(m1.reactionsBy().isEmpty());
    EXPECT_EQ(m1.replyToText(), u"kept"_s);
    EXPECT_EQ(loaded[1].status(), MessageStatus::sending);
    EXPECT_EQ(loaded[1].mediaKind(), MediaKind::none);
}

// The id is stored as a blob instead of text. One such row makes the whole load throw; it is not
// skipped in silence.
TEST_F(RowCodecTest, row_missing_a_required_column_fails_the_read)
{
    raw("INSERT INTO messages (id, contact_id, body, mine, ts) VALUES (x'00', 'c1', 'b', 0, 1)");
    EXPECT_THROW(await(store.loadAllMessages(u"c1"_s)), MessageRowError);
}

// A path with a "." segment is refused even though it would lead inside the root, so callers must
// store the plain form. The "-other" folder begins with the root's own text, so comparing prefixes
// without the separator would let it through. An empty path stays empty, which differs from the
// nullopt of a refusal.
TEST_F(RowCodecTest, media_path_outside_the_data_root_is_never_handed_out)
{
    struct Case {
        QString stored;
        std::optional<QString> read;
    };
    const Case cases[] = {
        { root() + u"/media/a.bin"_s, root() + u"/media/a.bin"_s },
        { root() + u"/media/../../../etc/passwd"_s, std::nullopt },
        { root() + u"/./media/a.bin"_s, std::nullopt },
        { u"/etc/passwd"_s, std::nullopt },
        { root() + u"-other/media/a.bin"_s, std::nullopt },
        { u""_s, u""_s },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored.toStdString());
        EXPECT_EQ(store._rootedMediaPath(c.stored), c.read);
    }
    // A resolver moves paths of an older root into this one; its answer is
    // still held to the data root.
    store.setMediaResolver([this](const QString& p) { return p.startsWith(u"/old/"_s) ? root() + p.mid(4) : p; });
    // The resolver cuts the four characters "/old" and keeps the slash, giving the root plus
    // "/media/a.bin".
    EXPECT_EQ(store._rootedMediaPath(u"/old/media/a.bin"_s), root() + u"/media/a.bin"_s);
    // This resolves to the root plus "/../x", which is refused after the move.
    EXPECT_EQ(store._rootedMediaPath(u"/old/../x"_s), std::nullopt);
    EXPECT_EQ(store._rootedMediaPath(u"/elsewhere/a.bin"_s), std::nullopt);
}

// The contact starts at 100: a message at 50 leaves that alone, one at 150 raises it. Both
// messages have the id m1, so a single row with the second body remains.
TEST_F(RowCodecTest, insert_raises_sort_time_only_and_replaces_same_id)
{
    ASSERT_TRUE(await(store.upsertContact(Contact(u"c1"_s, u"C"_s, u"h"_s), 100)));
    insert(u"c1"_s, text(u"m1"_s, 50));
    // One connection serves all the queries. Each query finalizes its statement, so the next one
    // sees what the store has written since.
    RawDb db(dbPath(), kStoreKey);
    EXPECT_EQ(db.text("SELECT sort_ts FROM contacts WHERE id = 'c1'"), "100");
    insert(u"c1"_s, text(u"m1"_s, 150, u"second"_s));
    EXPECT_EQ(db.text("SELECT sort_ts FROM contacts WHERE id = 'c1'"), "150");
    EXPECT_EQ(db.column("SELECT body FROM messages"), std::vector<std::string> { "second" });
}

// Of three messages only m1 is copied: m2 is in a visible chat but is inserted with false as the
// last argument, and m3 is in a chat missing from decoyVisible.
TEST_F(RowCodecTest, insert_copies_to_store_b_only_for_decoy_visible_chats)
{
    // The second database has to exist before the mirror is enabled on it, and both calls take the
    // key that the raw connection uses below.
    ASSERT_TRUE(await(MessageStore::ensureStoreB(kStoreKey)));
    await(store.enableMirror(kStoreKey));
    ASSERT_TRUE(store.isMirrorOpen());
    store.decoyVisible().insert(u"shown"_s);
    insert(u"shown"_s, text(u"m1"_s, 1));
    ASSERT_TRUE(await(store.insertMessage(u"shown"_s, text(u"m2"_s, 2), false)));
    insert(u"hidden"_s, text(u"m3"_s, 3));
    await(store.disableMirror());
    RawDb b(MessageStore::storeBPath(), kStoreKey);
    EXPECT_EQ(b.column("SELECT id FROM messages ORDER BY id"), std::vector<std::string> { "m1" });
}

// Two writes are dropped but only the first is listed, so a closed store reports once and not for
// each call. The reads answer as for an empty store and add no report.
TEST_F(RowCodecTest, writes_without_database_report_once_and_answer_neutral)
{
    MessageStore closed;
    watch(closed);
    EXPECT_FALSE(await(closed.insertMessage(u"c"_s, text(u"m"_s, 1))));
    EXPECT_FALSE(await(closed.upsertContactId(Contact(u"c"_s, u"C"_s, u"h"_s))));
    EXPECT_TRUE(await(closed.isEmpty()));
    EXPECT_TRUE(await(closed.loadAllMessages(u"c"_s)).isEmpty());
    EXPECT_EQ(problems, (std::vector<Problem> { { u"insertMessage"_s, u"db_not_open — write dropped"_s } }));
}

} // namespace
} // namespace velkani::test
