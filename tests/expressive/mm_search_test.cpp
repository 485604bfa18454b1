// Reaction references on the wire, the tray's search over loaded packs, and
// the rules that give a template its mood.
#include "app/expressive/mm_index.h"
#include "app/expressive/mm_ref.h"

#include <gtest/gtest.h>

#include <cmath>

namespace velkani::test {
namespace {

using namespace Qt::StringLiterals;

// Sets only what the search tests need. The name stays unset, so a hit can't come from it.
MmTemplate templateWith(const char* id, MmKind kind, QStringList tags)
{
    MmTemplate t;
    t.id = QString::fromLatin1(id);
    t.kind = kind;
    t.tags = std::move(tags);
    return t;
}

MmPack packOf(const char* id, std::vector<MmTemplate> templates)
{
    MmPack pack;
    pack.id = QString::fromLatin1(id);
    pack.templates = std::move(templates);
    return pack;
}

// Writes hits as "pack/template" in the order received, so one list comparison checks the matches,
// their ranking and their order across packs.
QStringList idsOf(const std::vector<MmIndexHit>& hits)
{
    QStringList ids;
    for (const MmIndexHit& hit : hits)
        ids.append(hit.pack->id + u'/' + hit.tmpl->id);
    return ids;
}

} // namespace

TEST(MmRefWire, references_read_only_three_well_formed_ids)
{
    // The third id is "self", the value that isSelf looks for.
    const MmRef ref { u"party"_s, u"wave_2"_s, u"self"_s };
    // Compared as exact text: no spaces, and keys in the order p, t, i. Reordering the keys would
    // fail here even though the decoded reference would be equal.
    EXPECT_EQ(ref.encode(), uR"({"p":"party","t":"wave_2","i":"self"})"_s);
    EXPECT_TRUE(ref.isSelf());
    EXPECT_EQ(MmRef::decode(ref.encode()), ref);

    const Json good = ref.toWire();
    // These rows are run through both ways in, as a JSON value and as encoded text, so the two
    // must refuse alike. The list row holds three valid ids and is still refused, because they
    // must be named keys of an object.
    const struct {
        const char* name;
        Json value;
    } refused[] = {
        { "capital in the template", Json { { "p", "party" }, { "t", "Wave" }, { "i", "self" } } },
        { "pack id of 41", Json { { "p", std::string(41, 'p') }, { "t", "wave" }, { "i", "self" } } },
        { "a number", Json { { "p", "party" }, { "t", "wave" }, { "i", 7 } } },
        { "empty face", Json { { "p", "party" }, { "t", "wave" }, { "i", "" } } },
        { "a final line feed", Json { { "p", "party\n" }, { "t", "wave" }, { "i", "self" } } },
        { "a path", Json { { "p", "../x" }, { "t", "wave" }, { "i", "self" } } },
        { "no template", Json { { "p", "party" }, { "i", "self" } } },
        { "a list", Json::array({ "party", "wave", "self" }) },
    };
    for (const auto& row : refused) {
        SCOPED_TRACE(row.name);
        EXPECT_FALSE(MmRef::fromWire(row.value));
        EXPECT_FALSE(MmRef::decode(QString::fromStdString(row.value.dump())));
    }
    EXPECT_EQ(MmRef::fromWire(good), ref);
    // Broken JSON text gives an empty result instead of letting a parse error out to the caller.
    EXPECT_FALSE(MmRef::decode(u"{\"p\":"_s));
    EXPECT_FALSE(MmRef::decode(u"not json"_s));
}

TEST(MmIndexSearch, tags_rank_first_then_later_then_prefix_with_ties_in_walking_order)
{
    // Template order within a pack and the order of packs both matter, since equal scores are
    // listed in this order. "hand" is the only sticker, which shows the filter by kind.
    const std::vector<MmPack> packs {
        packOf("one",
            { templateWith("hello", MmKind::loop, { u"hello"_s, u"wave"_s }),
                templateWith("hand", MmKind::sticker, { u"wave"_s }),
                templateWith("waves", MmKind::loop, { u"ocean waves"_s }),
                templateWith("wave_a", MmKind::loop, { u"wave"_s, u"hi"_s }) }),
        packOf("two",
            { templateWith("wave_b", MmKind::loop, { u"big wave"_s }),
                templateWith("nod", MmKind::loop, { u"nod"_s, u"yes"_s }) }),
    };
    const MmIndex index(packs);
    EXPECT_EQ(index.all().size(), 6u);
    // For "Wave!" the token is "wave": wave_a has it as first tag (3), wave_b holds it in the
    // first tag "big wave" (3), hello has it as second tag (2), and waves only has a word
    // beginning with it (1). A query without tokens lists the whole kind in walking order.
    const struct {
        const char* query;
        MmKind kind;
        QStringList expected;
    } rows[] = {
        // First tag equal or holding the word (3), a later tag (2), a word it begins (1).
        { "Wave!", MmKind::loop, { u"one/wave_a"_s, u"two/wave_b"_s, u"one/hello"_s, u"one/waves"_s } },
        { "wave", MmKind::sticker, { u"one/hand"_s } },
        { "", MmKind::loop, { u"one/hello"_s, u"one/waves"_s, u"one/wave_a"_s, u"two/wave_b"_s, u"two/nod"_s } },
        { " !! ", MmKind::sticker, { u"one/hand"_s } },
        // Every token must score: "hi" leaves only wave_a.
        { "wave hi", MmKind::loop, { u"one/wave_a"_s } },
        { "wave zebra", MmKind::loop, {} },
        // Names are never searched.
        { "nod yes", MmKind::loop, { u"two/nod"_s } },
        { "oce", MmKind::loop, { u"one/waves"_s } },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.query);
        EXPECT_EQ(idsOf(index.search(QString::fromUtf8(row.query), row.kind)), row.expected);
    }
}

