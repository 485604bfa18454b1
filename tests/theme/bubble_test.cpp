/*
 * Checks the colours and patterns that are worked out from a theme, rather than the drawing
 * itself. Bubble tests decode a skin from JSON, lay it over a built-in theme and read the finished
 * bubbles, tokens and chat skin. Chrome tests instead change single surfaces of a palette and ask
 * for the resulting fills, inks and borders. Some checks pin exact ARGB values and others only
 * demand a minimum contrast, so that they hold across all built-in themes. Wallpaper tests count
 * and compare strokes for given sizes.
 */
#include "app/theme/velkani_chrome.h"
#include "app/theme/velkani_theme.h"
#include "app/theme/wallpaper_painter.h"

#include <gtest/gtest.h>

using namespace velkani;

namespace {

// Builds the theme the way a chat sees it: palette first, then the skin on top. Leaving out the
// skin gives the theme's own bubbles and wallpaper.
ThemeData themed(const char* id, bool dark, const ChatSkin& skin = {})
{
    const AppThemeSpec& spec = themeById(QString::fromUtf8(id));
    return withChatSkin(VelkaniTheme::from(dark ? spec.dark : spec.light), skin);
}

ChatSkin skinOf(const char* json)
{
    return ChatSkin::decode(QString::fromUtf8(json));
}

} // namespace

TEST(BubbleColors, default_skin_on_the_velkani_light_theme)
{
    const ThemeData t = themed("velkani", false);
    const BubbleInk out = t.bubbles->outgoing;
    const BubbleInk in = t.bubbles->incoming;
    EXPECT_EQ(out.fill, 0xFF505E31u);
    EXPECT_EQ(out.text, 0xFFFFFFFFu);
    EXPECT_NEAR(colour::contrast(out.fill, out.text), 7.0, 0.1);
    EXPECT_EQ(in.fill, 0xFF818C6Cu);
    // White reaches only about 3.56 on the theme's own fill: enough under 3:1.
    EXPECT_EQ(in.text, 0xFFFFFFFFu);
    EXPECT_TRUE(in.shadow);
    EXPECT_FALSE(out.shadow);
    EXPECT_EQ(in.quote, 0xFFD4D4D4u);
    EXPECT_EQ(in.quoteInk, 0xFF141414u);
    // The token must follow the bubble's text colour, or code that reads tokens would use a
    // different ink from code that reads the bubble.
    EXPECT_EQ(t.tokens.outInk, out.text);
    EXPECT_EQ(t.chatSkin->background, 0xFFFFFFFFu);
    EXPECT_EQ(t.chatSkin->wallpaper, Wallpaper::none);

    // The same fill picked by the user needs 4.5:1 and gets black at 87 %.
    const ThemeData picked = themed("ocean", false, skinOf(R"({"p":"custom","r":25267308})"));
    // 25267308 is 0x1818C6C, and its low 24 bits come out as the opaque fill 0xFF818C6C. The ocean
    // theme is used here so that this colour counts as a real choice.
    EXPECT_EQ(picked.bubbles->incoming.fill, 0xFF818C6Cu);
    EXPECT_EQ(picked.bubbles->incoming.text, 0xDD000000u);
    EXPECT_EQ(picked.tokens.inBubble, 0xFF818C6Cu);

    // Picking the theme's own colour is no choice at all.
    const ThemeData same = themed("velkani", false, skinOf(R"({"p":"custom","r":25267308})"));
    EXPECT_EQ(same.bubbles->incoming.text, 0xFFFFFFFFu);
}

