// The data-card preferences: which stored colours count, one load per
// process, a local change that a late load must not undo, and the wipe.

#include "app/state/appearance/card_prefs.h"
#include "app/state/common/completion.h"
#include "tests/state/load_fixture.h"
#include "tests/support/wait.h"

using namespace Qt::StringLiterals;

namespace velkani {
namespace {

using Colours = std::map<DataCardKind, ColourCode>;

// CardPrefs is one instance for the whole process, so a test's load and changes would carry over
// into the next one.
class CardPrefsTest : public test::LoadTest {
protected:
    // Forgetting here makes the next test start unloaded, however this one ended.
    ~CardPrefsTest() override { CardPrefs::instance().forgetForWipe(); }
};

TEST_F(CardPrefsTest, only_palette_indexes_and_marked_rgb_colours_are_taken)
{
    struct Row {
        qint64 colour;
        bool taken;
    };
    // The edges of both ranges: palette indexes run from 0 to 23, and RGB colours carry a mark of
    // 0x1000000, giving 16777216 to 33554431. 16777215 is 0xFFFFFF without the mark and is
    // refused.
    const Row rows[] = { { 0, true }, { 23, true }, { 24, false }, { -1, false }, { 16777215, false },
        { 16777216, true }, { 33554431, true }, { 33554432, false } };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.colour);
        const QString text = uR"({"c":{"voice":)"_s + QString::number(row.colour) + u"}}"_s;
        EXPECT_EQ(CardPrefs::decode(text).colours.contains(DataCardKind::voice), row.taken);
    }
    // Bad entries are dropped one by one without losing their neighbours: an unknown kind, a
    // colour given as text, a number and an unknown name among the hidden actions. "delete" is the
    // stored name of VoiceCardAction::remove.
    const auto mixed = CardPrefs::decode(uR"({"c":{"links":5,"odd":3,"pings":"7"},"h":["share",2,"nope","delete"]})"_s);
    EXPECT_EQ(mixed.colours, (Colours { { DataCardKind::links, 5 } }));
    EXPECT_EQ(mixed.hidden, (QSet<VoiceCardAction> { VoiceCardAction::share, VoiceCardAction::remove }));
    EXPECT_TRUE(CardPrefs::decode(u"not json"_s).colours.empty());
    EXPECT_TRUE(CardPrefs::decode(u"[1,2]"_s).colours.empty());
}

TEST_F(CardPrefsTest, a_load_keeps_valid_colours_only_and_drops_fractions)
{
    struct Row {
        const char* name;
        QString stored;
        Colours colours;
    };
    // The fraction is cut before the range is checked: 23.99 becomes 23 and is taken, where
    // rounding would give 24, past the palette.
    const Row rows[] = {
        { "24 is past the palette; 16777216 is custom black", uR"({"c":{"voice":24,"links":16777216}})"_s,
            { { DataCardKind::links, 16777216 } } },
        { "a fraction is cut off", uR"({"c":{"voice":5.9,"pings":23.99}})"_s,
            { { DataCardKind::voice, 5 }, { DataCardKind::pings, 23 } } },
        { "colours not an object", uR"({"c":[1,2,3],"h":["share"]})"_s, {} },
    };
    auto& prefs = CardPrefs::instance();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Without this only the first row would be read, as a finished load is not repeated.
        prefs.forgetForWipe();
        put(u"velkani.data_cards"_s, row.stored);
        test::await(prefs.ensureLoaded());
        for (const DataCardKind kind : { DataCardKind::voice, DataCardKind::pings, DataCardKind::links }) {
            const auto it = row.colours.find(kind);
            // A kind the row does not name must come back as no colour, not as one left from the
            // row before.
            const auto expected = it == row.colours.end() ? std::nullopt : std::optional<ColourCode>(it->second);
            EXPECT_EQ(prefs.colourCode(kind), expected) << int(kind);
            EXPECT_EQ(prefs.colour(kind), ChatSkin::colour(expected)) << int(kind);
        }
        EXPECT_EQ(prefs.hasColours(), !row.colours.empty());
    }
    // Rests on the last row of the table: its colours are unusable, yet its hidden list still
    // applies.
    EXPECT_FALSE(prefs.shows(VoiceCardAction::share));
    EXPECT_EQ(prefs.colour(DataCardKind::links), std::nullopt);
    prefs.forgetForWipe();
    put(u"velkani.data_cards"_s, uR"({"c":{"links":16777216}})"_s);
    test::await(prefs.ensureLoaded());
    // 16777216 is the mark with RGB 0, so it comes out as opaque black and not as "no colour".
    EXPECT_EQ(prefs.colour(DataCardKind::links), Argb(0xFF000000));
}

TEST_F(CardPrefsTest, loads_once_and_the_wipe_forgets_the_load)
{
    put(u"velkani.data_cards"_s, uR"({"c":{"voice":4},"h":["rename"]})"_s);
    auto& prefs = CardPrefs::instance();
    test::await(prefs.ensureLoaded());
    EXPECT_EQ(prefs.colourCode(DataCardKind::voice), 4);
    EXPECT_FALSE(prefs.shows(VoiceCardAction::rename));
    // Changed behind the loaded preferences: the second ensureLoaded() does not read it, so voice
    // stays 4 until the wipe allows a new load that finds 9.
    put(u"velkani.data_cards"_s, uR"({"c":{"voice":9}})"_s);
    test::await(prefs.ensureLoaded());
    EXPECT_EQ(prefs.colourCode(DataCardKind::voice), 4);
    prefs.forgetForWipe();
    EXPECT_FALSE(prefs.hasColours());
    EXPECT_TRUE(prefs.shows(VoiceCardAction::rename));
    test::await(prefs.ensureLoaded());
    EXPECT_EQ(prefs.colourCode(DataCardKind::voice), 9);
}

