// Reaction pack manifests: every check in its order with its exact reason,
// the values a good manifest reads as, and the loader of an installed pack.
#include "app/expressive/mm_errors.h"
#include "app/expressive/mm_pack.h"

#include "tests/support/await.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace velkani::test {
namespace {

// Builds the one template that passes as it stands, so a row that breaks a single field gets that
// field's reason. The parts depend on each other: n is 2 and the track holds two entries, and
// changing either alone brings a different failure. The 161.5 and -5 in the second entry keep a
// fractional centre and a negative rotation among the accepted values.
Json waveLoop()
{
    return Json { { "id", "wave" }, { "name", "Wave" }, { "kind", "loop" }, { "character", "bo" },
        { "file", "wave.webp" }, { "n", 2 }, { "fps", 12 }, { "w", 320 }, { "h", 240 },
        { "track", Json::array({ Json::array({ 160, 120, 40, 50, 0 }), Json::array({ 161.5, 121, 40, 50, -5 }) }) },
        { "tags", Json::array({ "wave", "hello" }) } };
}

// Returns a new value per call, so edits never leak from one row to the next. The template's
// character "bo" has to match the id in the character list. There is no "version" key, which
// leaves the default of 1 to be seen by the test that reads a good manifest.
Json goodManifest()
{
    return Json { { "v", 2 }, { "kind", "vuvaruzovu" }, { "id", "party" }, { "name", "Party" },
        { "characters", Json::array({ { { "id", "bo" }, { "name", "Bo" }, { "face", "bo_face.webp" } } }) },
        { "templates", Json::array({ waveLoop() }) } };
}

// Only the first value can be chosen; the rest are zero. With the default count the frame has the
// eleven values an expression needs, and a count of 10 gives a frame that is one short.
Json exprFrame(double first = 0, size_t count = 11)
{
    Json frame = Json::array();
    for (size_t i = 0; i < count; ++i)
        frame.push_back(i == 0 ? first : 0.0);
    return frame;
}

// Sends the manifest through real JSON text instead of handing over the built value, so number
// forms survive as a parser meets them: 2.0 is written "2.0" and stays a floating value, which the
// rows for whole-number fields rely on.
MmPack parsed(const Json& manifest)
{
    // Must stay a named local: the view passed to parse owns no bytes, so the text has to live
    // until parse returns.
    const std::string text = manifest.dump();
    return MmPack::parse(QByteArrayView(text.data(), qsizetype(text.size())), MmPack::folderLoader(QString()));
}

// The reason parsing gives, or "(parsed)".
QString reasonFor(const Json& manifest)
{
    // Only MmFormatError is turned into text. Another exception type leaves this function and
    // fails the calling test, so a row cannot pass on the wrong kind of error.
    try {
        parsed(manifest);
    } catch (const MmFormatError& e) {
        return e.reason();
    }
    return QStringLiteral("(parsed)");
}

using Edit = std::function<void(Json&)>;

// Wraps an edit of a template as an edit of the whole manifest, aimed at the first template. The
// inner function is captured by value because the returned Edit runs later, after the parameter is
// gone.
Edit onTemplate(std::function<void(Json&)> edit)
{
    return [edit](Json& m) { edit(m["templates"][0]); };
}

} // namespace

