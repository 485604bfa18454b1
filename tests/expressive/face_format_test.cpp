// Face cards and face sets byte for byte: the encoders against an
// independent Python build of the layout (face_bytes.py), and the readers
// against hand-made inputs that must read, or read as nothing.
#include "app/expressive/face_set.h"

#include "tests/expressive/face_fixtures.h"
#include "tests/support/python_oracle.h"

#include <gtest/gtest.h>

#include <string>

namespace velkani::test {
namespace {

// Length prefix for the hand-made inputs. It calls the production helper, so it cannot by itself
// show that the encoder's prefix is right; the comparison with the Python build does that.
QByteArray u32(quint32 n)
{
    return FaceCard::_u32(n);
}

// An empty argument still yields a prefix, with length zero. A card without a mask is written this
// way, so the mask's length is present even when no mask bytes follow.
QByteArray block(const QByteArray& bytes)
{
    return u32(quint32(bytes.size())) + bytes;
}

// A card from its parts as written, so that any header text can be tried.
QByteArray rawCard(const std::string& header, const QByteArray& photo, const QByteArray& mask = {})
{
    // The magic takes seven bytes, then header, photo and mask follow, each behind its own length.
    // Nothing is parsed or checked here, so headers with a wrong version, a wrong type or broken
    // JSON reach the reader exactly as typed.
    return QByteArrayLiteral("VLKFC2\n") + block(QByteArray::fromStdString(header)) + block(photo) + block(mask);
}

// The header's mood list and the card blocks are given separately, so a test can make them
// disagree, for example two moods with a single card.
QByteArray rawSet(const std::string& header, const std::vector<QByteArray>& cards)
{
    QByteArray out = QByteArrayLiteral("VLKFS1\n") + block(QByteArray::fromStdString(header));
    for (const QByteArray& card : cards)
        out += block(card);
    return out;
}

// JSON text of a rig's flat number list. Values run from 0.5 to 89.5 and then start again, so they
// stay inside a 320 photo. With textEntry the fourth value becomes a string while the count stays
// the same, which leaves the entry's type as the only reason to refuse it; count must then be at
// least four.
std::string rigText(size_t count, bool textEntry = false)
{
    Json list = Json::array();
    for (size_t i = 0; i < count; ++i)
        list.push_back(double(i % 90) + 0.5);
    if (textEntry)
        list[3] = "x";
    return list.dump();
}

// The Python build of one card and of a set holding it under `moods`.
Json pythonBuild(const FaceCard& card, const Json& moods, const char* style)
{
    // A card without a rig sends JSON null, as does one without a mask below, so the script can
    // tell "absent" from "empty".
    Json rig = nullptr;
    if (card.rig())
        rig = card.rig()->toList();
    // Photo and mask travel as hex because JSON text cannot carry raw bytes; hexOf reverses this
    // for the script's answers.
    const Json job { { "photo", card.photo().toHex().toStdString() }, { "edge", card.edge() },
        { "mask", card.mask() ? Json(card.mask()->toHex().toStdString()) : Json() }, { "rig", rig }, { "moods", moods },
        { "style", style } };
    const OracleRun run = runPythonOracle(QStringLiteral("tests/expressive/face_bytes.py"), job);
    // An ASSERT would not compile in a function that returns a value. After a failed run the
    // output is still returned, and hexOf copes with output that is not an object.
    EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
    return run.output;
}

// Gives an empty array when the script wrote no object or the key is missing, so the caller's byte
// comparison fails with a readable message instead of an exception.
QByteArray hexOf(const Json& output, const char* key)
{
    return QByteArray::fromHex(QByteArray::fromStdString(output.is_object() ? output.value(key, "") : ""));
}

} // namespace

TEST(FaceFormat, still_card_and_its_photo_set_are_the_bytes_python_writes)
{
    // No mask and no rig, so the script receives null for both. The set is built without a style,
    // and its expected style is "photo".
    const FaceCard card(320, faceJpeg(320));
    FaceSet set;
    set.put(MmFaceMood::neutral, card);
    const Json python = pythonBuild(card, Json::array({ "neutral" }), "photo");
    EXPECT_EQ(card.encode(), hexOf(python, "card"));
    EXPECT_EQ(set.encode(), hexOf(python, "set"));
    // Pins the header's exact text: key order and the absence of spaces are part of the bytes, so
    // a JSON writer that sorts keys or indents would break this.
    EXPECT_TRUE(set.encode().contains(R"({"v":1,"style":"photo","moods":["neutral"]})"));

    // Comparing the optional itself with the value makes a failed decode an ordinary test failure,
    // with no dereference of an empty result.
    EXPECT_EQ(FaceCard::decode(card.encode()), card);
    EXPECT_EQ(FaceSet::decode(set.encode()), set);
}

TEST(FaceFormat, living_card_round_trips_with_its_frame_points_rebuilt_from_the_edge)
{
    // An edge other than the usual 320 shows that the frame points below follow the card's own
    // edge.
    const FaceCard card(200, faceJpeg(200), maskBytes(), rigOf(200));
    const QByteArray bytes = card.encode();
    // Only the "card" entry of the Python output is compared, so the moods and the style passed
    // here do not affect this check.
    EXPECT_EQ(bytes, hexOf(pythonBuild(card, Json::array({ "neutral" }), "toon"), "card"));

    const std::optional<FaceCard> read = FaceCard::decode(bytes);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->edge(), 200);
    EXPECT_EQ(read->photo(), card.photo());
    EXPECT_EQ(read->mask(), card.mask());
    ASSERT_TRUE(read->rig());
    const std::vector<QPointF>& points = read->rig()->points();
    // 87 stored landmarks and 8 frame points. The size must be asserted before the slice from
    // index 87 below is taken.
    ASSERT_EQ(points.size(), 95u);
    EXPECT_EQ(points, card.rig()->points());
    // Corners and side middles, clockwise from the top left. With edge 200 the middles lie at 100.
    const std::vector<QPointF> frame { { 0, 0 }, { 100, 0 }, { 200, 0 }, { 200, 100 }, { 200, 200 }, { 100, 200 },
        { 0, 200 }, { 0, 100 } };
    EXPECT_EQ(std::vector<QPointF>(points.begin() + 87, points.end()), frame);
    EXPECT_TRUE(read->living());
}