TEST_F(CardPrefsTest, a_change_saved_before_the_first_load_is_not_replaced_by_it)
{
    put(u"velkani.data_cards"_s, uR"({"c":{"voice":4}})"_s);
    auto& prefs = CardPrefs::instance();
    // The mark plus pure red: 16777216 + 16711680 = 33488896, the number expected in the store
    // below.
    test::await(prefs.setColour(DataCardKind::pings, 16777216 + 0xff0000));
    test::await(prefs.ensureLoaded());
    EXPECT_FALSE(prefs.colour(DataCardKind::voice));
    // A save writes the whole state in memory, so the voice colour that was never loaded is gone
    // from the store too.
    EXPECT_EQ(stored(u"velkani.data_cards"_s), uR"({"c":{"pings":33488896},"h":[]})"_s);
}

// Answers every read, but holds the data cards' until released.
class HeldCardsBackend : public test::MemorySecureBackend {
public:
    Completion release;
    bool reached = false;
    QCoro::Task<std::optional<QString>> read(QString key) override
    {
        if (key == SecureStore::_k(u"velkani.data_cards"_s)) {
            // Set before waiting, so the test can tell that the load has really reached the store.
            reached = true;
            // The copy shares its state with `release`: finishing that one from the test wakes
            // this wait.
            const Completion gate = release;
            co_await gate.wait();
        }
        // The lookup comes after the gate, so it returns what the store holds at the release, not
        // at the time of the call.
        auto reading = MemorySecureBackend::read(std::move(key));
        std::optional<QString> value = co_await std::move(reading);
        co_return value;
    }
};

TEST_F(CardPrefsTest, a_change_made_while_the_load_runs_is_not_undone_when_it_finishes)
{
    HeldCardsBackend held;
    SecureBackend::setInstance(&held);
    held.entries()[SecureStore::_k(u"velkani.data_cards"_s)] = uR"({"c":{"voice":4},"h":["rename","share"]})"_s;
    auto& prefs = CardPrefs::instance();
    // Two callers at once: both tasks are under way before the gate opens, and both have to finish
    // once it does.
    auto first = prefs.ensureLoaded();
    auto second = prefs.ensureLoaded();
    VELKANI_WAIT_TRUE(held.reached);
    // Made while the load is still held, so these start from the defaults, where nothing is
    // hidden; "rename" from the stored text does not come into force.
    test::await(prefs.setShows(VoiceCardAction::share, true));
    test::await(prefs.setShows(VoiceCardAction::forward, false));
    held.release.finish();
    test::await(std::move(second));
    test::await(std::move(first));
    EXPECT_TRUE(prefs.shows(VoiceCardAction::rename));
    EXPECT_TRUE(prefs.shows(VoiceCardAction::share));
    EXPECT_FALSE(prefs.shows(VoiceCardAction::forward));
    EXPECT_FALSE(prefs.hasColours());
    EXPECT_EQ(held.entries()[SecureStore::_k(u"velkani.data_cards"_s)], uR"({"c":{},"h":["forward"]})"_s);
    // The held backend is a local of this test, so the fixture's own has to be back in place
    // before it is destroyed.
    SecureBackend::setInstance(&m_backend);
}

TEST_F(CardPrefsTest, removing_a_colour_by_none_an_invalid_code_or_a_reset_still_saves)
{
    auto& prefs = CardPrefs::instance();
    test::await(prefs.ensureLoaded());
    test::await(prefs.setShows(VoiceCardAction::remove, false));
    test::await(prefs.setColour(DataCardKind::voice, 3));
    test::await(prefs.setColour(DataCardKind::links, 7));
    // 16777216 + 65280 = 16842496. The stored text lists pings before links although links was set
    // first, so its order does not follow the calls.
    test::await(prefs.setColour(DataCardKind::pings, 0x1000000 + 0x00ff00));
    EXPECT_EQ(stored(u"velkani.data_cards"_s), uR"({"c":{"voice":3,"pings":16842496,"links":7},"h":["delete"]})"_s);

    int notified = 0;
    // Connected only after the setup, so the count covers just the three removals below.
    QObject::connect(&prefs, &ChangeNotifier::changed, [&] { ++notified; });
    test::await(prefs.setColour(DataCardKind::voice, std::nullopt));
    EXPECT_EQ(stored(u"velkani.data_cards"_s), uR"({"c":{"pings":16842496,"links":7},"h":["delete"]})"_s);
    // 0x2000000 is one past the last marked colour; an invalid code removes the stored 7 instead
    // of leaving it.
    test::await(prefs.setColour(DataCardKind::links, 0x2000000));
    EXPECT_EQ(stored(u"velkani.data_cards"_s), uR"({"c":{"pings":16842496},"h":["delete"]})"_s);
    // The reset clears colours only: the hidden "delete" stays in the store and in force.
    test::await(prefs.resetColours());
    EXPECT_EQ(stored(u"velkani.data_cards"_s), uR"({"c":{},"h":["delete"]})"_s);
    EXPECT_EQ(notified, 3);
    EXPECT_FALSE(prefs.hasColours());
    EXPECT_FALSE(prefs.shows(VoiceCardAction::remove));
    // The preferences outlive this test, and the lambda refers to the local counter, so it must
    // not stay connected.
    QObject::disconnect(&prefs, &ChangeNotifier::changed, nullptr, nullptr);
}

} // namespace
} // namespace velkani