TEST(MmPackManifest, each_check_fails_in_its_order_with_its_reason)
{
    // One character over the limit. A name of 40 is accepted in the good-manifest test, which
    // fixes the boundary between the two.
    const std::string fortyOne(41, 'a');
    // The reason text is compared in full, so changing a word of a message in the parser breaks
    // its row. Most rows hold a single fault; the rows with two faults pin which check comes
    // first.
    const struct {
        const char* name;
        Edit edit;
        const char* reason;
    } rows[] = {
        { "not an object", [](Json& m) { m = Json::array({ 1 }); }, "manifest is not an object" },
        { "v the text 2", [](Json& m) { m["v"] = "2"; }, "manifest v2 (need 2)" },
        { "v absent", [](Json& m) { m.erase("v"); }, "manifest vnull (need 2)" },
        { "v 3 and kind wrong: v first",
            [](Json& m) {
                // Both fields are wrong here. Getting the version reason shows that the kind is
                // not looked at before the version has passed.
                m["v"] = 3;
                m["kind"] = "lang";
            },
            "manifest v3 (need 2)" },
        { "kind other", [](Json& m) { m["kind"] = "stickers"; }, "not a vuvaruzovu pack" },
        { "pack id upper case", [](Json& m) { m["id"] = "Party"; }, "bad pack id" },
        { "pack id of 41", [&](Json& m) { m["id"] = fortyOne; }, "bad pack id" },
        { "pack id with a final line feed", [](Json& m) { m["id"] = "party\n"; }, "bad pack id" },
        { "pack name of 41", [&](Json& m) { m["name"] = fortyOne; }, "bad pack name" },
        { "pack name absent", [](Json& m) { m.erase("name"); }, "bad pack name" },
        { "version 0", [](Json& m) { m["version"] = 0; }, "bad pack version" },
        { "version 1,000,001", [](Json& m) { m["version"] = 1000001; }, "bad pack version" },
        { "version 2.0", [](Json& m) { m["version"] = 2.0; }, "bad pack version" },
        { "version as text", [](Json& m) { m["version"] = "2"; }, "bad pack version" },
        { "characters empty", [](Json& m) { m["characters"] = Json::array(); }, "no characters" },
        { "characters not a list", [](Json& m) { m["characters"] = Json::object(); }, "no characters" },
        { "character not an object", [](Json& m) { m["characters"].push_back(5); }, "bad character" },
        { "character face a png", [](Json& m) { m["characters"][0]["face"] = "bo.png"; }, "bad character bo" },
        { "character without a name", [](Json& m) { m["characters"][0].erase("name"); }, "bad character bo" },
        { "character twice", [](Json& m) { m["characters"].push_back(m["characters"][0]); }, "duplicate character bo" },
        { "templates empty", [](Json& m) { m["templates"] = Json::array(); }, "no templates" },
        { "template not an object", [](Json& m) { m["templates"].push_back("x"); }, "bad template" },
        { "template id upper case", onTemplate([](Json& t) { t["id"] = "Wave"; }), "bad template id Wave" },
        { "template twice", [](Json& m) { m["templates"].push_back(waveLoop()); }, "duplicate template wave" },
        { "kind Loop", onTemplate([](Json& t) { t["kind"] = "Loop"; }), "wave: bad kind" },
        { "kind wrong and file wrong: kind first", onTemplate([](Json& t) {
             // A bad kind and a bad file together give the kind's reason, so moving the file check
             // ahead of the kind check would fail this row.
             t["kind"] = "gif";
             t["file"] = "wave.gif";
         }),
            "wave: bad kind" },
        { "unknown character", onTemplate([](Json& t) { t["character"] = "al"; }), "wave: unknown character al" },
        { "file a png", onTemplate([](Json& t) { t["file"] = "wave.png"; }), "wave: bad file" },
        { "n 0", onTemplate([](Json& t) { t["n"] = 0; }), "wave: bad frame count" },
        { "n 121", onTemplate([](Json& t) { t["n"] = 121; }), "wave: bad frame count" },
        { "n 2.0", onTemplate([](Json& t) { t["n"] = 2.0; }), "wave: bad frame count" },
        { "fps 31", onTemplate([](Json& t) { t["fps"] = 31; }), "wave: bad fps" },
        { "fps -1", onTemplate([](Json& t) { t["fps"] = -1; }), "wave: bad fps" },
        { "w 1,025", onTemplate([](Json& t) { t["w"] = 1025; }), "wave: bad size" },
        { "w 63.5", onTemplate([](Json& t) { t["w"] = 63.5; }), "wave: bad size" },
        { "h 63", onTemplate([](Json& t) { t["h"] = 63; }), "wave: bad size" },
        { "loop of one frame", onTemplate([](Json& t) { t["n"] = 1; }), "wave: a loop animates" },
        { "loop at 0 fps", onTemplate([](Json& t) { t["fps"] = 0; }), "wave: a loop animates" },
        { "sticker of two frames", onTemplate([](Json& t) { t["kind"] = "sticker"; }), "wave: a sticker is one frame" },
        { "bg not a colour", onTemplate([](Json& t) { t["bg"] = "red"; }), "wave: bad bg" },
        { "track of one entry", onTemplate([](Json& t) { t["track"].erase(1); }), "wave: track must have 2 entries" },
        { "track not a list", onTemplate([](Json& t) { t["track"] = 5; }), "wave: track must have 2 entries" },
        { "track entry not a list", onTemplate([](Json& t) { t["track"][1] = 7; }), "wave: bad track" },
        { "track entry of 4", onTemplate([](Json& t) {
             // The reason carries no "wave: " prefix, unlike the off-frame one further down; the
             // same holds for the radius row that follows.
             t["track"][1] = Json::array({ 1, 2, 3, 4 });
         }),
            "track entry needs 5 numbers" },
        { "track radius 0", onTemplate([](Json& t) {
             t["track"][1] = Json::array({ 10, 10, 0, 5, 0 });
         }),
            "track radii must be > 0" },
        { "track off frame", onTemplate([](Json& t) {
             // The centre x of 500 lies beyond the template's width of 320, while y and both radii
             // are valid, so only the frame check can refuse it.
             t["track"][1] = Json::array({ 500, 10, 5, 5, 0 });
         }),
            "wave: track off frame" },
        { "track above the frame", onTemplate([](Json& t) {
             // Half a unit above the top edge is enough to be refused. An entry at exactly 0, 0 is
             // accepted in the good-manifest test.
             t["track"][1] = Json::array({ 10, -0.5, 5, 5, 0 });
         }),
            "wave: track off frame" },
        { "expr of one frame", onTemplate([](Json& t) { t["expr"] = Json::array({ exprFrame() }); }),
            "wave: expr must have 2 entries" },
        { "expr value 1.6", onTemplate([](Json& t) {
             // The bad value sits in the second frame, so checking only the first would let it
             // through. The next row puts its bad value in the first frame.
             t["expr"] = Json::array({ exprFrame(), exprFrame(1.6) });
         }),
            "wave: bad expr frame" },
        { "expr value -1.2", onTemplate([](Json& t) {
             t["expr"] = Json::array({ exprFrame(-1.2), exprFrame() });
         }),
            "wave: bad expr frame" },
        { "expr frame of 10", onTemplate([](Json& t) {
             t["expr"] = Json::array({ exprFrame(), exprFrame(0, 10) });
         }),
            "wave: bad expr frame" },
        { "unknown mood with expr", onTemplate([](Json& t) {
             // The two expression frames are valid and there to make the mood strict: with
             // expressions an unknown mood is an error, without them it is dropped.
             t["expr"] = Json::array({ exprFrame(), exprFrame() });
             t["mood"] = "calm";
         }),
            "wave: unknown mood \"calm\"" },
        { "rim not a colour", onTemplate([](Json& t) { t["rim"] = "#12345"; }), "wave: bad rim" },
    };
    // The trace names the row in a failure message, as the comparison itself is the same line for
    // the whole table.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Json manifest = goodManifest();
        row.edit(manifest);
        EXPECT_EQ(reasonFor(manifest), QString::fromUtf8(row.reason));
    }
}

