// The surface colour editor of each group over the state's surface skin:
// every contrast warning against an independent Python computation of the
// WCAG 2 ratio, the border switches, the group resets and what they leave
// alone, a pick through the palette, the previews' rows that lead nowhere,
// and a picture of each group in the light and the dark look.

#include "app/screens/themes/surface_group_info.h"
#include "app/screens/themes/surface_theme.h"
#include "app/screens/themes/theme_contrast.h"
#include "app/state/appearance/appearance_family.h"
#include "tests/screens/screen_shots.h"
#include "tests/screens/themes/theme_editor_fixture.h"
#include "tests/support/python_oracle.h"

using namespace Qt::StringLiterals;

namespace velkani::test {
namespace {

using P = SurfacePart;

// Builds the code of a user's own colour: the low 24 bits of the colour on top of 0x1000000, with
// the alpha dropped. 0x0FC80F becomes 0x10FC80F, and black becomes 0x1000000, so an own colour
// cannot be mistaken for a preset, whose codes run from 0 to 23.
constexpr ColourCode own(Argb rgb)
{
    return 0x1000000 + (rgb & 0xFFFFFF);
}

// The tests write a surface skin into the state with store(), or pick and reset in the page, and
// then read back both the decoded skin and the texts of the rows. The contrast test works on the
// controller directly and needs no window.
class SurfaceThemeTest : public ThemeEditorTest {
protected:
    // The group name goes into the QML and into the preview's object name, so waiting for that
    // preview also shows that the page took the right group.
    void openGroup(const QString& group)
    {
        loadPage(uR"(SurfaceThemeScreen { group: "%1" })"_s.arg(group));
        VELKANI_WAIT_TRUE(visibleNamed(u"surface-preview-"_s + group) != nullptr);
        settle();
    }
    void store(const SurfaceSkin& skin) { state().appearance().setSurfaceSkin(skin); }
    int notifications() const { return m_notified; }
    // Counts from this call on, and a second call in the same test would count each change twice.
    // The connection belongs to the state, so it survives closing the window.
    void countNotifications()
    {
        QObject::connect(m_state.get(), &ChangeNotifier::changed, m_state.get(), [this] { ++m_notified; });
    }

private:
    int m_notified = 0;
};

TEST_F(SurfaceThemeTest, chosen_colours_warn_below_their_wcag_ratio_and_nothing_else_warns)
{
    // The default theme's light page is white.
    ASSERT_EQ(builtInThemes().front().light.page, 0xFFFFFFFFu);
    const Argb preset3 = *ChatSkin::colour(3);
    struct Case {
        const char* name;
        SurfaceGroup group;
        SurfaceSkin skin;
        SurfacePart part;
        // The two colours the row is measured with, or none when it must not warn.
        std::optional<std::pair<Argb, Argb>> measured;
        // 4.5 is the limit for text and headings, 3 for borders, the arrow and the placeholder. It
        // plays no part in the cases that measure nothing.
        double minimum;
    };
    // Each withColour hands back a new skin, so every case can start from this one.
    const SurfaceSkin none;
    // Two greys bracket the 3:1 limit on white: 0x949494 has a ratio of about 3.03 and passes,
    // 0x959595 about 2.995 and warns, even though it rounds to 3.0. Where a group has no
    // background chosen, its text is measured against the white page. Backgrounds are not
    // measured, even when they equal the page.
    const Case cases[] = {
        { "menu text equal to its background", SurfaceGroup::menus,
            none.withColour(P::menuFill, 3).withColour(P::menuText, 3), P::menuText, std::pair { preset3, preset3 },
            4.5 },
        { "menu text at 2.26 on white", SurfaceGroup::menus,
            none.withColour(P::menuFill, own(0xFFFFFF)).withColour(P::menuText, own(0x0FC80F)), P::menuText,
            std::pair { 0xFF0FC80Fu, 0xFFFFFFFFu }, 4.5 },
        { "menu background equal to the page", SurfaceGroup::menus, none.withColour(P::menuFill, own(0xFFFFFF)),
            P::menuFill, std::nullopt, 4.5 },
        { "pop-up background black", SurfaceGroup::popups, none.withColour(P::popupFill, own(0x000000)), P::popupFill,
            std::nullopt, 4.5 },
        { "menu border white on the white page", SurfaceGroup::menus, none.withColour(P::menuEdge, own(0xFFFFFF)),
            P::menuEdge, std::pair { 0xFFFFFFFFu, 0xFFFFFFFFu }, 3 },
        { "menu border off keeps its colour's warning", SurfaceGroup::menus,
            none.withColour(P::menuEdge, own(0xFFFFFF)).withEdges(false), P::menuEdge,
            std::pair { 0xFFFFFFFFu, 0xFFFFFFFFu }, 3 },
        { "menu border just above 3:1", SurfaceGroup::menus, none.withColour(P::menuEdge, own(0x949494)), P::menuEdge,
            std::pair { 0xFF949494u, 0xFFFFFFFFu }, 3 },
        { "menu border just below 3:1", SurfaceGroup::menus, none.withColour(P::menuEdge, own(0x959595)), P::menuEdge,
            std::pair { 0xFF959595u, 0xFFFFFFFFu }, 3 },
        { "pop-up heading on the page it falls back to", SurfaceGroup::popups,
            none.withColour(P::popupTitle, own(0x0FC80F)), P::popupTitle, std::pair { 0xFF0FC80Fu, 0xFFFFFFFFu }, 4.5 },
        { "pop-up border on the page", SurfaceGroup::popups, none.withColour(P::popupEdge, own(0xEEEEEE)), P::popupEdge,
            std::pair { 0xFFEEEEEEu, 0xFFFFFFFFu }, 3 },
        { "search placeholder at 3:1 on its fill", SurfaceGroup::search,
            none.withColour(P::searchFill, own(0xFFFFFF)).withColour(P::searchHint, own(0x959595)), P::searchHint,
            std::pair { 0xFF959595u, 0xFFFFFFFFu }, 3 },
        { "error text equal to its fill", SurfaceGroup::notices,
            none.withColour(P::errorFill, 13).withColour(P::errorText, 13), P::errorText,
            std::pair { *ChatSkin::colour(13), *ChatSkin::colour(13) }, 4.5 },
        { "success background", SurfaceGroup::notices, none.withColour(P::successFill, 23), P::successFill,
            std::nullopt, 4.5 },
        { "settings heading on the page", SurfaceGroup::settings, none.withColour(P::settingsTitle, own(0x0FC80F)),
            P::settingsTitle, std::pair { 0xFF0FC80Fu, 0xFFFFFFFFu }, 4.5 },
        { "settings arrow on the page at 3:1", SurfaceGroup::settings, none.withColour(P::settingsArrow, own(0x949494)),
            P::settingsArrow, std::pair { 0xFF949494u, 0xFFFFFFFFu }, 3 },
        { "settings text with no choice", SurfaceGroup::settings, none.withColour(P::settingsIcon, 3), P::settingsText,
            std::nullopt, 4.5 },
    };

    // Holds the measured cases alone, in table order, as hex digits without the "#". One run of
    // the script then answers for all of them.
    Json pairs = Json::array();
    for (const Case& c : cases)
        if (c.measured)
            pairs.push_back(Json::array({ ChatSkin::hex(c.measured->first).mid(1).toStdString(),
                ChatSkin::hex(c.measured->second).mid(1).toStdString() }));
    const OracleRun run = runPythonOracle(u"tests/screens/themes/wcag_oracle.py"_s, Json { { "pairs", pairs } });
    ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();

    // Index into the script's answers. It moves on for measured cases alone, so it falls behind
    // the index of the table once a case without a measurement has passed.
    size_t measured = 0;
    SurfaceThemeController editor;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        store(c.skin);
        // Neighbouring cases often share a group. Going by way of the search group makes the next
        // call a real change and not a repeat; the one search case follows a pop-up case, so there
        // the change happens here.
        editor.setGroup(u"search"_s);
        editor.setGroup(SurfaceGroupInfo::name(c.group));
        QString warning;
        bool found = false;
        for (const QVariant& row : editor.rows()) {
            const QVariantMap map = row.toMap();
            if (map[u"part"_s].toString() == surfacePartName(c.part)) {
                warning = map[u"warning"_s].toString();
                found = true;
            }
        }
        // Without this a missing row would look the same as a row with no warning.
        ASSERT_TRUE(found);
        if (!c.measured) {
            EXPECT_EQ(warning, QString());
            continue;
        }
        const double ratio = run.output["ratios"][measured].get<double>();
        const QString figure = QString::fromStdString(run.output["figures"][measured].get<std::string>());
        ++measured;
        // The ratio is compared as a number first, so that a wrong calculation cannot hide behind
        // the one decimal of the text.
        EXPECT_NEAR(BubbleColors::contrast(c.measured->first, c.measured->second), ratio, 1e-9);
        // The unrounded ratio decides: at or above the minimum there is no warning.
        EXPECT_EQ(warning, ratio < c.minimum ? u"Hard to read here ("_s + figure + u":1)"_s : QString()) << ratio;
    }
    // A fixed text that does not lean on the script: a ratio of about 2.26 is shown as 2.3.
    EXPECT_EQ(hardToReadHere(0xFF0FC80F, 0xFFFFFFFF, 4.5), u"Hard to read here (2.3:1)"_s);
}

TEST_F(SurfaceThemeTest, resetting_pop_ups_turns_their_border_on_and_the_search_bar_touches_no_switch)
{
    openGroup(u"popups"_s);
    // Stored while the page is open, so the rows have to follow the state. The menus' colour is
    // there to show that resetting the pop-ups leaves other groups alone.
    store(SurfaceSkin {}.withColour(P::popupTitle, 4).withColour(P::menuFill, 5));
    settle();
    tapShown("surface-edge-popups");
    VELKANI_WAIT_TRUE(!surfaces().popupEdges);
    EXPECT_TRUE(surfaces().menuEdges);
    settle();
    QQuickItem* edge = visibleNamed(u"surface-edge-popups"_s);
    EXPECT_EQ(edge->property("subtitle").toString(), u"Off · no border"_s);
    EXPECT_EQ(subtitleOf(u"Heading"_s), u"Your choice"_s);
    saveScreenShots(m_window.get(), u"surface-popups-border-off"_s);

    tapShown("surface-reset-popups");
    VELKANI_WAIT_TRUE(surfaces().popupEdges);
    EXPECT_FALSE(surfaces().code(P::popupTitle));
    EXPECT_EQ(surfaces().code(P::menuFill), 5) << "another group's colour stays";
    settle();
    EXPECT_EQ(edge->property("subtitle").toString(), u"On · the colour above"_s);
    EXPECT_EQ(subtitleOf(u"Heading"_s), u"Automatic · always readable"_s);

    // Closed before the new skin is stored, so the search page starts from it.
    m_window.reset();
    // Both border switches are off beforehand; a search reset that restored them by mistake would
    // turn them on.
    store(SurfaceSkin {}.withEdges(false, false).withColour(P::searchFill, 2).withColour(P::searchEdge, 6));
    openGroup(u"search"_s);
    EXPECT_FALSE(visibleNamed(u"surface-edge-search"_s)) << "the search bar has no border switch";
    tapShown("surface-reset-search");
    VELKANI_WAIT_TRUE(!surfaces().code(P::searchFill));
    EXPECT_FALSE(surfaces().code(P::searchEdge));
    EXPECT_FALSE(surfaces().menuEdges);
    EXPECT_FALSE(surfaces().popupEdges);
}

TEST_F(SurfaceThemeTest, a_group_with_nothing_set_stores_nothing_on_reset)
{
    store(SurfaceSkin {}.withColour(P::menuText, 7));
    openGroup(u"notices"_s);
    countNotifications();
    const QString before = state().values().surfaceSkin;
    // Two taps, with settle and no wait, because the expected result is that nothing happens.
    tapShown("surface-reset-notices");
    settle();
    tapShown("surface-reset-notices");
    settle();
    EXPECT_EQ(notifications(), 0);
    EXPECT_EQ(state().values().surfaceSkin, before);

    // With its border on and nothing chosen the menus' reset stores nothing either.
    store(SurfaceSkin {});
    m_window.reset();
    openGroup(u"menus"_s);
    // The new baseline is taken after that change, and the reset is measured against it.
    const int seen = notifications();
    tapShown("surface-reset-menus");
    settle();
    EXPECT_EQ(notifications(), seen);
}

TEST_F(SurfaceThemeTest, a_palette_pick_is_stored_and_the_text_then_warns_on_its_background)
{
    openGroup(u"menus"_s);
    // The automatic text colour adapts to the background, so choosing a background alone brings no
    // warning.
    pickIn(u"Background"_s, u"3"_s);
    EXPECT_EQ(surfaces().code(P::menuFill), 3);
    EXPECT_EQ(subtitleOf(u"Background"_s), u"Your choice"_s);
    EXPECT_EQ(subtitleOf(u"Text"_s), u"Automatic · always readable"_s) << "the automatic text is not measured";

    pickIn(u"Text"_s, u"3"_s);
    EXPECT_EQ(surfaces().code(P::menuText), 3);
    // Text and background now share preset 3, and a colour against itself has the lowest possible
    // ratio, 1.0.
    EXPECT_EQ(subtitleOf(u"Text"_s), u"Hard to read here (1.0:1)"_s);
    EXPECT_EQ(subtitleOf(u"Background"_s), u"Your choice"_s) << "backgrounds never warn";
    saveScreenShots(m_window.get(), u"surface-menus-warning"_s);

    pickIn(u"Text"_s, u"theme"_s);
    EXPECT_FALSE(surfaces().code(P::menuText));
    EXPECT_EQ(subtitleOf(u"Text"_s), u"Automatic · always readable"_s);
}

TEST_F(SurfaceThemeTest, the_settings_preview_rows_lead_nowhere)
{
    openGroup(u"settings"_s);
    countNotifications();
    // These rows look like real settings rows, but a tap must neither open a page (the depth stays
    // 1) nor store anything.
    tapShown("surface-preview-notifications");
    tapShown("surface-preview-privacy");
    settle();
    EXPECT_EQ(m_window->findChild<QQuickItem*>(u"navigator"_s)->property("depth").toInt(), 1);
    EXPECT_EQ(notifications(), 0);
}

TEST_F(SurfaceThemeTest, each_group_opens_titled_and_is_pictured_light_and_dark)
{
    // Takes the groups from SurfaceGroupInfo, so a group added there is checked and pictured here
    // without a change to this test.
    for (const SurfaceGroup group : SurfaceGroupInfo::groups()) {
        const QString name = SurfaceGroupInfo::name(group);
        openGroup(name);
        EXPECT_EQ(visibleNamed(u"settings-title"_s)->property("english").toString(), SurfaceGroupInfo::title(group));
        saveScreenShots(m_window.get(), u"surface-"_s + name);
        m_window.reset();
    }
}

} // namespace
} // namespace velkani::test
