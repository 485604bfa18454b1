// Albums: wire keys, parse limits, grouping into rows and tile layout.
#include "app/models/media_album.h"
#include "tests/models/model_test_support.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace velkani;

namespace {

// Builds small albums in memory and checks how MediaAlbum reads and writes their wire keys, groups
// messages into rows, lays out tiles and combines statuses. Album messages come from one helper
// and plain text from another, and the grouping tests compare only the ids of the resulting
// members, in order. The wire id is derived from the id with a "w-" prefix, so a row can be
// searched by either. No test shares state with another, so they can run in any order.
Message item(const char* id, const char* album, qint64 idx, qint64 n, MediaKind kind = MediaKind::image,
    std::optional<QString> sender = std::nullopt)
{
    Message m(QString::fromLatin1(id), false, QString(), 0);
    m.setMediaKind(kind);
    m.setAlbumId(QString::fromLatin1(album));
    m.setAlbumIdx(idx);
    m.setAlbumN(n);
    m.setSenderId(std::move(sender));
    m.setWireId(QStringLiteral("w-") + m.id());
    return m;
}

Message single(const char* id)
{
    return Message(QString::fromLatin1(id), false, QStringLiteral("hi"), 0);
}

using test::ids;

QStringList list(std::initializer_list<const char*> items)
{
    QStringList out;
    for (const char* s : items)
        out.append(QString::fromLatin1(s));
    return out;
}

} // namespace

// A valid id has 1 to 32 characters, the count runs from 2 to 30 and the index from 0 to count
// minus 1. A real number passes only when it is integral, so 30.0 is accepted and 2.5 refused.
TEST(MediaAlbum, parse_accepts_only_the_documented_limits)
{
    struct Row {
        const char* name;
        const char* json;
        // Says only whether a value comes back. What it contains is compared once, after the loop.
        bool ok;
    } rows[] = {
        { "valid", R"({"ab":"Zk3_q-Lm","ai":0,"an":2})", true },
        { "integral reals count", R"({"ab":"A","ai":1.0,"an":30.0})", true },
        { "fractional index", R"({"ab":"A","ai":1.5,"an":3})", false },
        { "fractional count", R"({"ab":"A","ai":0,"an":2.5})", false },
        { "32 character id", R"({"ab":"abcdefghijklmnopqrstuvwxyz012345","ai":0,"an":2})", true },
        { "33 character id", R"({"ab":"abcdefghijklmnopqrstuvwxyz0123456","ai":0,"an":2})", false },
        { "dot in id", R"({"ab":"a.b","ai":0,"an":2})", false },
        { "newline after id", R"({"ab":"ab\n","ai":0,"an":2})", false },
        { "empty id", R"({"ab":"","ai":0,"an":2})", false },
        { "numeric id", R"({"ab":12,"ai":0,"an":2})", false },
        { "count 31", R"({"ab":"A","ai":0,"an":31})", false },
        { "count 1", R"({"ab":"A","ai":0,"an":1})", false },
        { "index equals count", R"({"ab":"A","ai":3,"an":3})", false },
        { "negative index", R"({"ab":"A","ai":-1,"an":3})", false },
        { "index as text", R"({"ab":"A","ai":"0","an":3})", false },
        { "missing count", R"({"ab":"A","ai":0})", false },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(MediaAlbum::parse(Json::parse(row.json)).has_value(), row.ok);
    }
    // The table ignores the parsed values, so this shows that the real 1.0 turns into the integer
    // index 1.
    EXPECT_EQ(
        MediaAlbum::parse(Json::parse(R"({"ab":"A","ai":1.0,"an":3})")), (AlbumRef { QStringLiteral("A"), 1, 3 }));
}

TEST(MediaAlbum, wire_writes_keys_only_for_valid_album_messages)
{
    EXPECT_EQ(MediaAlbum::wire(item("a", "Alb", 1, 40)).dump(), R"({"ab":"Alb","ai":1,"an":40})")
        << "wire leaves the upper bound to parse";
    // Index 2 is one past the end of an album of 2, whose indexes are 0 and 1, so no key is
    // written at all.
    EXPECT_EQ(MediaAlbum::wire(item("a", "Alb", 2, 2)).dump(), "{}");
    EXPECT_EQ(MediaAlbum::wire(single("s")).dump(), "{}");
}

