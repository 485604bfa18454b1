// The Custom Themes hub over the state's choices: the tile width rule, the
// grid drawn from each theme's light or dark palette with the line saying
// which, a tile's tap, the doors and their " · your colours" marks, where
// the doors lead, and the reset in each of its three outcomes; pictured in
// the light and the dark look.

#include "app/screens/themes/custom_themes.h"
#include "app/state/appearance/appearance_family.h"
#include "app/state/appearance/card_prefs.h"
#include "tests/screens/screen_shots.h"
#include "tests/screens/themes/theme_editor_fixture.h"
#include "tests/support/await.h"

using namespace Qt::StringLiterals;

namespace velkani::test {
namespace {

// The hub tests share one pattern: choices go into the fixture's application state or into the
// card preferences, the hub page is opened, and its items are found by object name, read and
// tapped. The base fixture passes every state change on to the theme, so a tap's effect can be
// read both in the state and on the tiles. CardPrefs is one instance shared by the whole process,
// unlike the state, so it is emptied before and after each test. The window goes first in
// TearDown, so that no page is still showing the preferences when they are emptied.
class CustomThemesTest : public ThemeEditorTest {
protected:
    void SetUp() override { CardPrefs::instance().forgetForWipe(); }
    void TearDown() override
    {
        m_window.reset();
        CardPrefs::instance().forgetForWipe();
    }
    // Choices made before this call are what the page starts from; later ones have to reach it
    // through change signals.
    void openHub()
    {
        loadPage(u"CustomThemesScreen {}"_s);
        VELKANI_WAIT_TRUE(visibleNamed(u"theme-grid"_s) != nullptr);
        settle();
    }
    CustomThemesController* hub() const { return m_window->findChild<CustomThemesController*>(); }
    // A door that is not shown reads as an empty string.
    QString doorSubtitle(const QString& id) const
    {
        QQuickItem* door = visibleNamed(u"theme-menu-"_s + id);
        return door ? door->property("subtitle").toString() : QString();
    }
    // Scrolls the page until the item called `name` shows whole, then taps it.
    void tapOnPage(const char* name)
    {
        QQuickItem* item = visibleNamed(QString::fromUtf8(name));
        // ASSERT leaves this helper but not the test that called it, so a missing item shows up as
        // a failure here and the test then goes on.
        ASSERT_TRUE(item) << name;
        QQuickItem* scroll = visibleNamed(u"settings-scroll"_s);
        auto* content = scroll->property("contentItem").value<QQuickItem*>();
        // Mapping to the content item gives a position that does not depend on how far the page is
        // scrolled already.
        const qreal y = item->mapToItem(content, QPointF()).y();
        // The floor of 0 covers content shorter than the view. Without it the upper bound could
        // fall below the lower one, which std::clamp does not allow.
        const qreal most = std::max(0.0, scroll->property("contentHeight").toReal() - scroll->height());
        // Leaves 80 px above the item where the page is long enough. With content of 1400 and a
        // view of 900, an item at 1000 asks for 920 and gets the limit, 500.
        scroll->setProperty("contentY", std::clamp(y - 80, 0.0, most));
        settle();
        tapShown(name);
    }
    // The stack counts the hub itself, so 1 means nothing has been opened over it and 2 means one
    // editor has.
    int depth() const { return m_window->findChild<QQuickItem*>(u"navigator"_s)->property("depth").toInt(); }
    QQuickItem* confirmButton() const { return visibleNamed(u"dialog-confirm"_s); }
};

// The gaps take 20 px in all: 50 gives (50 - 20) / 3 = 10, and 416 gives 396 / 3 = 132, the first
// width at the cap. Below 20 the result stays at 0 instead of going negative.
TEST(CustomThemesLayout, tiles_take_a_third_of_the_width_less_the_gaps_up_to_132_px)
{
    const struct {
        double available;
        double width;
    } cases[]
        = { { 0, 0 }, { 19, 0 }, { 20, 0 }, { 50, 10 }, { 320, 100 }, { 415, 395.0 / 3 }, { 416, 132 }, { 640, 132 } };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(CustomThemesController::tileWidth(c.available), c.width) << c.available;
}

TEST_F(CustomThemesTest, tiles_are_drawn_from_the_palette_of_the_look_showing)
{
    openHub();
    const auto& themes = builtInThemes();
    ASSERT_EQ(themes.size(), 9u);
    // Dark comes first, so the checks after the loop run in the light look.
    for (const bool dark : { true, false }) {
        SCOPED_TRACE(dark ? "dark" : "light");
        // The theme object is shared by the process too; the base fixture's destructor turns it
        // back to light.
        ThemeQml::instance()->setDark(dark);
        settle();
        QQuickItem* line = visibleNamed(u"themes-heading-line"_s);
        ASSERT_TRUE(line);
        EXPECT_TRUE(line->property("english").toString().endsWith(
            dark ? u"; dark is showing now."_s : u"; light is showing now."_s));
        for (const AppThemeSpec& theme : themes) {
            const ThemePalette& palette = dark ? theme.dark : theme.light;
            QQuickItem* miniature = visibleNamed(u"theme-"_s + theme.id + u"-miniature"_s);
            ASSERT_TRUE(miniature) << theme.id.toStdString();
            EXPECT_EQ(miniature->property("color").value<QColor>(), qcolour(palette.chatBackground))
                << theme.id.toStdString();
            EXPECT_NEAR(miniature->width(), 132, 0.01) << "640 px of page";
        }
    }
    // Three to a row.
    EXPECT_EQ(visibleNamed(u"theme-velkani"_s)->y(), visibleNamed(u"theme-ocean"_s)->y());
    // The fourth theme is the first that no longer fits in a row of three.
    EXPECT_GT(visibleNamed(u"theme-"_s + themes[3].id)->y(), visibleNamed(u"theme-velkani"_s)->y());

    tapOnPage("theme-forest-miniature");
    VELKANI_WAIT_TRUE(state().values().themeId == u"forest"_s);
    settle();
    // The 2.5 px border marks the tile of the chosen theme. Border is a grouped property, so its
    // width is read through the object it holds.
    EXPECT_EQ(visibleNamed(u"theme-forest-miniature"_s)->property("border").value<QObject*>()->property("width"), 2.5);
    saveScreenShots(m_window.get(), u"custom-themes-hub"_s);
}

TEST_F(CustomThemesTest, doors_are_marked_when_their_part_holds_the_users_colours)
{
    openHub();
    const QStringList ids { u"chat"_s, u"menus"_s, u"popups"_s, u"settings"_s, u"notices"_s, u"search"_s,
        u"data-cards"_s };
    for (const QString& id : ids)
        EXPECT_FALSE(doorSubtitle(id).endsWith(u" · your colours"_s)) << id.toStdString();

    // The menus' border off is a choice although no colour is set.
    state().appearance().setSurfaceSkin(SurfaceSkin {}.withEdges(false));
    settle();
    EXPECT_EQ(doorSubtitle(u"menus"_s), u"Background, text and border · your colours"_s);
    EXPECT_EQ(doorSubtitle(u"popups"_s), u"Background, border on or off, heading and text"_s);
    // This skin starts from an empty one and replaces the stored skin whole, so the menus' border
    // is on again and their mark has to go, while a placeholder colour alone is enough to mark the
    // search door.
    state().appearance().setSurfaceSkin(SurfaceSkin {}.withColour(SurfacePart::searchHint, 2));
    settle();
    EXPECT_FALSE(doorSubtitle(u"menus"_s).endsWith(u" · your colours"_s));
    EXPECT_EQ(doorSubtitle(u"search"_s), u"Background, placeholder text and border · your colours"_s);

    // Taking every chat colour back by hand takes the mark away.
    ChatSkin chat;
    chat.sent = 4;
    chat.preset = u"custom"_s;
    state().appearance().setChatSkin(chat);
    settle();
    EXPECT_EQ(doorSubtitle(u"chat"_s), u"Bubbles, background, buttons, wallpaper · your colours"_s);
    // The preset name "custom" stays behind, so the mark has to follow the colours and not the
    // name.
    chat.sent.reset();
    state().appearance().setChatSkin(chat);
    settle();
    EXPECT_EQ(doorSubtitle(u"chat"_s), u"Bubbles, background, buttons, wallpaper"_s);

    // Card preferences are saved asynchronously, unlike the skins above, hence the await.
    await(CardPrefs::instance().setColour(DataCardKind::links, 9));
    settle();
    EXPECT_EQ(doorSubtitle(u"data-cards"_s), u"Voice, Pings and Links cards · your colours"_s);
}

TEST_F(CustomThemesTest, doors_open_their_editors_on_this_navigator)
{
    openHub();
    tapOnPage("theme-menu-popups");
    VELKANI_WAIT_TRUE(visibleNamed(u"surface-theme.popups"_s) != nullptr);
    EXPECT_EQ(depth(), 2);
    // A new window gives a new navigator at depth 1, so the next door is not tapped underneath an
    // open editor.
    m_window.reset();
    openHub();
    tapOnPage("theme-menu-data-cards");
    VELKANI_WAIT_TRUE(visibleNamed(u"data-cards-theme"_s) != nullptr);
    m_window.reset();
    openHub();
    tapOnPage("theme-menu-chat");
    VELKANI_WAIT_TRUE(depth() == 2);
    settle();
    EXPECT_TRUE(visibleNamed(u"page.ChatWindowThemeScreen"_s) || visibleNamed(u"chat-window-theme"_s));
}

TEST_F(CustomThemesTest, the_reset_only_tells_when_everything_is_already_the_default)
{
    openHub();
    int notified = 0;
    // Connected after the hub has opened, so that just the changes caused by the reset are
    // counted.
    QObject::connect(m_state.get(), &ChangeNotifier::changed, m_state.get(), [&] { ++notified; });
    tapOnPage("skin-reset");
    VELKANI_WAIT_TRUE(noticeText() == u"This is already the Velkani default theme."_s);
    // Gives a dialog time to appear before its absence is checked.
    settle();
    EXPECT_FALSE(confirmButton()) << "nothing is asked";
    EXPECT_EQ(notified, 0);
}

TEST_F(CustomThemesTest, the_reset_asks_and_with_only_another_theme_changes_only_the_theme)
{
    // A hidden card action is no colour. It is set here to show that the confirmed reset leaves it
    // alone.
    await(CardPrefs::instance().setShows(VoiceCardAction::share, false));
    state().appearance().setTheme(u"forest"_s);
    openHub();
    // The encoded skins are compared as text later, which would also show a rewrite that decodes
    // to the same colours.
    const QString chat = state().values().chatSkin;
    const QString surfaces = state().values().surfaceSkin;

    // Cancelled: nothing changes.
    tapOnPage("skin-reset");
    VELKANI_WAIT_TRUE(visibleNamed(u"dialog-cancel"_s) != nullptr);
    tapShown("dialog-cancel");
    // The dialog has to be gone before the second round, or the next tap could meet it instead of
    // the hub.
    VELKANI_WAIT_TRUE(visibleNamed(u"dialog-cancel"_s) == nullptr);
    EXPECT_EQ(state().values().themeId, u"forest"_s);

    tapOnPage("skin-reset");
    VELKANI_WAIT_TRUE(confirmButton() != nullptr);
    tapShown("dialog-confirm");
    VELKANI_WAIT_TRUE(state().values().themeId == u"velkani"_s);
    EXPECT_EQ(state().values().chatSkin, chat);
    EXPECT_EQ(state().values().surfaceSkin, surfaces);
    EXPECT_FALSE(CardPrefs::instance().shows(VoiceCardAction::share));
}

TEST_F(CustomThemesTest, the_confirmed_reset_puts_every_part_back)
{
    ChatSkin chat;
    chat.received = 2;
    chat.wallpaper = Wallpaper::rings;
    state().appearance().setChatSkin(chat);
    // The menus get a colour and keep their border, while the pop-ups have nothing but their
    // border switched off, so their mark rests on the switch alone.
    state().appearance().setSurfaceSkin(SurfaceSkin {}.withColour(SurfacePart::menuFill, 1).withEdges(true, false));
    await(CardPrefs::instance().setColour(DataCardKind::voice, 5));
    openHub();
    saveScreenShots(m_window.get(), u"custom-themes-hub-coloured"_s);
    tapOnPage("skin-reset");
    VELKANI_WAIT_TRUE(confirmButton() != nullptr);
    tapShown("dialog-confirm");
    // The card colours are cleared asynchronously, so they are what the test waits for; the chat
    // and surface skins must be back to default by then.
    VELKANI_WAIT_TRUE(!CardPrefs::instance().hasColours());
    EXPECT_TRUE(chatSkin().isDefault());
    EXPECT_TRUE(surfaces().isDefault());
    settle();
    EXPECT_EQ(doorSubtitle(u"data-cards"_s), u"Voice, Pings and Links cards"_s);
    EXPECT_EQ(doorSubtitle(u"popups"_s), u"Background, border on or off, heading and text"_s);
}

} // namespace
} // namespace velkani::test
