// The data-card preferences: which stored colours count, one load per
// process, a local change that a late load must not undo, and the wipe.

#include "app/state/card_prefs.h"
#include "tests/state/load_fixture.h"

using namespace Qt::StringLiterals;

namespace velkani {
namespace {

class CardPrefsTest : public test::LoadTest {
protected:
    ~CardPrefsTest() override { CardPrefs::instance().forgetForWipe(); }
};

TEST_F(CardPrefsTest, only_palette_indexes_and_marked_rgb_colours_are_taken)
{
    struct Row {
        qint64 colour;
        bool taken;
    };
    const Row rows[] = { { 0, true }, { 23, true }, { 24, false }, { -1, false }, { 16777215, false },
        { 16777216, true }, { 33554431, true }, { 33554432, false } };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.colour);
        const QString text = uR"({"c":{"voice":)"_s + QString::number(row.colour) + u"}}"_s;
        EXPECT_EQ(CardPrefs::decode(text).colours.contains(DataCardKind::voice), row.taken);
    }
    const auto mixed = CardPrefs::decode(uR"({"c":{"links":5,"odd":3,"pings":"7"},"h":["share",2,"nope","delete"]})"_s);
    EXPECT_EQ(mixed.colours, (std::map<DataCardKind, int> { { DataCardKind::links, 5 } }));
    EXPECT_EQ(mixed.hidden, (QSet<VoiceCardAction> { VoiceCardAction::share, VoiceCardAction::remove }));
    EXPECT_TRUE(CardPrefs::decode(u"not json"_s).colours.empty());
}

TEST_F(CardPrefsTest, loads_once_and_the_wipe_forgets_the_load)
{
    put(u"velkani.data_cards"_s, uR"({"c":{"voice":4},"h":["rename"]})"_s);
    auto& prefs = CardPrefs::instance();
    test::await(prefs.ensureLoaded());
    EXPECT_EQ(prefs.colour(DataCardKind::voice), 4);
    EXPECT_FALSE(prefs.shows(VoiceCardAction::rename));
    put(u"velkani.data_cards"_s, uR"({"c":{"voice":9}})"_s);
    test::await(prefs.ensureLoaded());
    EXPECT_EQ(prefs.colour(DataCardKind::voice), 4);
    prefs.forgetForWipe();
    EXPECT_FALSE(prefs.hasColours());
    EXPECT_TRUE(prefs.shows(VoiceCardAction::rename));
    test::await(prefs.ensureLoaded());
    EXPECT_EQ(prefs.colour(DataCardKind::voice), 9);
}

TEST_F(CardPrefsTest, a_change_saved_before_the_first_load_is_not_replaced_by_it)
{
    put(u"velkani.data_cards"_s, uR"({"c":{"voice":4}})"_s);
    auto& prefs = CardPrefs::instance();
    test::await(prefs.setColour(DataCardKind::pings, 16777216 + 0xff0000));
    test::await(prefs.ensureLoaded());
    EXPECT_FALSE(prefs.colour(DataCardKind::voice));
    EXPECT_EQ(stored(u"velkani.data_cards"_s), uR"({"c":{"pings":33488896},"h":[]})"_s);
    test::await(prefs.setColour(DataCardKind::voice, 24));
    EXPECT_FALSE(prefs.colour(DataCardKind::voice));
}

} // namespace
} // namespace velkani