TEST(FaceFormat, card_reading_accepts_the_layout_and_nothing_else)
{
    // The photo stays 64 pixels wide while the headers claim up to 1024, and those cards are still
    // expected to read. Decoding a card therefore does not compare the edge with the real picture;
    // building the texture does.
    const QByteArray jpeg = faceJpeg(64);
    // A bare JPEG reads as a legacy card of edge 256 from three bytes on, whatever the third byte
    // is. The shortest framed input is 19 bytes, 7 of magic and three lengths of 4, so the 18-byte
    // row is one short. Flags left out of a row mean that the card must have no mask or no rig.
    const struct {
        const char* name;
        QByteArray bytes;
        std::optional<int> edge; // none: reads as nothing
        bool mask = false;
        bool rig = false;
    } rows[] = {
        { "three bytes of JPEG start: legacy", QByteArray("\xFF\xD8\x00", 3), 256 },
        { "two bytes of JPEG start", QByteArray("\xFF\xD8", 2), std::nullopt },
        { "20-byte JPEG without the magic: legacy", QByteArray("\xFF\xD8", 2) + QByteArray(18, 'j'), 256 },
        { "18 bytes beginning with the magic", QByteArrayLiteral("VLKFC2\n") + QByteArray(11, '\0'), std::nullopt },
        { "edge 64", rawCard(R"({"v":2,"edge":64})", jpeg), 64 },
        { "edge 1024", rawCard(R"({"v":2,"edge":1024})", jpeg), 1024 },
        { "edge 63", rawCard(R"({"v":2,"edge":63})", jpeg), std::nullopt },
        { "edge 1025", rawCard(R"({"v":2,"edge":1025})", jpeg), std::nullopt },
        { "edge 320.0", rawCard(R"({"v":2,"edge":320.0})", jpeg), std::nullopt },
        { "edge as text", rawCard(R"({"v":2,"edge":"320"})", jpeg), std::nullopt },
        { "version 1", rawCard(R"({"v":1,"edge":320})", jpeg), std::nullopt },
        { "header not an object", rawCard(R"([2,320])", jpeg), std::nullopt },
        { "header not JSON", rawCard(R"({"v":2,)", jpeg), std::nullopt },
        { "one byte after the mask", rawCard(R"({"v":2,"edge":320})", jpeg) + 'x', std::nullopt },
        { "no room for the mask length", rawCard(R"({"v":2,"edge":320})", jpeg).chopped(4), std::nullopt },
        { "photo not a JPEG", rawCard(R"({"v":2,"edge":320})", QByteArrayLiteral("\x89PNG....")), std::nullopt },
        { "mask length 0: no mask", rawCard(R"({"v":2,"edge":320})", jpeg), 320 },
        { "mask whose first byte is not 0x89", rawCard(R"({"v":2,"edge":320})", jpeg, maskBytes('X')), 320, true },
        { "mask without PNG", rawCard(R"({"v":2,"edge":320})", jpeg, QByteArray(8, 'm')), std::nullopt },
        { "mask of 7 bytes", rawCard(R"({"v":2,"edge":320})", jpeg, maskBytes().first(7)), std::nullopt },
        { "rig of 174", rawCard(R"({"v":2,"edge":320,"rig":)" + rigText(174) + "}", jpeg), 320, false, true },
        { "rig of 172", rawCard(R"({"v":2,"edge":320,"rig":)" + rigText(172) + "}", jpeg), std::nullopt },
        { "rig of 176", rawCard(R"({"v":2,"edge":320,"rig":)" + rigText(176) + "}", jpeg), std::nullopt },
        { "rig with a text entry", rawCard(R"({"v":2,"edge":320,"rig":)" + rigText(174, true) + "}", jpeg),
            std::nullopt },
        { "rig null: no rig", rawCard(R"({"v":2,"edge":320,"rig":null})", jpeg), 320 },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::optional<FaceCard> card = FaceCard::decode(row.bytes);
        // Must be an ASSERT: the checks below dereference both optionals.
        ASSERT_EQ(card.has_value(), row.edge.has_value());
        if (!card)
            continue;
        EXPECT_EQ(card->edge(), *row.edge);
        EXPECT_EQ(card->mask().has_value(), row.mask);
        EXPECT_EQ(card->rig().has_value(), row.rig);
        // In this table edge 256 occurs only in the legacy rows. There the whole input is the
        // photo, unchanged.
        if (*row.edge == 256) {
            EXPECT_EQ(card->photo(), row.bytes);
        }
    }
}