// Covers input that is refused with something other than MmFormatError, which reasonFor would not
// catch; hence the direct calls to parsed and parse.
TEST(MmPackManifest, failures_outside_the_reasons_keep_their_own_kind)
{
    Json manifest = goodManifest();
    // The last number of a track entry is its rotation. Text that looks like a number is not
    // converted.
    manifest["templates"][0]["track"][0][4] = "0";
    EXPECT_THROW(parsed(manifest), MmTypeError);
    // Overwrites the text from the step above, so the boolean is the only fault left. It is not
    // taken as 1.
    manifest["templates"][0]["track"][0][4] = true;
    EXPECT_THROW(parsed(manifest), MmTypeError);
    // The object is never closed, so the JSON library's own parse error comes out unchanged,
    // before a manifest check can apply.
    EXPECT_THROW(MmPack::parse("{\"v\":2,", MmPack::folderLoader(QString())), nlohmann::json::parse_error);
}

// Puts accepted values at the ends of their ranges and leaves optional fields out, then reads the
// results back. It is the counterpart of the refusal table: tightening a limit by one step shows
// up here.
TEST(MmPackManifest, a_good_manifest_reads_with_its_defaults_and_fallbacks)
{
    Json manifest = goodManifest();
    manifest["name"] = std::string(40, 'n');
    // Traces the tag cleaning: " Happy " is trimmed and lowered to "happy", the second "happy" is
    // a duplicate, the empty tag is dropped, the number 7 becomes "7", and the tag of 41
    // characters is dropped without failing the manifest. Two tags remain.
    manifest["templates"][0]["tags"] = Json::array({ " Happy ", "happy", "", 7, std::string(41, 't') });
    manifest["templates"][0]["name"] = "  Big wave ";
    manifest["templates"][0]["bg"] = "#A0b0C0";
    // Exactly on the frame's edge, and a sticker with no motion at all.
    manifest["templates"][0]["track"][1] = Json::array({ 320, 240, 1, 1, 0 });
    // Has neither name nor tags, so both fall back to the id with its underscore turned into a
    // space. The size uses the largest width, 1024, and the smallest height, 64, and 0 fps is
    // allowed because a sticker need not animate.
    manifest["templates"].push_back(Json { { "id", "slow_clap" }, { "kind", "sticker" }, { "character", "bo" },
        { "file", "slow_clap.webp" }, { "n", 1 }, { "fps", 0 }, { "w", 1024 }, { "h", 64 },
        { "track", Json::array({ Json::array({ 0, 0, 5, 5, 0 }) }) } });
    // The character is the number 7 and is matched as the text "7" against the character added
    // below, whose id is a number too.
    manifest["templates"].push_back(Json { { "id", "grin" }, { "kind", "sticker" }, { "character", 7 },
        { "file", "grin.webp" }, { "n", 1 }, { "fps", 30 }, { "w", 64 }, { "h", 64 },
        { "track", Json::array({ Json::array({ 1, 1, 5, 5, 0 }) }) }, { "mood", "calm" } });
    manifest["characters"].push_back(Json { { "id", 7 }, { "name", "Seven" }, { "face", "seven.webp" } });

    const MmPack pack = parsed(manifest);
    EXPECT_EQ(pack.version, 1);
    EXPECT_EQ(pack.name.size(), 40);
    ASSERT_EQ(pack.templates.size(), 3u);
    const MmTemplate& wave = pack.templates[0];
    EXPECT_EQ(wave.tags, QStringList({ QStringLiteral("happy"), QStringLiteral("7") }));
    EXPECT_EQ(wave.name, u"Big wave");
    EXPECT_EQ(wave.bg, u"#A0b0C0");
    EXPECT_EQ(wave.mood, MmFaceMood::happy); // "happy" among the tags
    // 1,000,000 / 12 is 83333.33, and the fraction is cut off.
    EXPECT_EQ(wave.frameDuration(), 83333);
    EXPECT_DOUBLE_EQ(wave.track[0].rot, 0);
    EXPECT_DOUBLE_EQ(wave.track[1].cx, 320);
    EXPECT_FALSE(wave.expr);
    EXPECT_FALSE(wave.exprDelta);

    const MmTemplate& clap = *pack.tmpl(QStringLiteral("slow_clap"));
    EXPECT_EQ(clap.tags, QStringList { QStringLiteral("slow clap") });
    EXPECT_EQ(clap.name, u"slow clap");
    EXPECT_EQ(clap.mood, MmFaceMood::attitude);
    // A rate of 0 gives a duration of 0; dividing by the rate needs this case kept apart.
    EXPECT_EQ(clap.frameDuration(), 0);

    // A mood that names no mood is dropped when there are no expressions.
    const MmTemplate& grin = *pack.tmpl(QStringLiteral("grin"));
    // The mood is left empty here, which is different from holding neutral.
    EXPECT_FALSE(grin.mood);
    EXPECT_EQ(grin.character, u"7");
    EXPECT_EQ(pack.character(QStringLiteral("7"))->name, u"Seven");
    EXPECT_EQ(grin.frameDuration(), 33333);
    EXPECT_EQ(pack.tmpl(QStringLiteral("nope")), nullptr);
}