TEST(MmIndexSearch, tokens_split_at_other_characters_and_drop_apostrophes)
{
    // The apostrophe vanishes without splitting, so "Don't" becomes one token, while the dash
    // separates "STOP" from "now".
    EXPECT_EQ(
        MmIndex::tokens(u"Don't STOP\u2014now, ok?"_s), (QStringList { u"dont"_s, u"stop"_s, u"now"_s, u"ok"_s }));
    // The accented letter acts as a separator and is lost, leaving "caf". Two lone apostrophes
    // leave nothing, so no empty token appears, and the underscore splits "x_y".
    EXPECT_EQ(MmIndex::tokens(u"caf\u00e9 '' x_y"_s), (QStringList { u"caf"_s, u"x"_s, u"y"_s }));
    EXPECT_TRUE(MmIndex::tokens(u" ... "_s).isEmpty());
}

TEST(MmExprRules, mean_expressions_and_words_give_moods_in_their_precedence)
{
    // Fills a vector of eleven zeros with the given index and value pairs, so a row shows only the
    // values that decide it.
    const auto mean = [](std::initializer_list<std::pair<size_t, double>> values) {
        MmExprVector m(11, 0.0);
        for (const auto& [i, v] : values)
            m[i] = v;
        return m;
    };
    // Angry is tried first, then sad, happy and attitude, with neutral left over. A larger value
    // does not help a later mood: m4 at 0.5 beats m0 at 0.9. The same m1 gives sad at 0.5 but
    // attitude at 0.25, and the last row sits just under the limits.
    const struct {
        const char* name;
        MmExprVector m;
        MmFaceMood mood;
    } means[] = {
        { "m4 0.5 over m0 0.9", mean({ { 4, 0.5 }, { 0, 0.9 } }), MmFaceMood::angry },
        { "m1 0.5", mean({ { 1, 0.5 }, { 0, 0.9 } }), MmFaceMood::sad },
        { "m5 0.5", mean({ { 5, 0.5 } }), MmFaceMood::sad },
        { "m0 0.5", mean({ { 0, 0.5 }, { 8, 0.3 } }), MmFaceMood::happy },
        { "m8 0.25", mean({ { 8, 0.25 } }), MmFaceMood::attitude },
        { "m1 0.25", mean({ { 1, 0.25 } }), MmFaceMood::attitude },
        { "all below", mean({ { 0, 0.49 }, { 4, 0.49 }, { 8, 0.24 } }), MmFaceMood::neutral },
    };
    for (const auto& row : means) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(MmExpr::moodOfMean(row.m), row.mood);
    }

    // Words are found inside longer ones and without regard to case. Tags count only when the id
    // settles nothing, as "blob" does; with no match there either, the mood is neutral.
    const struct {
        const char* id;
        QStringList tags;
        MmFaceMood mood;
    } words[] = {
        { "nomad_dance", {}, MmFaceMood::angry }, // "mad" inside "nomad"
        { "shake_no", {}, MmFaceMood::angry },
        { "big_smile", { u"cry"_s }, MmFaceMood::happy }, // the id decides first
        { "heart_tear", {}, MmFaceMood::sad }, // sad is tried before happy
        { "slow_clap", {}, MmFaceMood::attitude }, // before happy's "clap"
        { "blob", { u"Party"_s, u"Eye Roll"_s }, MmFaceMood::attitude },
        { "blob", { u"thumbs"_s }, MmFaceMood::happy },
        { "blob", { u"hello"_s }, MmFaceMood::neutral },
    };
    for (const auto& row : words) {
        SCOPED_TRACE(row.id);
        EXPECT_EQ(MmExpr::moodOfWords(QString::fromLatin1(row.id), row.tags), row.mood);
    }
}

