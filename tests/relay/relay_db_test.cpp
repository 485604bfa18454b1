// The relay database: what a restarted relay still knows.

#include "relay/relay_db.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace velkani::relay {
namespace {

// Puts the relay's database through its public calls, with a fresh temporary directory in each
// test so that no state passes between them. The first test lets one database go out of scope and
// opens a second on the same path, so what the second returns is what outlived the first. The
// others write and read through a single open database: text full of SQL punctuation, upload parts
// stored out of order, and byte ranges of a blob slightly over 3 MiB.
TEST(RelayDb, restarted_relay_keeps_accounts_tokens_and_unacknowledged_items_only)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QString first;
    {
        RelayDb db(dir.path());
        db.saveAccount(
            QStringLiteral("acc"), QStringLiteral("idkey"), Json { { "identity_key", "idkey" }, { "n", 1 } });
        db.addToken(QStringLiteral("tok"), QStringLiteral("acc"));
        SqliteItemQueue queue(db);
        first = queue.enqueue(QStringLiteral("acc"), std::nullopt, Json { { "m", 1 } }).id;
        const QString second = queue.enqueue(QStringLiteral("acc"), QStringLiteral("devA"), Json { { "m", 2 } }).id;
        queue.enqueue(QStringLiteral("acc"), QStringLiteral("devB"), Json { { "m", 3 } });
        EXPECT_TRUE(queue.acknowledge(QStringLiteral("acc"), second));
        EXPECT_FALSE(queue.acknowledge(QStringLiteral("other"), first)); // not the owner's
    }
    RelayDb db(dir.path());
    EXPECT_EQ(db.account(QStringLiteral("acc")).value()["n"], 1);
    EXPECT_EQ(db.accountByIdentity(QStringLiteral("idkey")), QStringLiteral("acc"));
    EXPECT_EQ(db.accountForToken(QStringLiteral("tok")), QStringLiteral("acc"));
    SqliteItemQueue queue(db);
    const auto forA = queue.pending(QStringLiteral("acc"), QStringLiteral("devA"));
    // Only the item addressed to no device is left for devA: the second was acknowledged and the
    // third belongs to devB.
    ASSERT_EQ(forA.size(), 1u);
    EXPECT_EQ(forA[0].id, first);
    EXPECT_FALSE(forA[0].device.has_value());
    const auto all = queue.pending(QStringLiteral("acc"), std::nullopt);
    // With no device named, the items of all devices come back in the order they were queued, so
    // devB's is at index 1.
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[1].payload["m"], 3);
    EXPECT_EQ(all[1].device, QStringLiteral("devB"));

    // A deleted account's token no longer authenticates, but still names it.
    db.saveAccount(QStringLiteral("acc"), QStringLiteral("idkey"), Json { { "deleted", true } });
    EXPECT_FALSE(db.accountForToken(QStringLiteral("tok")).has_value());
    EXPECT_EQ(db.accountOfToken(QStringLiteral("tok")), QStringLiteral("acc"));
}

TEST(RelayDb, hostile_ids_are_values_never_sql)
{
    QTemporaryDir dir;
    RelayDb db(dir.path());
    const QString evil = QStringLiteral("x'); DROP TABLE accounts; --");
    db.saveAccount(evil, evil, Json::object());
    EXPECT_TRUE(db.account(evil).has_value());
    db.putProvision(evil, QStringLiteral("b"));
    EXPECT_EQ(db.takeProvision(evil), QStringLiteral("b"));
    // Taking a provision also removes it, so the same id yields its value once.
    EXPECT_FALSE(db.takeProvision(evil).has_value());
}

TEST(RelayDb, upload_parts_join_only_when_all_are_there)
{
    QTemporaryDir dir;
    RelayDb db(dir.path());
    db.putUpload(QStringLiteral("u"), Json { { "parts", 3 } });
    db.putPart(QStringLiteral("u"), 1, "aa");
    db.putPart(QStringLiteral("u"), 3, "cc");
    EXPECT_FALSE(db.joinedParts(QStringLiteral("u"), 3).has_value());
    db.putPart(QStringLiteral("u"), 2, "bb");
    // Parts are joined by number, not by arrival: 2 was stored last, yet "bb" lands in the middle.
    EXPECT_EQ(db.joinedParts(QStringLiteral("u"), 3), QByteArray("aabbcc"));
}

TEST(RelayDb, a_blob_range_reads_exactly_its_bytes_and_one_past_the_end_is_refused)
{
    QTemporaryDir dir;
    RelayDb db(dir.path());
    QByteArray data(3 * 1024 * 1024 + 17, Qt::Uninitialized);
    // The i / 4096 term shifts the pattern by one per 4096 bytes: byte 0 is 0 and byte 4096 is 1,
    // so a read from the neighbouring page shows.
    for (qsizetype i = 0; i < data.size(); ++i)
        data[i] = char((i * 131 + i / 4096) & 0xff);
    db.putBlob(QStringLiteral("b1.cap"), StoredBlob { QStringLiteral("acct"), QStringLiteral("image/jpeg"), data });

    const std::optional<BlobHead> head = db.blobHead(QStringLiteral("b1.cap"));
    ASSERT_TRUE(head.has_value());
    EXPECT_EQ(head->size, data.size());
    EXPECT_EQ(head->contentType, QStringLiteral("image/jpeg"));
    EXPECT_FALSE(db.blobHead(QStringLiteral("b2.cap")).has_value());

    // The third range starts one byte before 1 MiB and ends exactly at 3 MiB; the last asks for
    // nothing and must give an empty array.
    const struct {
        qint64 first;
        qint64 count;
    } ranges[] = { { 0, 1 }, { 0, data.size() }, { 1'048'575, 2'097'153 }, { data.size() - 1, 1 }, { 4096, 0 } };
    for (const auto& range : ranges) {
        SCOPED_TRACE(range.first);
        EXPECT_EQ(db.blobRange(head->rowId, range.first, range.count), data.mid(range.first, range.count));
    }
    // One byte is left at this offset and two are asked for: the call throws rather than return a
    // short result.
    EXPECT_THROW(db.blobRange(head->rowId, data.size() - 1, 2), RelayDbError);
}

} // namespace
} // namespace velkani::relay
