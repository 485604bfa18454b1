// The add-ons page over a loaded state whose web origin is the program's
// local language-pack origin (plain HTTP on loopback, packs signed with a
// throw-away key): the language rows before and after an index, during an
// update, the switch, the ringtone row and the reaction packs door; and the
// wording of the add-on pages on its own.

#include "app/l10n/lang.h"
#include "app/l10n/lang_pack_store.h"
#include "app/models/sound_choice.h"
#include "app/screens/addons/add_ons_screen.h"
#include "app/screens/addons/addons_texts.h"
#include "app/state/prefs/prefs_family.h"
#include "tests/l10n/lang_origin.h"
#include "tests/screens/addons/page_window.h"
#include "tests/state/load_fixture.h"

using namespace Qt::StringLiterals;

namespace velkani::test {
namespace {

// The AddOnsTexts tests hand plain values to the wording functions, with no state or page. The
// AddOnsScreenTest ones first build a state through installBoth, then open the page over it and
// compare the drawn rows with that same wording. They share one origin, which SetUp resets, so
// whatever a test changes there has to be in place before the page or tap that fetches it.
TEST(AddOnsTexts, rows_read_as_their_facts_stand)
{
    // With no pack installed the count of updates, 3 here, does not reach the text; the host does.
    EXPECT_EQ(reactionPacksSubtitle(0, 3, u"velkani.test"_s),
        u"None yet \u00b7 get the Kalvo and Pemmo packs from velkani.test"_s);
    // With packs installed the host is not part of the text, so it is left empty; 1 and 4 updates
    // check singular and plural.
    EXPECT_EQ(reactionPacksSubtitle(2, 0, {}), u"2 on this device \u00b7 up to date"_s);
    EXPECT_EQ(reactionPacksSubtitle(2, 1, {}), u"2 on this device \u00b7 1 update available"_s);
    EXPECT_EQ(reactionPacksSubtitle(2, 4, {}), u"2 on this device \u00b7 4 updates available"_s);

    // German has two different names and reads as both, Dutch has the same name twice and reads it
    // once, and a code the index lacks, "fr", reads as the code itself.
    const std::vector<LangIndexEntry> index { { .code = u"de"_s, .name = u"Deutsch"_s, .english = u"German"_s },
        { .code = u"nl"_s, .name = u"Dutch"_s, .english = u"Dutch"_s } };
    EXPECT_EQ(languageNameOf(u"de"_s, index), u"Deutsch \u00b7 German"_s);
    EXPECT_EQ(languageNameOf(u"nl"_s, index), u"Dutch"_s);
    EXPECT_EQ(languageNameOf(u"fr"_s, index), u"fr"_s);

    // A subtitle is an optional "In use" followed by one state. Remove goes to inactive packs
    // only, while Update goes to the active one too. Any running update withdraws Update
    // everywhere: the row being updated then has no control, and another inactive row with an
    // update falls back to Remove.
    const struct {
        const char* name;
        LanguageRowFacts facts;
        QString subtitle;
        LanguageControl control;
    } rows[] = {
        { "no_index", { .indexKnown = false }, u"On this device"_s, LanguageControl::remove },
        { "active_no_index", { .active = true }, u"In use \u00b7 On this device"_s, LanguageControl::none },
        { "up_to_date", { .indexKnown = true }, u"Up to date"_s, LanguageControl::remove },
        { "update", { .hasUpdate = true, .indexKnown = true }, u"Update available"_s, LanguageControl::update },
        { "active_update", { .active = true, .hasUpdate = true, .indexKnown = true },
            u"In use \u00b7 Update available"_s, LanguageControl::update },
        { "updating_this", { .active = true, .updating = true, .hasUpdate = true, .indexKnown = true, .anyBusy = true },
            u"In use \u00b7 Updating\u2026"_s, LanguageControl::none },
        { "update_while_another_updates", { .hasUpdate = true, .indexKnown = true, .anyBusy = true },
            u"Update available"_s, LanguageControl::remove },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(languageRowSubtitle(row.facts), row.subtitle);
        EXPECT_EQ(languageRowControl(row.facts), row.control);
    }
}

TEST(AddOnsTexts, published_pack_buttons_and_neighbouring_sections)
{
    // Each case is held against published version 2. A running download wins over the installed
    // version, so 0.374 reads "37%" although version 1 is here; a newer local version 3 counts as
    // up to date.
    const struct {
        const char* name;
        std::optional<double> progress;
        std::optional<int> installed;
        QString label;
        bool pressable;
    } buttons[] = {
        { "downloading", 0.374, 1, u"37%"_s, false },
        { "not_installed", std::nullopt, std::nullopt, u"Get"_s, true },
        { "older", std::nullopt, 1, u"Update"_s, true },
        { "same", std::nullopt, 2, u"Up to date"_s, false },
        { "newer_here", std::nullopt, 3, u"Up to date"_s, false },
    };
    for (const auto& b : buttons) {
        SCOPED_TRACE(b.name);
        const PackButton button = publishedPackButton(b.progress, b.installed, 2);
        EXPECT_EQ(button.label, b.label);
        EXPECT_EQ(button.pressable, b.pressable);
    }
    // A total of 0 gives a share of 0 instead of a division by zero.
    EXPECT_EQ(downloadShare(5, 0), 0.0);
    EXPECT_EQ(downloadShare(1, 4), 0.25);

    const auto videoIn = [](std::optional<QString> section) { return LearnVideo { .section = std::move(section) }; };
    // Only neighbours with the same section join, so A A B A none none makes four groups: 0-1, 2,
    // 3 and 4-5. The second A keeps a group of its own, and the numbers are positions in this
    // list.
    const std::vector<LearnVideo> videos { videoIn(u"A"_s), videoIn(u"A"_s), videoIn(u"B"_s), videoIn(u"A"_s),
        videoIn(std::nullopt), videoIn(std::nullopt) };
    const std::vector<LearnGroup> groups = learnGroups(videos);
    // Stops here on a wrong count, as the lines below index up to groups[3].
    ASSERT_EQ(groups.size(), 4u);
    EXPECT_EQ(groups[0].videos, (std::vector<size_t> { 0, 1 }));
    EXPECT_EQ(groups[2].section, u"A"_s);
    EXPECT_EQ(groups[3].section, std::nullopt);
    EXPECT_EQ(groups[3].videos, (std::vector<size_t> { 4, 5 }));
}

class AddOnsScreenTest : public LoadTest {
protected:
    static void SetUpTestSuite() { PageWindow::registerTypes(); }
    void SetUp() override
    {
        LoadTest::SetUp();
        LangOrigin::get().reset();
    }
    void TearDown() override
    {
        // The page goes before the state it shows is released.
        m_page.close();
        // m_state is empty if the test ended before a state was loaded.
        if (m_state)
            AppScope::instance().release(m_state.get());
        Lang::instance().use(nullptr);
        LoadTest::TearDown();
    }

