// The language picker over a real application state whose language switch
// fetches from the program's local pack origin (packs signed by
// tests/l10n/make_lang_origin.py): the rows'
// notes, the search, the current language kept, and a pick that installs
// while every other tap is ignored.
#include "app/data/secure_backend.h"
#include "app/kit/pickers/language_picker.h"
#include "app/l10n/lang.h"
#include "app/l10n/lang_pack.h"
#include "app/state/app_scope.h"
#include "app/state/app_state.h"
#include "app/state/prefs/prefs_family.h"
#include "app/theme/theme_qml.h"
#include "tests/kit/kit_widget_fixture.h"
#include "tests/l10n/lang_origin.h"
#include "tests/support/await.h"
#include "tests/support/memory_secure_backend.h"

#include <QDir>
#include <QSignalSpy>

using namespace Qt::StringLiterals;

namespace velkani {
namespace {

// Calls keptRows directly, without a window. The result keeps the order of the rows passed in, not
// the order of relevance: with de in use a search for "NB" gives de and then nb, because de stands
// earlier in the list.
TEST(LanguagePickerRules, a_search_keeps_what_it_finds_in_code_or_either_name_and_always_the_current_language)
{
    const std::vector<LanguageRow> rows { { u"en"_s, u"Built in"_s, u"English"_s, {} },
        { u"de"_s, u"German"_s, u"Deutsch"_s, {} }, { u"nb"_s, u"Norwegian"_s, u"Norsk bokmål"_s, {} },
        { u"fr"_s, u"French"_s, u"Français"_s, {} } };
    struct Case {
        QString search;
        QString current;
        QStringList kept;
    };
    // The search is trimmed and ignores case. Three blanks trim to nothing and so keep all four
    // rows, " franç " finds "Français", and "german" hits only the second text of its row. "zz"
    // hits nothing, which leaves the current fr alone.
    const Case cases[] {
        { u""_s, u"en"_s, { u"en"_s, u"de"_s, u"nb"_s, u"fr"_s } },
        { u"   "_s, u"de"_s, { u"en"_s, u"de"_s, u"nb"_s, u"fr"_s } },
        // Only in the code: that row and the current one.
        { u"NB"_s, u"de"_s, { u"de"_s, u"nb"_s } },
        { u" franç "_s, u"en"_s, { u"en"_s, u"fr"_s } },
        { u"german"_s, u"fr"_s, { u"de"_s, u"fr"_s } },
        { u"zz"_s, u"fr"_s, { u"fr"_s } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.search.toStdString() + " / " + c.current.toStdString());
        QStringList kept;
        for (const LanguageRow& row : keptRows(rows, c.search, c.current))
            kept.append(row.code);
        EXPECT_EQ(kept, c.kept);
    }
}

class LanguagePickerTest : public test::KitWidgetTest {
protected:
    void SetUp() override
    {
        // Set before the state is built, so that paths derived from it at construction already
        // point into this test's temporary directory.
        qputenv("XDG_DATA_HOME", m_home.path().toUtf8());
        SecureBackend::setInstance(&m_backend);
        // The origin is one object for the whole process, and tests rewrite its index or switch it
        // off, so each test starts from a reset.
        test::LangOrigin::get().reset();
        m_state = std::make_unique<AppState>(StateRole::headless);
        AppScope::instance().setState(m_state.get());
    }
    void TearDown() override
    {
        // The order matters. The window goes first because its picker works on the state, then the
        // scope gives up its raw pointer, and only then is the state destroyed. Lang and
        // SecureBackend outlive the fixture, so the German pack in use and the pointer to
        // m_backend must not stay behind for the next test.
        m_window.reset();
        AppScope::instance().release(m_state.get());
        m_state.reset();
        Lang::instance().use(nullptr);
        SecureBackend::setInstance(nullptr);
    }