TEST(MmPackManifest, expressions_give_the_mean_mood_and_each_frame_delta)
{
    Json manifest = goodManifest();
    // Together with the second frame this averages to (0.9 + 0.1) / 2 = 0.5 for m0 and (1.0 + 0) /
    // 2 = 0.5 for m4.
    Json scowl = exprFrame(0.9);
    scowl[4] = 1.0;
    manifest["templates"][0]["expr"] = Json::array({ scowl, exprFrame(0.1) });
    manifest["version"] = 1000000;
    const MmPack pack = parsed(manifest);
    const MmTemplate& wave = pack.templates[0];
    EXPECT_EQ(pack.version, 1000000);
    // m4 and m0 are both 0.5 on average: angry is tried first, and the
    // expressions decide over the words of "wave".
    EXPECT_EQ(wave.mood, MmFaceMood::angry);
    // Stops the test if the deltas are absent, since the next lines dereference them. A delta is
    // the frame's value less the mean: 0.9 - 0.5 = 0.4, 0.1 - 0.5 = -0.4, and 1.0 - 0.5 = 0.5 for
    // m4.
    ASSERT_TRUE(wave.exprDelta);
    EXPECT_DOUBLE_EQ((*wave.exprDelta)[0][0], 0.4);
    EXPECT_DOUBLE_EQ((*wave.exprDelta)[1][0], -0.4);
    EXPECT_DOUBLE_EQ((*wave.exprDelta)[0][4], 0.5);

    // The expressions still average to angry, so getting sad shows that a mood stated in the
    // manifest wins over them.
    manifest["templates"][0]["mood"] = "sad";
    EXPECT_EQ(parsed(manifest).templates[0].mood, MmFaceMood::sad);
}