TEST(BubbleColors, readable_colours_meet_the_contrast_rule_on_a_table_of_skins)
{
    // The last row uses both ends of the custom range: 16777216 is 0x1000000 and 33554431 is
    // 0x1FFFFFF, so their low 24 bits give pure black and pure white. The fifth row sets single
    // parts, a name colour for sent and a card colour for received bubbles.
    const char* skins[] = {
        R"({"p":"default"})",
        R"({"p":"custom","s":25267308,"r":25267308})", // mid-tone picks
        R"({"p":"custom","s":23,"r":19})", // white and black
        R"({"p":"custom","s":13,"r":14,"w":"hex"})", // warm presets
        R"({"p":"custom","s":17,"r":8,"sp":{"name":5},"rp":{"card":21}})",
        R"({"p":"custom","s":16777216,"r":33554431,"rs":false})",
    };
    for (const AppThemeSpec& spec : builtInThemes()) {
        for (bool dark : { false, true }) {
            for (const char* json : skins) {
                // Theme, brightness and skin all go into the trace, since one failing line below
                // could belong to any combination.
                SCOPED_TRACE(
                    (spec.id + (dark ? QStringLiteral(" dark ") : QStringLiteral(" light "))).toStdString() + json);
                const ChatSkin skin = skinOf(json);
                const ThemeData t = withChatSkin(VelkaniTheme::from(dark ? spec.dark : spec.light), skin);
                for (bool mine : { true, false }) {
                    const BubbleInk& s = mine ? t.bubbles->outgoing : t.bubbles->incoming;
                    const bool picked = (mine ? skin.sent : skin.received).has_value()
                        && *ChatSkin::colour(mine ? skin.sent : skin.received)
                            != (mine ? t.tokens.outA : t.tokens.inBubble);
                    EXPECT_GE(colour::contrast(s.text, s.fill), picked ? 4.5 : 3.0) << (mine ? "out" : "in");
                    EXPECT_GE(colour::contrast(s.cardInk, s.card), 3.0);
                    if (!(mine ? skin.sentParts : skin.receivedParts).get(BubblePart::card) && picked) {
                        EXPECT_GE(colour::contrast(s.cardInk, s.card), 4.5);
                    }
                    if (colour::contrast(s.name, s.fill) < 3) {
                        EXPECT_GE(colour::contrast(s.text, s.fill), 3.0);
                    }
                    // The accent and the ink from tokensOn are measured against the finished
                    // bubble fill, not the page, because they are drawn inside the bubble.
                    EXPECT_GE(colour::contrast(BubbleColors::accentOf(t, mine), s.fill), 3.0);
                    const VelkaniTokens on = BubbleColors::tokensOn(t, mine);
                    EXPECT_GE(colour::contrast(on.ink, s.fill), 3.0);
                }
            }
        }
    }
}

TEST(BubbleColors, a_chosen_text_colour_is_kept_while_time_and_card_use_readable_base)
{
    // Black text on black: kept as chosen; the time and card follow white.
    const ThemeData t = themed("mono", true, skinOf(R"({"p":"custom","s":19,"sp":{"text":19}})"));
    const BubbleInk out = t.bubbles->outgoing;
    // A text colour set by hand is exempt from the contrast rule, even at 1:1 as here.
    EXPECT_EQ(out.text, 0xFF000000u);
    EXPECT_EQ(out.time, colour::withOpacity(0xFFFFFFFF, 0.8));
    // White at 14 % is blended over the black fill, so the card is an opaque dark grey of about 36
    // per channel and not a translucent colour.
    EXPECT_EQ(out.card, colour::alphaBlend(colour::withOpacity(0xFFFFFFFF, 0.14), 0xFF000000));

    // A picture replaces the wallpaper.
    const ThemeData pictured = themed("forest", false, skinOf(R"({"p":"custom","w":"dots","i":"/gone.png"})"));
    EXPECT_EQ(pictured.chatSkin->wallpaper, Wallpaper::none);
    EXPECT_EQ(pictured.chatSkin->image, u"/gone.png");
    // Shows that forest brings leaves by itself, so the none above comes from the picture, which
    // also overrides the "dots" named in the skin.
    EXPECT_EQ(themed("forest", false).chatSkin->wallpaper, Wallpaper::leaves);

    const BubbleColors a = *t.bubbles;
    const BubbleColors b = *pictured.bubbles;
    // Bubble colours are not mixed during a theme change. They switch as a whole at the halfway
    // point: 0.3 still gives a, 0.5 already gives b.
    EXPECT_EQ(a.lerp(&b, 0.3), a);
    EXPECT_EQ(a.lerp(&b, 0.5), b);
}

