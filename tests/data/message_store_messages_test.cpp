/*
 * Checks message queries and updates against a real store: paging, catch-up, search, labels,
 * receipts, edits, deletion, expiry and message references. Tests put rows in with the fixture's
 * helpers or the store's seeding call, await a store operation, then read the result back through
 * the store's loaders. One label check uses a raw connection instead, to see the stored value
 * itself. Where a stamped time matters, the test sets the fixture's clock first, so the stamp can
 * be told apart from the times passed in.
 */
#include "app/data/receipt_writes.h"
#include "tests/data/store_ops_a_fixture.h"

using namespace Qt::StringLiterals;

namespace velkani::test {
namespace {

using MessageQueryTest = StoreOpsTest;

// Keeps the list's order, so comparing the result checks the sorting as well as which messages
// came back.
QStringList idsOf(const QList<Message>& messages)
{
    QStringList ids;
    for (const Message& m : messages)
        ids.append(m.id());
    return ids;
}

TEST_F(MessageQueryTest, paging_161_messages_gives_80_80_1_without_repeating_the_cursor)
{
    // Pairs share one time, so the order within a pair is the local id's.
    QList<Conversation> seed { Conversation(Contact(u"c1"_s, u"C"_s, u"h"_s), {}) };
    // Integer division makes the pairs: messages 0 and 1 get time 1000, 2 and 3 get 1001, and
    // message 160 stands alone at 1080. The ids are padded to three digits so that text order
    // equals number order.
    for (int i = 0; i < 161; ++i)
        seed[0].messages().append(text(u"m%1"_s.arg(i, 3, 10, QChar(u'0')), 1000 + i / 2));
    await(store.seedAll(seed));
    for (const bool byReceived : { true, false }) {
        SCOPED_TRACE(byReceived);
        QStringList all;
        // Starts beyond the newest message, whose time is 1080, so the first page leaves nothing
        // out.
        qint64 cursorTime = 1000 + 161;
        QString cursorId = u"~"_s;
        std::vector<qsizetype> sizes;
        // Only an empty page ends the loop, which is why the expected sizes finish with 0.
        for (;;) {
            const auto page = await(store.loadOlderMessages(u"c1"_s, cursorTime, cursorId, byReceived));
            sizes.push_back(page.size());
            if (page.isEmpty())
                break;
            // Pages come newest first but run oldest to newest inside, so each one is put in front
            // of those already read.
            all = idsOf(page) + all;
            // The oldest row of the page becomes the next cursor. The first page holds m081 to
            // m160, giving the cursor (1040, m081), while m080 shares that time. A cursor on time
            // alone would either skip m080 or repeat m081.
            cursorTime = page.first().t();
            cursorId = page.first().id();
        }
        EXPECT_EQ(sizes, (std::vector<qsizetype> { 80, 80, 1, 0 }));
        QStringList expected;
        for (int i = 0; i < 161; ++i)
            expected.append(u"m%1"_s.arg(i, 3, 10, QChar(u'0')));
        EXPECT_EQ(all, expected);
    }
}

TEST_F(MessageQueryTest, catch_up_reads_from_a_time_in_the_chosen_order)
{
    // This message arrived at 100 but was sent at 10, so the two orders disagree about it. From 50
    // by received time, it follows "b"; by sent time, it falls before the start and drops out. "b"
    // at exactly 50 shows that the start is inclusive.
    Message late = text(u"a"_s, 100);
    late.setSentAt(10);
    insert(u"c1"_s, late);
    insert(u"c1"_s, text(u"b"_s, 50));
    EXPECT_EQ(idsOf(await(store.loadMessagesFrom(u"c1"_s, 50, true))), (QStringList { u"b"_s, u"a"_s }));
    EXPECT_EQ(idsOf(await(store.loadMessagesFrom(u"c1"_s, 50, false))), (QStringList { u"b"_s }));
}

TEST_F(MessageQueryTest, search_matches_wildcards_literally_and_never_finds_hidden_rows)
{
    // The special characters have near twins that an unescaped LIKE pattern would also match: "_"
    // would find "axb" as well as "a_b", and "%" would find every body.
    const std::pair<const char*, const char*> bodies[] = { { "pct", "50% off" }, { "plain", "50 off" },
        { "under", "a_b" }, { "ab", "axb" }, { "slash", "c\\d" }, { "cd", "cd" }, { "caps", "HELLO there" } };
    for (const auto& [id, body] : bodies)
        insert(u"c1"_s, text(QString::fromUtf8(id), 1, QString::fromUtf8(body)));
    // The deleted and view-once messages both contain "50%", so they would show up in the searches
    // below if hidden rows were not filtered out.
    Message gone = text(u"gone"_s, 2, u"50% gone"_s);
    gone.setDeleted(true);
    insert(u"c1"_s, gone);
    Message once = text(u"once"_s, 3, u"50% once"_s);
    once.setViewOnce(true);
    insert(u"c1"_s, once);
    // The body is empty, so only the media name can match. It sits in another conversation and
    // must stay out of the c1 results.
    Message file = text(u"file"_s, 4, u""_s);
    file.setMediaName(u"report_50%.pdf"_s);
    insert(u"c2"_s, file);
    // The padded "hello" finds "HELLO there", so the term is trimmed and case is ignored. A blank
    // term finds nothing rather than everything.
    const std::pair<QString, QStringList> cases[] = { { u"%"_s, { u"pct"_s } }, { u"_"_s, { u"under"_s } },
        { u"\\"_s, { u"slash"_s } }, { u"  hello "_s, { u"caps"_s } }, { u"   "_s, {} }, { u""_s, {} } };
    for (const auto& [term, expected] : cases) {
        SCOPED_TRACE(term.toStdString());
        QStringList found = idsOf(await(store.searchMessages(u"c1"_s, term)));
        found.sort();
        EXPECT_EQ(found, expected);
    }
    const auto across = await(store.searchAllMessages(u"50%"_s));
    QStringList found;
    for (const auto& [conversation, message] : across)
        found.append(conversation + u'/' + message.id());
    // Order counts here: the file at time 4 comes before the text at time 1, across conversations.
    EXPECT_EQ(found, (QStringList { u"c2/file"_s, u"c1/pct"_s }));
}

TEST_F(MessageQueryTest, label_matches_whole_elements_and_vocabulary_follows_changes)
{
    insert(u"c1"_s, text(u"m1"_s, 1));
    insert(u"c1"_s, text(u"m2"_s, 2));
    // The quotes and backslash test that a label survives being stored and looked up as one
    // element of a list.
    await(store.setLabels(u"c1"_s, u"m1"_s, { u"work"_s, u"say \"hi\" \\ now"_s }));
    await(store.setLabels(u"c1"_s, u"m2"_s, { u"homework"_s }));
    const auto ids = [&](const QString& label) {
        QStringList out;
        for (const auto& [c, m] : await(store.messagesWithLabel(label, u"c1"_s)))
            out.append(m.id());
        return out;
    };
    EXPECT_EQ(ids(u"work"_s), QStringList { u"m1"_s });
    EXPECT_EQ(ids(u"say \"hi\" \\ now"_s), QStringList { u"m1"_s });
    // "home" is only the start of "homework", so a plain substring search would wrongly find m2.
    EXPECT_EQ(ids(u"home"_s), QStringList {});
    EXPECT_EQ(
        await(store.labelVocabulary(u"c1"_s)), (QSet<QString> { u"work"_s, u"say \"hi\" \\ now"_s, u"homework"_s }));
    await(store.setLabels(u"c1"_s, u"m2"_s, {}));
    RawDb db(dbPath(), kStoreKey);
    // Clearing the labels leaves NULL in the column, not an empty list.
    EXPECT_EQ(db.text("SELECT labels FROM messages WHERE id = 'm2'"), "<null>");
    // m2 was the only message with this label, so it must leave the vocabulary too.
    EXPECT_FALSE(await(store.labelVocabulary()).contains(u"homework"_s));
}

TEST_F(MessageQueryTest, receipt_upgrade_never_downgrades_and_spares_received_rows)
{
    Message own = text(u"own"_s, 1, u"x"_s, true);
    own.setWireId(u"w1"_s);
    own.setStatus(MessageStatus::sent);
    Message theirs = text(u"theirs"_s, 1);
    // Both rows carry wire id w1, so only the own/received distinction can keep this one from
    // being upgraded.
    theirs.setWireId(u"w1"_s);
    theirs.setStatus(MessageStatus::sending);
    insert(u"c1"_s, own);
    insert(u"c2"_s, theirs);
    clock.set(std::chrono::milliseconds(5000));
    // Goes from sent straight to read, which also fills in the skipped delivered time: both become
    // 5000.
    await(store.upgradeStatusByWire(u"w1"_s, 3));
    // Moves the clock so that a second stamp would show as 9000. Neither the lower status nor the
    // repeated one may change the row.
    clock.set(std::chrono::milliseconds(9000));
    await(store.upgradeStatusByWire(u"w1"_s, 2));
    await(store.upgradeStatusByWire(u"w1"_s, 3));
    const Message read = await(store.loadAllMessages(u"c1"_s)).front();
    EXPECT_EQ(read.status(), MessageStatus::read);
    EXPECT_EQ(read.readAt(), 5000);
    EXPECT_EQ(read.deliveredAt(), 5000);
    const Message received = await(store.loadAllMessages(u"c2"_s)).front();
    EXPECT_EQ(received.status(), MessageStatus::sending);
    EXPECT_FALSE(received.readAt());
    // The empty arguments leave the times already stored alone; only the seen time is written.
    await(store.setReceiptTimes(u"c1"_s, u"own"_s, std::nullopt, std::nullopt, 7000));
    const Message seen = await(store.loadAllMessages(u"c1"_s)).front();
    EXPECT_EQ(seen.readAt(), 5000);
    EXPECT_EQ(seen.seenAt(), 7000);
}

TEST_F(MessageQueryTest, a_batch_of_receipt_writes_raises_rows_in_one_go_and_never_lowers_or_restamps)
{
    // The relay's answer (sent) may be written after the peer's receipt.
    Message delivered = text(u"m1"_s, 1, u"x"_s, true);
    delivered.setStatus(MessageStatus::delivered);
    delivered.setDeliveredAt(1000);
    Message sending = text(u"m2"_s, 2, u"y"_s, true);
    sending.setStatus(MessageStatus::sending);
    Message early = text(u"m3"_s, 3, u"z"_s, true);
    early.setWireId(u"w3"_s);
    early.setStatus(MessageStatus::sent);
    insert(u"c1"_s, delivered);
    insert(u"c1"_s, sending);
    insert(u"c1"_s, early);
    clock.set(std::chrono::milliseconds(8000));
    ReceiptWrites writes;
    // A late "sent" for a row already delivered: the status must stay and the delivered time must
    // remain 1000, not 7000.
    writes.rows.push_back({ u"c1"_s, u"m1"_s, MessageStatus::sent, 7000 });
    writes.rows.push_back({ u"c1"_s, u"m2"_s, MessageStatus::read, 7000, 7000, QSet<QString> { u"bo"_s } });
    // The entry by wire id brings no time, so the store's clock supplies 8000.
    writes.byWire.emplace_back(u"w3"_s, MessageStatus::delivered);
    await(store.storeReceipts(std::move(writes)));

    const QList<Message> rows = await(store.loadAllMessages(u"c1"_s));
    ASSERT_EQ(rows.size(), 3);
    // Looks rows up by id so the checks don't depend on load order. The id must be present,
    // because the search result is dereferenced directly.
    const auto row = [&](const QString& id) {
        return *std::find_if(rows.begin(), rows.end(), [&](const Message& m) { return m.id() == id; });
    };
    EXPECT_EQ(row(u"m1"_s).status(), MessageStatus::delivered);
    EXPECT_EQ(row(u"m1"_s).deliveredAt(), 1000);
    EXPECT_EQ(row(u"m2"_s).status(), MessageStatus::read);
    EXPECT_EQ(row(u"m2"_s).readAt(), 7000);
    EXPECT_EQ(row(u"m2"_s).deliveredBy(), QSet<QString> { u"bo"_s });
    EXPECT_EQ(row(u"m3"_s).status(), MessageStatus::delivered);
    EXPECT_EQ(row(u"m3"_s).deliveredAt(), 8000);
}

TEST_F(MessageQueryTest, edits_deletes_and_burns_clear_what_they_must)
{
    Message m = text(u"m1"_s, 1, u"secret"_s);
    m.setWireId(u"w1"_s);
    m.setMediaPath(root() + u"/media/f.bin"_s);
    m.setMediaKey(u"k"_s);
    m.setReaction(u"+1"_s);
    insert(u"c1"_s, m);
    await(store.keepFrank(u"c1"_s, u"s1"_s, u"w1"_s, Json { { "f", 1 } }));
    // Proves the entry exists first; otherwise finding none after the edit would mean nothing.
    ASSERT_EQ(await(store.franksByWire(u"c1"_s, u"s1"_s)).size(), 1);
    await(store.updateMessageText(u"c1"_s, u"m1"_s, u"changed"_s));
    EXPECT_TRUE(await(store.franksByWire(u"c1"_s, u"s1"_s)).isEmpty());
    Message edited = await(store.loadAllMessages(u"c1"_s)).front();
    EXPECT_EQ(edited.text(), u"changed"_s);
    EXPECT_TRUE(edited.edited());

    // Burning keeps the row but empties its content. The steps run from mildest to final because
    // they all work on this one message.
    await(store.burnMessage(u"c1"_s, u"m1"_s));
    const Message burnt = await(store.loadAllMessages(u"c1"_s)).front();
    EXPECT_TRUE(burnt.viewed());
    EXPECT_TRUE(burnt.text().isEmpty());
    EXPECT_FALSE(burnt.mediaPath());
    EXPECT_FALSE(burnt.mediaKey());

    await(store.markDeleted(u"c1"_s, u"m1"_s));
    const Message deleted = await(store.loadAllMessages(u"c1"_s)).front();
    EXPECT_TRUE(deleted.deleted());
    EXPECT_FALSE(deleted.reaction());

    // Removes the row itself and leaves a tombstone under its wire id, w1.
    await(store.deleteMessage(u"c1"_s, u"m1"_s));
    EXPECT_TRUE(await(store.loadAllMessages(u"c1"_s)).isEmpty());
    EXPECT_TRUE(await(store.syncTombstones()).tombs.contains(u"w1"_s));
    EXPECT_TRUE(problems.empty());
}

TEST_F(MessageQueryTest, expiry_lists_then_purges_due_messages_only)
{
    Message due = text(u"due"_s, 1);
    // The limit used below is 100, so this message tests that expiry at exactly the limit counts
    // as due.
    due.setExpiresAt(100);
    due.setMediaPath(root() + u"/media/due.bin"_s);
    Message later = text(u"later"_s, 1);
    later.setExpiresAt(200);
    Message outside = text(u"outside"_s, 1);
    outside.setExpiresAt(50);
    // This path lies outside the fixture's root. The message is still listed as expired, but its
    // path comes back as null and is missing from the conversation's media paths.
    outside.setMediaPath(u"/etc/passwd"_s);
    insert(u"c1"_s, due);
    insert(u"c1"_s, later);
    insert(u"c1"_s, outside);
    insert(u"c1"_s, text(u"never"_s, 1));
    const auto expired = await(store.loadExpiredMessages(100));
    ASSERT_EQ(expired.size(), 2u);
    for (const Json& row : expired) {
        if (row["id"] == "due")
            EXPECT_EQ(row["media_path"], (root() + u"/media/due.bin"_s).toStdString());
        else
            EXPECT_TRUE(row["media_path"].is_null());
    }
    EXPECT_EQ(await(store.mediaPathsFor(u"c1"_s)), QStringList { root() + u"/media/due.bin"_s });
    // Purges both due rows, including the one whose path was withheld; the later one and the one
    // without an expiry stay.
    await(store.purgeExpiredMessages(100));
    EXPECT_EQ(idsOf(await(store.loadAllMessages(u"c1"_s))), (QStringList { u"later"_s, u"never"_s }));
}

TEST_F(MessageQueryTest, message_ref_reads_local_prefix_else_wire_id)
{
    Message m = text(u"m1"_s, 1);
    m.setWireId(u"local:m2"_s);
    insert(u"c1"_s, m);
    insert(u"c1"_s, text(u"m2"_s, 2));
    EXPECT_EQ(await(store.messageRef(u"c1"_s, u"local:m1"_s)).m->id(), u"m1"_s);
    // An empty reference is a successful lookup that finds no message.
    const auto none = await(store.messageRef(u"c1"_s, u""_s));
    EXPECT_TRUE(none.ok);
    EXPECT_FALSE(none.m);
    // This store was never opened, so ok is false: callers can tell "no such message" from "could
    // not look".
    MessageStore closed;
    EXPECT_FALSE(await(closed.messageRef(u"c1"_s, u"local:m1"_s)).ok);
}

} // namespace
} // namespace velkani::test
