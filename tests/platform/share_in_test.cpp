/*
 * Checks how items shared into the app are read from the host's map, held in a queue and planned
 * for sending. A map becomes a SharedItem through fromMap, absorb brings the queue in line with
 * the host's latest list, and plan splits the held items by batch into an album, singles and one
 * caption. The item and ids helpers build inputs and reduce results to ids, so expectations can be
 * compared as plain string lists.
 */
#include "app/platform/share_in.h"
#include "tests/support/qt_printers.h"

#include <gtest/gtest.h>

#include <ostream>

using namespace Qt::StringLiterals;

namespace velkani {
namespace {

// With the defaults an item has no batch, no path and a generic mime type, which plan treats as a
// single of its own.
SharedItem item(const QString& id, const QString& batch = {}, std::optional<QString> path = std::nullopt,
    const QString& mime = u"application/octet-stream"_s, std::optional<QString> caption = std::nullopt)
{
    SharedItem shared;
    shared.id = id;
    shared.batch = batch;
    shared.path = std::move(path);
    shared.mime = mime;
    shared.caption = std::move(caption);
    return shared;
}

QStringList ids(const QList<SharedItem>& items)
{
    QStringList out;
    for (const auto& i : items)
        out.append(i.id);
    return out;
}

TEST(SharedItem, from_map_takes_text_forms_and_defaults)
{
    using channels::EncodableMap;
    // The id arrives as a number and is read as text, 7 becoming "7"; the fractional size 12.8 is
    // cut to 12, not rounded to 13.
    const SharedItem full
        = SharedItem::fromMap(EncodableMap { { u"id"_s, 7 }, { u"batch"_s, u"b"_s }, { u"path"_s, u"/x.png"_s },
            { u"mime"_s, u"image/png"_s }, { u"name"_s, u"x.png"_s }, { u"size"_s, 12.8 }, { u"caption"_s, u"hi"_s } });
    EXPECT_EQ(full.id, u"7"_s);
    EXPECT_EQ(full.size, 12);
    EXPECT_EQ(full.caption, u"hi"_s);
    // A size that is not a number falls back to 0 instead of failing, and the absent keys take
    // their defaults.
    const SharedItem empty = SharedItem::fromMap(EncodableMap { { u"size"_s, u"big"_s } });
    EXPECT_EQ(empty.id, QString());
    EXPECT_EQ(empty.mime, u"application/octet-stream"_s);
    EXPECT_EQ(empty.name, u"shared"_s);
    EXPECT_EQ(empty.size, 0);
    EXPECT_EQ(empty.path, std::nullopt);
    EXPECT_TRUE(ShareIn::pending().isEmpty()); // this host has no share-in side
}

TEST(ShareInQueue, absorb_follows_the_hosts_list_and_reports_changes)
{
    ShareInQueue queue;
    EXPECT_FALSE(queue.absorb({}));
    EXPECT_TRUE(queue.absorb({ item(u"a"_s), item(u""_s), item(u"b"_s), item(u"a"_s) }));
    EXPECT_EQ(ids(queue.items()), (QStringList { u"a"_s, u"b"_s })); // no empty id, no repeat
    EXPECT_FALSE(queue.absorb({ item(u"a"_s), item(u"b"_s) }));
    // The host now lists c before b and drops a. The queue loses a, leaves b where it was and
    // appends c, hence b, c and not the host's order.
    EXPECT_TRUE(queue.absorb({ item(u"c"_s), item(u"b"_s) }));
    EXPECT_EQ(ids(queue.items()), (QStringList { u"b"_s, u"c"_s })); // kept items keep their place
    queue.remove({ u"b"_s });
    EXPECT_EQ(ids(queue.items()), QStringList { u"c"_s });
    EXPECT_TRUE(queue.isNotEmpty());
    EXPECT_TRUE(queue.absorb({}));
    EXPECT_FALSE(queue.isNotEmpty());
}

TEST(ShareInQueue, plan_groups_batches_and_albums_only_two_or_more_media)
{
    ShareInQueue queue;
    // Batch B comes first because p1 precedes solo. Its image and video items with a path form the
    // album, while the pdf and the image without a path stay singles.
    queue.absorb({ item(u"p1"_s, u"B"_s, u"/1.jpg"_s, u"image/jpeg"_s, u"  first "_s), item(u"solo"_s),
        item(u"p2"_s, u"B"_s, u"/2.mp4"_s, u"video/mp4"_s, u"   "_s),
        item(u"doc"_s, u"B"_s, u"/d.pdf"_s, u"application/pdf"_s, u"second"_s),
        item(u"p3"_s, u"B"_s, u"/3.png"_s, u"image/png"_s), item(u"nopath"_s, u"B"_s, std::nullopt, u"image/png"_s) });
    const auto plans = queue.plan();
    ASSERT_EQ(plans.size(), 2);
    EXPECT_EQ(ids(plans[0].album), (QStringList { u"p1"_s, u"p2"_s, u"p3"_s }));
    EXPECT_EQ(ids(plans[0].singles), (QStringList { u"doc"_s, u"nopath"_s }));
    // Captions are trimmed, blank ones are dropped and the rest are joined by a newline in queue
    // order: "  first ", "   " and "second" give two lines.
    EXPECT_EQ(plans[0].caption, u"first\nsecond"_s);
    EXPECT_EQ(ids(plans[1].singles), QStringList { u"solo"_s });

    // Only one item here is media with a path, which is too few for an album, so it joins the
    // singles in its original place.
    const auto mixed
        = ShareInQueue::planFor({ item(u"pic"_s, u"M"_s, u"/p.jpg"_s, u"image/jpeg"_s), item(u"txt"_s, u"M"_s) });
    EXPECT_TRUE(mixed.album.isEmpty());
    EXPECT_EQ(ids(mixed.singles), (QStringList { u"pic"_s, u"txt"_s }));
    EXPECT_EQ(mixed.caption, QString());
    EXPECT_EQ(ShareInOutcome(), (ShareInOutcome { 0, 0, std::nullopt }));
}

} // namespace
} // namespace velkani