TEST(Chrome, coloured_surfaces_win_and_ink_stays_readable)
{
    const ThemePalette base = themeById(QStringLiteral("dusk")).light;
    const ThemePalette popup = base.withSurfaces(SurfaceSkin().withColour(SurfacePart::popupFill, 19));
    EXPECT_EQ(VelkaniChrome::fill(popup), 0xFF000000u);
    EXPECT_EQ(VelkaniChrome::popupTitle(popup), 0xFFFFFFFFu);
    // A scope exists only if the popup has its own fill; the untouched base below gives none. Its
    // surfaces are small steps from the fill toward white, about 15 and 28 per channel on black.
    const auto scoped = VelkaniChrome::popupScope(VelkaniTokens::fromPalette(popup));
    ASSERT_TRUE(scoped);
    EXPECT_EQ(scoped->page, 0xFF000000u);
    EXPECT_EQ(scoped->surface, colour::lerp(0xFF000000, 0xFFFFFFFF, 0.06));
    EXPECT_EQ(scoped->surface2, colour::lerp(0xFF000000, 0xFFFFFFFF, 0.11));
    EXPECT_FALSE(VelkaniChrome::popupScope(VelkaniTokens::fromPalette(base)));

    const ThemePalette menu = base.withSurfaces(SurfaceSkin().withColour(SurfacePart::menuText, 7));
    EXPECT_EQ(VelkaniChrome::menuInk(menu), 0xFF2F6FA3u);
    // The weaker menu inks are the chosen colour at lower opacity. Without a chosen menu text, the
    // palette's ink2 is used as it stands.
    EXPECT_EQ(VelkaniChrome::menuInk2(menu), colour::withOpacity(0xFF2F6FA3, 0.78));
    EXPECT_EQ(VelkaniTokens::fromPalette(menu).menuMuted(), colour::withOpacity(0xFF2F6FA3, 0.6));
    EXPECT_EQ(VelkaniChrome::menuInk2(base), base.ink2);

    EXPECT_EQ(VelkaniChrome::searchHint(base), base.muted);
    const ThemePalette error = base.withSurfaces(SurfaceSkin().withColour(SurfacePart::errorFill, 23));
    // Only the fill was set, so the ink is derived from it: a white notice gets black at 87 %.
    EXPECT_EQ(VelkaniChrome::noticeInk(error, SurfacePart::errorFill, SurfacePart::errorText), 0xDD000000u);

    const ThemePalette edgeless = base.withSurfaces(SurfaceSkin().withEdges(std::nullopt, false));
    // Turning edges off reaches panels and tips only. The search box and inputs must keep their
    // border.
    EXPECT_FALSE(VelkaniChrome::panelShape(edgeless).outline.colour);
    EXPECT_FALSE(VelkaniChrome::tipBox(edgeless).border.colour);
    EXPECT_TRUE(VelkaniChrome::searchBox(edgeless).border.colour);
    EXPECT_TRUE(VelkaniChrome::inputBorder(edgeless).colour);

    // On dark palettes the input edge is the faintest blend toward the brand
    // that still reaches 3:1.
    for (const AppThemeSpec& spec : builtInThemes()) {
        const Argb edge = VelkaniChrome::inputEdgeColor(spec.dark);
        EXPECT_GE(colour::contrast(edge, spec.dark.page), 3.0) << spec.id.toStdString();
    }
}

TEST(Wallpaper, patterns_are_deterministic_and_confetti_scales_with_area)
{
    WallpaperPainter confetti { Wallpaper::confetti, 0xFFFFFFFF, 0.07 };
    // An area of 26,000 gives 10 strokes, one per 2,600 on average. The second size has only 1,200
    // and must give none rather than a minimum of one.
    EXPECT_EQ(confetti.strokes(QSizeF(260, 100)).size(), 10u);
    EXPECT_EQ(confetti.strokes(QSizeF(30, 40)).size(), 0u);
    const auto first = confetti.strokes(QSizeF(400, 300));
    const auto again = confetti.strokes(QSizeF(400, 300));
    // Has to be fatal, because the loop indexes both lists by the size of the first.
    ASSERT_EQ(first.size(), again.size());
    for (size_t i = 0; i < first.size(); ++i)
        EXPECT_EQ(first[i].path, again[i].path);

    // Colour and opacity are 0 here on purpose of counting alone: the number of strokes depends on
    // pattern and size, not on whether they would be visible.
    EXPECT_EQ((WallpaperPainter { Wallpaper::dots, 0, 0 }).strokes(QSizeF(56, 28)).size(), 2u);
    EXPECT_EQ((WallpaperPainter { Wallpaper::grid, 0, 0 }).strokes(QSizeF(56, 28)).size(), 3u);
    EXPECT_EQ((WallpaperPainter { Wallpaper::none, 0, 0 }).strokes(QSizeF(56, 28)).size(), 0u);
    EXPECT_EQ((WallpaperPainter { Wallpaper::rings, 0, 0 }).strokes(QSizeF(44, 44)).size(), 8u);

    WallpaperPainter same = confetti;
    // An identical copy needs no repaint, while a change of opacity alone, from 0.07 to 0.08, is
    // enough to ask for one.
    EXPECT_FALSE(same.shouldRepaint(confetti));
    same.opacity = 0.08;
    EXPECT_TRUE(same.shouldRepaint(confetti));
}
