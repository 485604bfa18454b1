/*
 * Checks how drag and drop calls from the host are turned into hover and drop callbacks on zones,
 * and how a dropped path is read as a file. Most tests let two overlapping zones write into one
 * shared trail, so the order of the callbacks across zones can be compared as a list of short
 * strings. Calls go in through the fake host's channel once, to cover the wiring, and otherwise
 * straight into the bridge's handle(). The bridge remembers the hovered zone between calls, so the
 * steps within a test build on each other.
 */
#include "app/platform/drop_bridge.h"
#include "tests/platform/host_fixture.h"

#include <QFile>
#include <QRectF>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;

namespace velkani::test {
namespace {

const QString kDropChannel = u"velkani/drop"_s;

// A zone over a rectangle that records what it was told.
struct Zone {
    std::shared_ptr<DropZone> zone;

    // The name and box are copied into the callbacks, but the trail is held by reference and must
    // outlive the zone. Entries read "A+" for hover on, "A-" for hover off, and "A drop", the
    // paths and the folder count for a drop.
    Zone(const QString& name, QRectF box, std::vector<QString>& shared)
    {
        zone = std::make_shared<DropZone>(DropZone { [box](QPointF p) { return box.contains(p); },
            [name, &shared](bool over) { shared.push_back(name + (over ? u"+"_s : u"-"_s)); },
            [name, &shared](const QStringList& paths, int dirs) {
                shared.push_back(name + u" drop "_s + paths.join(u',') + u' ' + QString::number(dirs));
            } });
    }
};

// Pointer moves carry their point as a list of x and y, unlike a drop, which carries a map with
// named entries.
MethodCall at(const QString& method, double x, double y)
{
    return { method, EncodableList { x, y } };
}
MethodCall dropped(EncodableMap map)
{
    return { u"dropped"_s, std::move(map) };
}

// The trail is declared before the zones that write to it, so it is destroyed after them. Both
// boxes cover the square from 50 to 100, and zones are added by each test, since the order of
// adding decides who wins there.
class DropBridgeTest : public HostFixture {
protected:
    std::vector<QString> trail;
    DropBridge bridge { app, [] { return std::optional<double>(1.0); } };
    Zone a { u"A"_s, QRectF(0, 0, 100, 100), trail };
    Zone b { u"B"_s, QRectF(50, 50, 100, 100), trail };
};

TEST_F(DropBridgeTest, host_calls_reach_the_zone_added_last_under_the_pointer)
{
    bridge.add(a.zone);
    bridge.add(b.zone);
    // Through the channel, as the host sends them.
    EXPECT_TRUE(hostCall(kDropChannel, u"entered"_s, EncodableList { 10, 10 }).value.isNull());
    hostCall(kDropChannel, u"updated"_s, EncodableList { 60.0, 60.0 }); // overlap: B, added later
    hostCall(kDropChannel, u"updated"_s, EncodableList { 70, 70 }); // still B: nothing
    // The empty string and the number 5 are no usable paths and are skipped, leaving two. The
    // hover ends before the drop is delivered, which is why "B-" stands ahead of "B drop" in the
    // trail.
    const MethodResult answer = hostCall(kDropChannel, u"dropped"_s,
        EncodableMap { { u"paths"_s, EncodableList { u"/a.txt"_s, u""_s, 5, u"/b.png"_s } },
            { u"dirs"_s, EncodableList { u"/folder"_s } }, { u"x"_s, 70 }, { u"y"_s, 70 } });
    EXPECT_EQ(answer.value, EncodableValue(true));
    EXPECT_EQ(trail, (std::vector<QString> { u"A+"_s, u"A-"_s, u"B+"_s, u"B-"_s, u"B drop /a.txt,/b.png 1"_s }));
    EXPECT_TRUE(wasLogged(u"drop", u"files"));
    // The log entry holds the two counts and nothing else; the exact comparison would catch a path
    // finding its way into it.
    EXPECT_EQ(*logged().back().data, (Json { { "n", 2 }, { "dirs", 1 } }));
}

TEST_F(DropBridgeTest, drops_without_a_zone_or_anything_usable_answer_false)
{
    bridge.add(a.zone);
    bridge.handle(at(u"entered"_s, 10, 10));
    // Outside every zone: the hover is cleared all the same.
    EXPECT_EQ(bridge.handle(dropped({ { u"paths"_s, EncodableList { u"/a"_s } }, { u"x"_s, 500 }, { u"y"_s, 500 } })),
        EncodableValue(false));
    EXPECT_EQ(trail, (std::vector<QString> { u"A+"_s, u"A-"_s }));
    // Nothing usable: false and nothing logged.
    EXPECT_EQ(bridge.handle(dropped({ { u"paths"_s, EncodableList { u""_s } }, { u"x"_s, 1 }, { u"y"_s, 1 } })),
        EncodableValue(false));
    EXPECT_EQ(bridge.handle(dropped({ { u"x"_s, 1 }, { u"y"_s, 1 } })), EncodableValue(false));
    EXPECT_EQ(bridge.handle({ u"dropped"_s, EncodableList { 1, 1 } }), EncodableValue(false));
    EXPECT_FALSE(wasLogged(u"drop", u"files"));
    // Folders only still reach the zone.
    EXPECT_EQ(
        bridge.handle(dropped({ { u"dirs"_s, EncodableList { u"/d1"_s, u"/d2"_s } }, { u"x"_s, 1 }, { u"y"_s, 1 } })),
        EncodableValue(true));
    // Two spaces, because the joined paths between them are empty.
    EXPECT_EQ(trail.back(), u"A drop  2"_s);
}

TEST_F(DropBridgeTest, short_points_exit_and_removal_clear_the_hover)
{
    bridge.add(a.zone);
    bridge.add(b.zone);
    bridge.handle(at(u"entered"_s, 10, 10));
    // A point that cannot be read counts as leaving: A is told "-" here, and the next good point
    // brings a second "A+".
    bridge.handle({ u"updated"_s, EncodableList { 10 } }); // one entry: no point
    bridge.handle(at(u"updated"_s, 10, 10));
    bridge.handle({ u"exited"_s, {} });
    EXPECT_EQ(trail, (std::vector<QString> { u"A+"_s, u"A-"_s, u"A+"_s, u"A-"_s }));

    trail.clear();
    // Only B reaches this point, since its box ends at 150 and A's at 100.
    bridge.handle(at(u"entered"_s, 120, 120));
    bridge.remove(b.zone); // removed while hovered: not told
    // The bridge must have forgotten B by now. If it still held it as hovered, "B-" would appear
    // in the trail before "A+".
    bridge.handle(at(u"updated"_s, 10, 10));
    EXPECT_EQ(trail, (std::vector<QString> { u"B+"_s, u"A+"_s }));
    EXPECT_TRUE(bridge.handle({ u"unknown"_s, {} }).isNull());
}

TEST_F(DropBridgeTest, host_points_are_divided_by_the_device_pixel_ratio)
{
    std::vector<QPointF> tested;
    DropBridge scaled(app, [] { return std::optional<double>(2.0); });
    // The zone refuses every point, so it is never hovered and its two other callbacks can stay
    // empty.
    scaled.add(std::make_shared<DropZone>(DropZone { [&](QPointF p) {
                                                        tested.push_back(p);
                                                        return false;
                                                    },
        {}, {} }));
    scaled.handle(at(u"entered"_s, 200, 100));
    // Without a known ratio the point passes through as it is: (200, 100) stays, while the ratio
    // of 2 above makes it (100, 50).
    DropBridge unscaled(app, [] { return std::optional<double>(); });
    unscaled.add(std::make_shared<DropZone>(DropZone { [&](QPointF p) {
                                                          tested.push_back(p);
                                                          return false;
                                                      },
        {}, {} }));
    unscaled.handle(at(u"entered"_s, 200, 100));
    EXPECT_EQ(tested, (std::vector<QPointF> { QPointF(100, 50), QPointF(200, 100) }));
}

TEST(DroppedFile, name_is_the_last_segment_and_content_comes_from_disk)
{
    // Both kinds of slash separate segments on every system, even mixed in one path, and a path
    // without any is its own name.
    EXPECT_EQ(DroppedFile(u"C:\\Users\\x\\photo.jpg"_s).name(), u"photo.jpg"_s);
    EXPECT_EQ(DroppedFile(u"/home/x/notes.txt"_s).name(), u"notes.txt"_s);
    EXPECT_EQ(DroppedFile(u"C:\\mixed/dir\\final.pdf"_s).name(), u"final.pdf"_s);
    EXPECT_EQ(DroppedFile(u"bare"_s).name(), u"bare"_s);

    QTemporaryDir dir;
    const QString path = dir.filePath(u"f.bin"_s);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("hello");
    // Closing writes out what QFile still buffers; without it the length read below could be 0.
    file.close();
    EXPECT_EQ(DroppedFile(path).length(), 5);
    EXPECT_EQ(DroppedFile(path).readAsBytes(), QByteArray("hello"));
    // A missing file has length -1, which keeps it apart from an empty one.
    EXPECT_EQ(DroppedFile(dir.filePath(u"missing"_s)).length(), -1);
}

} // namespace
} // namespace velkani::test