    // German and French installed, `active` in use, in a fresh state that
    // has fetched no index yet. Automatic updates are off, so the start's
    // refresh leaves the packs as they are; `indexUp` false keeps the index
    // from it too.
    void installBoth(const QString& active, bool indexUp = true)
    {
        // This first state only installs the packs; the load further down replaces it with the
        // fresh one.
        load();
        // The active language is chosen last, so it is the one left in use: for "fr", German is
        // chosen first and French second.
        const QString other = active == u"de" ? u"fr"_s : u"de"_s;
        ASSERT_EQ(await(m_state->prefs().useLanguage(other)), std::nullopt);
        ASSERT_EQ(await(m_state->prefs().useLanguage(active)), std::nullopt);
        put(u"velkani.packs_auto"_s, u"0"_s);
        // Set after both installs, so only the fresh state meets an index that is down.
        LangOrigin::get().indexUp = indexUp;
        load();
        ASSERT_FALSE(m_state->prefs().languages().indexKnown());
        AppScope::instance().setState(m_state.get());
    }
    // Needs an open page; null if the page's controller is of another type.
    AddOnsScreenController* addOns() const { return m_page.controller<AddOnsScreenController>(); }
    QVariantMap languageRow(const QString& code) const
    {
        for (const QVariant& row : addOns()->languageRows())
            if (row.toMap().value(u"code"_s).toString() == code)
                return row.toMap();
        // No such row gives an empty map, whose values read as empty strings, so a wait on one
        // simply goes on.
        return {};
    }
    // Whether any language row offers "Update".
    bool anyUpdate() const
    {
        const QVariantList rows = addOns()->languageRows();
        return std::any_of(rows.begin(), rows.end(),
            [](const QVariant& r) { return r.toMap().value(u"control"_s).toString() == u"update"; });
    }
    // The index lists the newer German pack under "de".
    static void publishNewerGerman()
    {
        // A reference, so the shared origin itself changes. Call this after installBoth, which has
        // to install the older German pack.
        auto& files = LangOrigin::get().files;
        Json index = Json::parse(files[u"index.json"_s].toStdString());
        for (Json& entry : index["langs"]) {
            if (entry["code"] == "de") {
                // File, hash and size change together, so that the entry describes the newer
                // pack's actual bytes.
                entry["file"] = "de_v2.vlkpack";
                entry["sha256"] = LangStore::shaHex(files[u"de_v2.vlkpack"_s]).toStdString();
                entry["bytes"] = files[u"de_v2.vlkpack"_s].size();
            }
        }
        files[u"index.json"_s] = QByteArray::fromStdString(index.dump());
    }