    // Called by each test instead of SetUp, because loading starts the index fetch: an origin that
    // should be down, or a language that should already be installed, has to be arranged before
    // it.
    void loadPicker()
    {
        load("import QtQuick\n"
             "import Velkani.Kit\n"
             "Window {\n"
             "  width: 480; height: 560\n"
             "  color: KitTokens.tokens.surface\n"
             "  LanguagePicker { width: parent.width }\n"
             "}\n");
    }
    // Needs a loaded window; without the picker in it, findChild returns null and the dereference
    // is undefined.
    LanguagePickerController& picker() const { return *m_window->findChild<LanguagePickerController*>(); }
    // The shown item called `name` (delegates are no object children).
    QQuickItem* shown(const char* name) const
    {
        for (QQuickItem* item : all(name))
            if (item->isVisible())
                return item;
        return nullptr;
    }
    QStringList codes() const
    {
        QStringList found;
        for (int i = 0; i < picker().rowCount(); ++i)
            found.append(picker().index(i).data(LanguagePickerController::CodeRole).toString());
        return found;
    }
    // A code without a row gives an empty string, so a wait on the text simply goes on until the
    // row is there.
    QString subtitleOf(const QString& code) const
    {
        for (int i = 0; i < picker().rowCount(); ++i)
            if (picker().index(i).data(LanguagePickerController::CodeRole) == code)
                return picker().index(i).data(LanguagePickerController::SubtitleRole).toString();
        return {};
    }
    // EXPECT_NE records a missing item but does not stop the test, hence the fallback to a null
    // point.
    QPoint centreOfShown(const char* name) const
    {
        QQuickItem* item = shown(name);
        EXPECT_NE(item, nullptr) << name;
        return item ? item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint() : QPoint();
    }
    // Builds the expected label from the bytes the origin really serves, so rebuilt packs of
    // another size need no change here. An unknown file name throws from at().
    QString sizeOf(const QString& file) const
    {
        LangIndexEntry entry;
        entry.bytes = m_files.at(file).size();
        return entry.sizeLabel();
    }
    // Three rows are the built-in English plus the published German and French, so this only works
    // while no search is set.
    void waitIndex() { VELKANI_WAIT_TRUE(!picker().indexPending() && codes().size() == 3); }

    QTemporaryDir m_home;
    test::MemorySecureBackend m_backend;
    std::unique_ptr<AppState> m_state;
    // These are references into the shared origin: writing to them changes what the next fetch
    // gets.
    std::map<QString, QByteArray>& m_files = test::LangOrigin::get().files;
    std::map<QString, int>& m_fetches = test::LangOrigin::get().fetches;
    bool& m_indexUp = test::LangOrigin::get().indexUp;
};

TEST_F(LanguagePickerTest, published_packs_show_download_until_installed_then_on_this_device_or_update)
{
    loadPicker();
    waitIndex();
    EXPECT_EQ(codes(), (QStringList { u"en"_s, u"de"_s, u"fr"_s }));
    EXPECT_EQ(subtitleOf(u"en"_s), u"Built in");
    EXPECT_EQ(subtitleOf(u"de"_s), u"German · Download · "_s + sizeOf(u"de.vlkpack"_s));
    EXPECT_TRUE(picker().note().startsWith(u"Languages come from "_s));
    // The first picker is closed before the installs, so the one loaded later has to read the
    // changed index afresh.
    m_window.reset();

    ASSERT_EQ(test::await(m_state->prefs().useLanguage(u"de"_s)), std::nullopt);
    ASSERT_EQ(test::await(m_state->prefs().useLanguage(u"fr"_s)), std::nullopt);
    // The index now publishes another German file: the installed one is out of date.
    Json index = Json::parse(m_files[u"index.json"_s].toStdString());
    // The French file's hash serves as a hash that differs from the installed German one. The
    // entry's size is left as it was, which is why the Update line below still shows the size of
    // de.vlkpack.
    for (Json& entry : index["langs"])
        if (entry["code"] == "de" && entry["name"] == "Deutsch")
            entry["sha256"] = LangStore::shaHex(m_files[u"fr.vlkpack"_s]).toStdString();
    m_files[u"index.json"_s] = QByteArray::fromStdString(index.dump());
    loadPicker();
    VELKANI_WAIT_TRUE(subtitleOf(u"de"_s).contains(u"Update"_s));
    EXPECT_EQ(subtitleOf(u"de"_s), u"German · Update · "_s + sizeOf(u"de.vlkpack"_s));
    EXPECT_EQ(subtitleOf(u"fr"_s), u"French · On this device");
}

TEST_F(LanguagePickerTest, a_search_found_nowhere_keeps_the_current_language_and_says_so)
{
    loadPicker();
    // Checked before any wait, while the index answer is still outstanding.
    EXPECT_TRUE(picker().indexPending());
    waitIndex();
    picker().setSearch(u"  zz "_s);
    settle();
    EXPECT_EQ(codes(), (QStringList { u"en"_s }));
    EXPECT_EQ(picker().emptyLine(), u"No language matches “zz”.");
    ASSERT_NE(shown("language-search-empty"), nullptr);
    picker().setSearch(u"fr"_s);
    // No settle is needed, as the rows are filtered within setSearch. English stays in both
    // searches, yet the empty line is shown only for "zz": it depends on whether something
    // matched, not on how many rows are left.
    EXPECT_EQ(codes(), (QStringList { u"en"_s, u"fr"_s }));
    EXPECT_EQ(picker().emptyLine(), QString());
}

TEST_F(LanguagePickerTest, an_unreachable_index_shows_its_sentence_instead_of_the_spinner)
{
    m_indexUp = false;
    loadPicker();
    VELKANI_WAIT_TRUE(!picker().indexPending());
    EXPECT_EQ(picker().indexError(), u"127.0.0.1 answered 503");
    EXPECT_EQ(codes(), (QStringList { u"en"_s }));
    // Without an index there is nothing to match against: no empty line.
    picker().setSearch(u"zz"_s);
    EXPECT_EQ(picker().emptyLine(), QString());
}

TEST_F(LanguagePickerTest, while_a_pack_installs_no_row_takes_a_tap_and_the_sheet_closes_once_it_is_in_use)
{
    loadPicker();
    waitIndex();
    QSignalSpy closed(&picker(), &LanguagePickerController::closeRequested);
    // Both places first: the second tap follows the first without a frame between.
    settle();
    const QPoint german = centreOfShown("language-de");
    // Clicking by position needs no lookup between the two taps, so no events have to run there.
    const QPoint french = centreOfShown("language-fr");
    QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, german);
    // The busy code is set during the click itself, before the pack can have arrived, so the next
    // tap surely falls within the installation.
    ASSERT_EQ(m_state->prefs().languages().busyCode(), u"de");
    EXPECT_TRUE(picker().installing());
    // Row 1 is German, in the order en, de, fr.
    EXPECT_TRUE(picker().index(1).data(LanguagePickerController::InstallingRole).toBool());
    QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, french);
    // Calls the controller directly, past the row's own mouse handling, to show that the
    // controller refuses a pick too and not just the drawn row.
    picker().pick(m_window->contentItem(), u"en"_s);
    VELKANI_WAIT_TRUE(!picker().installing());
    EXPECT_EQ(Lang::instance().pack()->code(), u"de");
    // The map's operator[] yields 0 for a file that was never asked for, so this also holds when
    // there is no entry at all.
    EXPECT_EQ(m_fetches[u"fr.vlkpack"_s], 0);
    EXPECT_EQ(closed.count(), 1);
    EXPECT_EQ(picker().current(), u"de");
    // Picking the current language again does nothing at all.
    const int indexFetches = m_fetches[u"index.json"_s];
    click(shown("language-de"));
    EXPECT_FALSE(picker().installing());
    EXPECT_EQ(m_fetches[u"index.json"_s], indexFetches);
}