TEST(FaceFormat, set_reading_accepts_the_layout_and_nothing_else)
{
    // Three kinds of block: a framed still card, a framed card with mask and rig, and a bare JPEG,
    // which is accepted inside a set as well.
    const QByteArray still = FaceCard(128, faceJpeg(128)).encode();
    const QByteArray living = FaceCard(128, faceJpeg(128), maskBytes(), rigOf(128)).encode();
    const QByteArray bareJpeg = faceJpeg(64);
    // A readable set has one to five different known moods with neutral among them, one block for
    // each mood, and cards that are either all living or all still. A lone card also reads, as a
    // neutral set of style "photo", which is the default expected here.
    const struct {
        const char* name;
        QByteArray bytes;
        std::vector<MmFaceMood> moods; // empty: reads as nothing
        const char* style = "photo";
    } rows[] = {
        { "still neutral and happy", rawSet(R"({"v":1,"style":"toon","moods":["neutral","happy"]})", { still, still }),
            { MmFaceMood::neutral, MmFaceMood::happy }, "toon" },
        { "happy before neutral keeps the order read",
            rawSet(R"({"v":1,"style":"photo","moods":["happy","neutral"]})", { still, still }),
            { MmFaceMood::happy, MmFaceMood::neutral } },
        { "a bare JPEG block", rawSet(R"({"v":1,"style":"photo","moods":["neutral"]})", { bareJpeg }),
            { MmFaceMood::neutral } },
        { "living faces only", rawSet(R"({"v":1,"style":"toon","moods":["neutral","sad"]})", { living, living }),
            { MmFaceMood::neutral, MmFaceMood::sad }, "toon" },
        { "a card, not a set", still, { MmFaceMood::neutral } },
        { "no moods", rawSet(R"({"v":1,"style":"photo","moods":[]})", {}), {} },
        { "six moods",
            rawSet(R"({"v":1,"style":"photo","moods":["neutral","happy","sad","angry","attitude","happy"]})",
                { still, still, still, still, still, still }),
            {} },
        { "a repeated mood", rawSet(R"({"v":1,"style":"photo","moods":["neutral","neutral"]})", { still, still }), {} },
        { "an unknown mood", rawSet(R"({"v":1,"style":"photo","moods":["neutral","calm"]})", { still, still }), {} },
        { "a mood that is no text", rawSet(R"({"v":1,"style":"photo","moods":["neutral",1]})", { still, still }), {} },
        { "no neutral", rawSet(R"({"v":1,"style":"photo","moods":["happy"]})", { still }), {} },
        { "style Photo", rawSet(R"({"v":1,"style":"Photo","moods":["neutral"]})", { still }), {} },
        { "version 2", rawSet(R"({"v":2,"style":"photo","moods":["neutral"]})", { still }), {} },
        { "living neutral beside a still happy card",
            rawSet(R"({"v":1,"style":"toon","moods":["neutral","happy"]})", { living, still }), {} },
        { "a block that is no card",
            rawSet(R"({"v":1,"style":"photo","moods":["neutral"]})", { QByteArrayLiteral("not a card") }), {} },
        { "a block missing", rawSet(R"({"v":1,"style":"photo","moods":["neutral","happy"]})", { still }), {} },
        { "one byte after the last block", rawSet(R"({"v":1,"style":"photo","moods":["neutral"]})", { still }) + 'x',
            {} },
        { "14 bytes beginning with the set magic", QByteArrayLiteral("VLKFS1\n") + QByteArray(7, '\0'), {} },
        { "empty", QByteArray(), {} },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::optional<FaceSet> set = FaceSet::decode(row.bytes);
        ASSERT_EQ(set.has_value(), !row.moods.empty());
        if (!set)
            continue;
        // Collected in stored order, because reading keeps the header's order even when neutral is
        // not first. Only writing moves neutral to the front.
        std::vector<MmFaceMood> moods;
        for (const auto& entry : set->cards())
            moods.push_back(entry.first);
        EXPECT_EQ(moods, row.moods);
        EXPECT_EQ(set->style(), QString::fromLatin1(row.style));
    }
}