TEST(MmExprRules, expression_vectors_hold_eleven_values_in_range)
{
    // Uses both ends of the range at once, 1.5 at index 3 and -1 elsewhere, so the accepted vector
    // also proves that the limits are inclusive.
    Json frame = Json::array();
    for (int i = 0; i < 11; ++i)
        frame.push_back(i == 3 ? 1.5 : -1);
    EXPECT_TRUE(MmExpr::parse(frame));
    const struct {
        const char* name;
        size_t at;
        Json value;
    } refused[] = {
        { "1.6", 0, 1.6 },
        { "-1.2", 10, -1.2 },
        { "text", 2, "0" },
        { "null", 4, nullptr },
    };
    for (const auto& row : refused) {
        SCOPED_TRACE(row.name);
        // Copies the valid frame so that one position is wrong per row; index 10 makes sure the
        // last value is checked too.
        Json bad = frame;
        bad[row.at] = row.value;
        EXPECT_FALSE(MmExpr::parse(bad));
    }
    Json ten = frame;
    ten.erase(10);
    EXPECT_FALSE(MmExpr::parse(ten));

    // No frames at all give eleven zeros, not an empty vector or a division by zero.
    EXPECT_EQ(MmExpr::mean({}), MmExprVector(11, 0.0));
    EXPECT_EQ(MmExpr::mean({ MmExprVector(11, 1.0), MmExprVector(11, 0.0) }), MmExprVector(11, 0.5));
    // The limit is one millionth, exclusive: 0.0000009 counts as neutral, while a magnitude of
    // exactly 0.000001 does not, even when negative.
    EXPECT_TRUE(MmExpr::isNeutral(MmExprVector(11, 0.0000009)));
    EXPECT_FALSE(MmExpr::isNeutral(MmExprVector(11, -0.000001)));
    // Comparisons with NaN are false, so a test written as "some value is too large" would call
    // this vector neutral. The check has to ask that the values are small.
    EXPECT_FALSE(MmExpr::isNeutral(MmExprVector(11, std::nan(""))));
}

} // namespace velkani::test