TEST_F(LanguagePickerTest, the_sheet_draws_in_both_themes)
{
    // With VELKANI_SHOT_DIR set (run under Xvfb) the two frames are kept there.
    ASSERT_EQ(test::await(m_state->prefs().useLanguage(u"de"_s)), std::nullopt);
    loadPicker();
    waitIndex();
    QTemporaryDir scratch;
    // Without the variable the pictures go to the scratch directory, so saving is exercised on
    // every run and the files vanish with it.
    const QByteArray kept = qgetenv("VELKANI_SHOT_DIR");
    const QDir out(kept.isEmpty() ? scratch.path() : QString::fromUtf8(kept));
    ASSERT_TRUE(out.mkpath(u"."_s));
    ThemeQml* theme = ThemeQml::instance();
    // The theme object is shared beyond this test, so its setting is remembered and put back after
    // the loop.
    const bool wasDark = theme->dark();
    for (const bool dark : { false, true }) {
        SCOPED_TRACE(dark ? "dark" : "light");
        theme->setDark(dark);
        const QPoint corner(2, int(m_window->height()) - 2);
        // Polls because the first frame after the switch may still show the old palette. The pixel
        // two steps in from the bottom left corner shows the background, and 128 is the middle of
        // the 0 to 255 lightness range: below it counts as dark.
        ASSERT_TRUE(test::waitUntil([&] {
            settle();
            return (m_window->grabWindow().pixelColor(corner).lightness() < 128) == dark;
        }));
        EXPECT_TRUE(m_window->grabWindow().save(
            out.filePath(dark ? u"language-picker-dark.png"_s : u"language-picker-light.png"_s)));
    }
    theme->setDark(wasDark);
}

} // namespace
} // namespace velkani