TEST(MediaAlbum, new_ids_are_sixteen_url_safe_characters_and_parse_back)
{
    const QString a = MediaAlbum::newId();
    // \A and \z tie the match to the whole text. A closing $ would also accept an id followed by a
    // newline.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("\\A[A-Za-z0-9_-]{16}\\z")).match(a).hasMatch()) << a.toStdString();
    EXPECT_NE(a, MediaAlbum::newId());
    // Index 0 and the smallest count are valid, so only the generated id could make parse refuse
    // this object.
    Json j = Json::object();
    j["ab"] = a;
    j["ai"] = 0;
    j["an"] = 2;
    EXPECT_TRUE(MediaAlbum::parse(j));
}

TEST(MediaAlbum, album_row_stands_where_its_earliest_member_stands)
{
    // A1 comes first in the list and A0 last. The album takes the place of A1, ahead of x, but its
    // row is represented by A0, which has the lowest index.
    const auto rows = MediaAlbum::rows({ item("A1", "A", 1, 2), single("x"), item("A0", "A", 0, 2) });
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].message.id(), QStringLiteral("A0"));
    ASSERT_TRUE(rows[0].members);
    EXPECT_EQ(ids(*rows[0].members), list({ "A0", "A1" }));
    EXPECT_EQ(rows[0].albumSize, 2);
    // Without a sender id, a message from the other side is keyed with "~peer" before the album
    // id.
    EXPECT_EQ(rows[0].albumKey, QStringLiteral("~peer|A"));
    EXPECT_EQ(rows[1].message.id(), QStringLiteral("x"));
    EXPECT_FALSE(rows[1].members);
    EXPECT_EQ(rows[1].albumSize, 0);
    EXPECT_TRUE(rows[0].contains(QStringLiteral("w-A1")));
    EXPECT_TRUE(rows[0].contains(QStringLiteral("A0")));
    EXPECT_FALSE(rows[0].contains(QStringLiteral("x")));
    EXPECT_TRUE(rows[1].contains(QStringLiteral("x")));
}

TEST(MediaAlbum, same_album_id_from_two_senders_never_merges)
{
    // The two albums are interleaved and share the id S, so only the sender part of the key keeps
    // q0 out of the row of p0 and p1. An image and a video may share an album.
    const auto rows = MediaAlbum::rows({ item("p0", "S", 0, 2, MediaKind::image, QStringLiteral("acc_p")),
        item("q0", "S", 0, 2, MediaKind::image, QStringLiteral("acc_q")),
        item("p1", "S", 1, 2, MediaKind::video, QStringLiteral("acc_p")) });
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(ids(*rows[0].members), list({ "p0", "p1" }));
    EXPECT_EQ(ids(*rows[1].members), list({ "q0" }));
    EXPECT_EQ(rows[1].albumKey, QStringLiteral("acc_q|S"));

    // An own message without a sender id gets "~me", so it cannot fall into the same group as an
    // incoming one keyed "~peer".
    Message mine(QStringLiteral("m0"), true, QString(), 0);
    mine.setMediaKind(MediaKind::image);
    mine.setAlbumId(QStringLiteral("S"));
    mine.setAlbumIdx(0);
    mine.setAlbumN(2);
    EXPECT_EQ(MediaAlbum::groupKey(mine), QStringLiteral("~me|S"));
}