TEST(FaceFormat, a_set_writes_neutral_first_and_refuses_to_write_without_it)
{
    // Happy goes in first on purpose, so that neutral leading in the output can only come from
    // encode.
    FaceSet set(QStringLiteral("toon"));
    set.put(MmFaceMood::happy, FaceCard(64, faceJpeg(64)));
    EXPECT_THROW(set.encode(), std::invalid_argument);
    // The refused encode leaves the set usable. The edges differ, 64 and 96, so a swap of the two
    // cards would show.
    set.put(MmFaceMood::neutral, FaceCard(96, faceJpeg(96)));
    const QByteArray bytes = set.encode();
    EXPECT_TRUE(bytes.contains(R"({"v":1,"style":"toon","moods":["neutral","happy"]})"));
    const std::optional<FaceSet> read = FaceSet::decode(bytes);
    ASSERT_TRUE(read);
    ASSERT_EQ(read->cards().size(), 2u);
    EXPECT_EQ(read->cards()[0].first, MmFaceMood::neutral);
    EXPECT_EQ(read->cards()[0].second.edge(), 96);
    EXPECT_EQ(*read->card(MmFaceMood::happy), *set.card(MmFaceMood::happy));
}

TEST(FaceFormat, rig_geometry_follows_its_landmarks)
{
    // Every point starts at (50, 50), inside the bounds expected below, so only the points moved
    // here decide the results.
    std::vector<QPointF> points(95, QPointF(50, 50));
    // x runs from 40 to 45, so the mean is 42.5, the expected eyeR. The other eye runs from 80 to
    // 85 and gives 82.5; the centres are then 40 apart across and 4 down.
    for (int i = 36; i <= 41; ++i)
        points[size_t(i)] = QPointF(40 + (i - 36), 30);
    for (int i = 42; i <= 47; ++i)
        points[size_t(i)] = QPointF(80 + (i - 42), 34);
    // These four points are the ends of the jaw and of the forehead arc, and they alone set the
    // bounds: left 5 from point 0, right 95 and bottom 62 from point 16, top 10 from point 86.
    points[0] = QPointF(5, 60);
    points[16] = QPointF(95, 62);
    points[86] = QPointF(90, 10);
    points[68] = QPointF(8, 12);
    const FaceRig rig(points);
    EXPECT_EQ(rig.eyeR(), QPointF(42.5, 30));
    EXPECT_EQ(rig.eyeL(), QPointF(82.5, 34));
    EXPECT_DOUBLE_EQ(rig.eyeDistance(), std::hypot(40.0, 4.0));
    const std::vector<QPointF> oval = rig.oval();
    // 17 jaw points and 19 forehead points. The forehead is walked backwards, from 86 to 68, so
    // the outline runs on from the jaw's end at 16 and closes beside point 0.
    ASSERT_EQ(oval.size(), 36u);
    EXPECT_EQ(oval[16], points[16]);
    EXPECT_EQ(oval[17], points[86]);
    EXPECT_EQ(oval[35], points[68]);
    EXPECT_EQ(rig.ovalBounds(), QRectF(QPointF(5, 10), QPointF(95, 62)));

    // Eyes on one spot are never closer than one pixel.
    EXPECT_DOUBLE_EQ(FaceRig(std::vector<QPointF>(95, QPointF(3, 3))).eyeDistance(), 1.0);
    // One point fewer than the 87 landmarks and 8 frame points is refused in the constructor.
    EXPECT_THROW(FaceRig(std::vector<QPointF>(94)), FaceRigError);
}

} // namespace velkani::test