    PageWindow m_page;
};

TEST_F(AddOnsScreenTest, before_any_index_installed_packs_are_on_this_device_and_removable_but_the_active_one)
{
    installBoth(u"fr"_s, false);
    m_page.open("AddOnsScreen");
    // The error row shows that the index fetch has ended, so the rows below can be read without
    // waiting.
    VELKANI_WAIT_TRUE(m_page.shown(u"packs-lang-error"_s));
    EXPECT_TRUE(m_page.reads(*m_state->prefs().languages().indexError()));

    EXPECT_EQ(m_page.subtitleOf(u"packs-lang-en"_s), u"Built in"_s);
    EXPECT_FALSE(m_page.inside(u"packs-lang-en"_s, u"panel-row-arrow"_s)) << "English has no control";
    EXPECT_EQ(m_page.subtitleOf(u"packs-lang-de"_s), u"On this device"_s);
    EXPECT_TRUE(m_page.shown(u"packs-lang-remove-de"_s));
    EXPECT_EQ(m_page.subtitleOf(u"packs-lang-fr"_s), u"In use \u00b7 On this device"_s);
    EXPECT_FALSE(m_page.shown(u"packs-lang-remove-fr"_s));
    EXPECT_FALSE(m_page.shown(u"packs-lang-update-fr"_s));
    EXPECT_EQ(m_page.subtitleOf(u"packs-lang-choose"_s), u"fr"_s) << "no index names it";

    // No face pack: "None yet" and no dot.
    EXPECT_EQ(m_page.subtitleOf(u"packs-reactions"_s),
        u"None yet \u00b7 get the Kalvo and Pemmo packs from "_s + webOriginHost());
    EXPECT_FALSE(m_page.inside(u"packs-reactions"_s, u"panel-row-dot"_s));
    EXPECT_EQ(m_page.subtitleOf(u"packs-ringtones"_s),
        u"5 tunes, built into the app \u00b7 ringtone: "_s
            + SoundChoice::label(m_state->settings().sounds.ringtone, SoundChoice::phoneRingtoneLabel()));

    // Removing a pack asks first, then it leaves the rows.
    m_page.tap(u"packs-lang-remove-de"_s);
    VELKANI_WAIT_TRUE(m_page.shown(u"dialog-confirm"_s));
    // The dialog and the notice name the pack by its code, as there is no index to name it.
    EXPECT_TRUE(m_page.reads(u"Remove de?"_s));
    m_page.tap(u"dialog-confirm"_s);
    VELKANI_WAIT_EQ(PageWindow::notice(), u"de removed"_s);
    VELKANI_WAIT_TRUE(!m_page.shown(u"packs-lang-de"_s));

    // The switch's subtitle follows the setting at once.
    EXPECT_EQ(addOns()->autoSubtitle(), u"Nothing is fetched until you tap Update here."_s);
    // installBoth stored "0", so this tap turns the switch on.
    m_page.tap(u"packs-auto"_s);
    VELKANI_WAIT_EQ(addOns()->autoSubtitle(), u"A newer version replaces yours by itself when Velkani starts."_s);
    EXPECT_EQ(stored(u"velkani.packs_auto"_s), u"1"_s);
    m_page.shoot("addons-screen");
}

TEST_F(AddOnsScreenTest, while_a_language_updates_its_row_reads_updating_and_no_row_offers_update)
{
    installBoth(u"de"_s);
    publishNewerGerman();
    m_page.open("AddOnsScreen");
    // An Update button needs a known index, so once it shows the other rows can be read directly.
    VELKANI_WAIT_TRUE(m_page.shown(u"packs-lang-update-de"_s));
    EXPECT_EQ(m_page.subtitleOf(u"packs-lang-de"_s), u"In use \u00b7 Update available"_s);
    // Only the German entry was changed, so French still matches the index.
    EXPECT_EQ(m_page.subtitleOf(u"packs-lang-fr"_s), u"Up to date"_s);
    EXPECT_EQ(m_page.subtitleOf(u"packs-lang-choose"_s), u"Deutsch \u00b7 German"_s);
    EXPECT_EQ(m_page.subtitleOf(u"packs-lang-en"_s), u"Built in"_s);

    // Slows the origin's answers so that the updating state lasts long enough to be seen; set once
    // the index is in, so the page's opening is not delayed.
    LangOrigin::get().delayMs = 500;
    m_page.tap(u"packs-lang-update-de"_s);
    // Read from the controller's rows, as anyUpdate does, so both checks look at the same source.
    VELKANI_WAIT_EQ(languageRow(u"de"_s).value(u"subtitle"_s).toString(), u"In use \u00b7 Updating\u2026"_s);
    EXPECT_FALSE(anyUpdate());
    EXPECT_TRUE(m_page.shown(u"packs-lang-remove-fr"_s)) << "the other inactive pack keeps its Remove";
    m_page.shoot("addons-screen-updating");

    VELKANI_WAIT_EQ(PageWindow::notice(), u"Language pack updated"_s);
    VELKANI_WAIT_EQ(m_page.subtitleOf(u"packs-lang-de"_s), u"In use \u00b7 Up to date"_s);
    // German is now both current and in use, which leaves it neither Update nor Remove.
    EXPECT_FALSE(m_page.shown(u"packs-lang-update-de"_s));
    EXPECT_FALSE(m_page.shown(u"packs-lang-remove-de"_s));
}

} // namespace
} // namespace velkani::test