TEST(MediaAlbum, members_that_do_not_render_drop_out_of_the_album)
{
    Message deleted = item("A1", "A", 1, 3);
    deleted.setDeleted(true);
    Message system = item("A2", "A", 2, 3);
    system.setSystem(true);
    // All four carry album id A, but the deleted one, the system one and the file do not group.
    // Each keeps a row of its own without members, so four messages still give four rows.
    const QList<Message> all { item("A0", "A", 0, 3), deleted, system, item("F", "A", 0, 3, MediaKind::file) };
    const auto rows = MediaAlbum::rows(all);
    ASSERT_EQ(rows.size(), 4);
    EXPECT_EQ(ids(*rows[0].members), list({ "A0" }));
    // The size is the declared count, not the number of members left, which is 1 here.
    EXPECT_EQ(rows[0].albumSize, 3);
    EXPECT_FALSE(rows[1].members);
    EXPECT_FALSE(rows[2].members);
    EXPECT_FALSE(rows[3].members);

    // A message that does not group is returned alone, even though its album id matches others in
    // the list.
    EXPECT_EQ(ids(MediaAlbum::membersOf(all, deleted)), list({ "A1" }));
    EXPECT_EQ(ids(MediaAlbum::membersOf(all, all[0])), list({ "A0" }));
    const Message stranger = item("Z0", "Z", 0, 2);
    EXPECT_EQ(ids(MediaAlbum::membersOf(all, stranger)), list({ "Z0" })) << "not in the list: alone";
}

TEST(MediaAlbum, members_sort_by_index_and_the_declared_size_is_the_largest_count)
{
    // The list order is c, a, b while the indexes are 2, 0, 1. One member declares 3 and two
    // declare 4, so the size becomes 4.
    const QList<Message> all { item("c", "A", 2, 4), item("a", "A", 0, 3), item("b", "A", 1, 4), single("x") };
    EXPECT_EQ(ids(MediaAlbum::membersOf(all, all[1])), list({ "a", "b", "c" }));
    const auto rows = MediaAlbum::rows(all);
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].message.id(), QStringLiteral("a"));
    EXPECT_EQ(rows[0].albumSize, 4);

    const auto plain = MediaAlbum::rows({ single("x"), single("y") });
    ASSERT_EQ(plain.size(), 2);
    EXPECT_FALSE(plain[0].albumKey);
}

TEST(MediaAlbum, tiles_split_the_square_with_a_gap_of_two)
{
    using R = QRectF;
    // Takes the corners left, top, right, bottom, because the four-number QRectF constructor
    // expects a width and a height instead.
    const auto rect = [](double l, double t, double r, double b) { return R(QPointF(l, t), QPointF(r, b)); };
    EXPECT_EQ(MediaAlbum::tileRects(0, 100), (QList<R> { rect(0, 0, 100, 100) }));
    EXPECT_EQ(MediaAlbum::tileRects(1, 100), (QList<R> { rect(0, 0, 100, 100) }));
    // Taking the gap of 2 from 100 leaves 98, so each tile is 49 wide and the second starts at 51.
    EXPECT_EQ(MediaAlbum::tileRects(2, 100), (QList<R> { rect(0, 0, 49, 100), rect(51, 0, 100, 100) }));
    // With three, the first two are stacked on the left and the third takes the full height on the
    // right.
    EXPECT_EQ(
        MediaAlbum::tileRects(3, 100), (QList<R> { rect(0, 0, 49, 49), rect(0, 51, 49, 100), rect(51, 0, 100, 100) }));
    const QList<R> four { rect(0, 0, 49, 49), rect(51, 0, 100, 49), rect(0, 51, 49, 100), rect(51, 51, 100, 100) };
    EXPECT_EQ(MediaAlbum::tileRects(4, 100), four);
    // More than four members still give four tiles.
    EXPECT_EQ(MediaAlbum::tileRects(30, 100), four);
    // Halves are not rounded: (101 - 2) / 2 is 49.5, so the second tile starts at 51.5.
    EXPECT_EQ(MediaAlbum::tileRects(2, 101)[1], rect(51.5, 0, 101, 101));
}

TEST(MediaAlbum, combined_status_is_the_lowest)
{
    Message a = single("a"), b = single("b"), c = single("c");
    a.setStatus(MessageStatus::sent);
    b.setStatus(MessageStatus::read);
    c.setStatus(MessageStatus::delivered);
    EXPECT_EQ(MediaAlbum::combinedStatus({ a, b, c }), MessageStatus::sent);
    EXPECT_EQ(MediaAlbum::combinedStatus({ b, c }), MessageStatus::delivered);
    // With no messages nothing lowers the result, so it stays at the highest status.
    EXPECT_EQ(MediaAlbum::combinedStatus({}), MessageStatus::read);
}