TEST(MmPackManifest, an_installed_pack_loader_opens_only_pack_files_inside_its_folder)
{
    // The secret file is placed beside the pack folder and really exists, so "../secret.webp"
    // cannot fail merely because nothing is there.
    QTemporaryDir root;
    ASSERT_TRUE(QDir(root.path()).mkpath(QStringLiteral("party")));
    for (const QString& name : { QStringLiteral("party/wave.webp"), QStringLiteral("secret.webp") }) {
        // The content is the file's own relative path, so the bytes read back tell which file was
        // opened. Leaving the loop body closes the file and flushes it before the loader reads.
        QFile file(root.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(name.toUtf8());
    }
    const MmAssetLoader load = MmPack::folderLoader(root.filePath(QStringLiteral("party")));
    EXPECT_EQ(await(load(QStringLiteral("wave.webp"))), QByteArrayLiteral("party/wave.webp"));
    for (const QString& name : { QStringLiteral("../secret.webp"), QStringLiteral("/etc/passwd"),
             QStringLiteral("wave.png"), QStringLiteral("wave.webp\n"), QStringLiteral("missing.webp") }) {
        SCOPED_TRACE(name.toStdString());
        // The load call and the await are both inside the macro, so the error counts whether it is
        // thrown at once or when the task is awaited. A missing file gives the same error type as
        // a refused name.
        EXPECT_THROW(await(load(name)), MmAssetError);
    }
}

} // namespace velkani::test
