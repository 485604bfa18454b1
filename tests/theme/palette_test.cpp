/*
 * Compares the built-in colour palettes with a text table, and then checks what is built from a
 * palette: tokens, skins and chrome. readTable turns each table line into a PaletteRow; the first
 * test looks up the theme by the row's id and compares its colours by position, so the array in
 * the test and the table's columns must keep the same order. A currency icon lookup and the page
 * fade are covered as well. One test reads the current palette, which is shared state, and relies
 * on no other theme having been shown before.
 */
#include "app/theme/velkani_chrome.h"
#include "app/theme/velkani_theme.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace velkani;

namespace {

struct PaletteRow {
    QString theme;
    bool dark = false;
    QStringList hex; // page .. danger, in the table's column order
    QString wallpaper;
};

// The table of built-in palettes as published, one row per theme and mode.
std::vector<PaletteRow> readTable()
{
    // A failed open is only recorded here. The read then yields no rows, and the size assertion in
    // the calling test stops it.
    QFile file(qEnvironmentVariable("VELKANI_SOURCE_DIR") + QStringLiteral("/tests/theme/data/palettes.txt"));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << "palettes.txt";
    std::vector<PaletteRow> rows;
    for (const QByteArray& raw : file.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        // The first and last characters go before the split, so that |a|b| gives two cells and not
        // four with an empty one at each end.
        QStringList cells = line.mid(1, line.size() - 2).split(u'|');
        for (QString& c : cells)
            c = c.trimmed();
        // A row needs at least 23 cells: id, mode, twenty colours at 2 to 21 and the wallpaper at
        // 22. Any mode other than "dark" counts as light.
        rows.push_back({ cells[0], cells[1] == u"dark", cells.mid(2, 20), cells[22] });
    }
    return rows;
}

Argb hex(const QString& rrggbb)
{
    // The table holds no alpha, so full opacity is added: 96BE37 becomes 0xFF96BE37. Text that is
    // no hex number turns into opaque black, because toUInt returns 0 for it.
    return 0xFF000000u | rrggbb.toUInt(nullptr, 16);
}

} // namespace

TEST(Palettes, every_built_in_palette_and_its_tokens_match_the_table)
{
    const auto rows = readTable();
    // Nine themes, each in a light and a dark mode.
    ASSERT_EQ(rows.size(), 18u);
    for (const PaletteRow& row : rows) {
        SCOPED_TRACE((row.theme + (row.dark ? QStringLiteral(" dark") : QStringLiteral(" light"))).toStdString());
        const AppThemeSpec& spec = themeById(row.theme);
        // themeById answers an unknown id with the first theme, so without this check a misspelt
        // row would be compared with the wrong palette.
        ASSERT_EQ(spec.id, row.theme);
        const ThemePalette& p = row.dark ? spec.dark : spec.light;
        const Argb expected[] = { p.page, p.surface, p.surface2, p.ink, p.ink2, p.muted, p.border, p.brand, p.accent,
            p.brandTint, p.onBrand, p.outBubble, p.inBubble, p.inInk, p.chatBackground, p.softFill, p.onSoftFill,
            p.success, p.warn, p.danger };
        for (int i = 0; i < 20; ++i)
            EXPECT_EQ(expected[i], hex(row.hex[i])) << "column " << i;
        EXPECT_EQ(wallpaperName(p.wallpaper), row.wallpaper);
        EXPECT_EQ(p.dark, row.dark);
        // These fields are the same in every built-in palette and therefore have no column in the
        // table.
        EXPECT_EQ(p.clear, 0x00000000u);
        EXPECT_EQ(p.outInk, 0xFFFFFFFFu);
        EXPECT_TRUE(p.surfaces.isDefault());

        const VelkaniTokens t = VelkaniTheme::from(p).tokens;
        EXPECT_EQ(t.palette, p);
        // Pairs of a token and the palette colour it comes from. Four differently named tokens
        // share the accent, and both outgoing bubble colours share outBubble.
        const Argb same[][2] = { { t.page, p.page }, { t.surface, p.surface }, { t.surface2, p.surface2 },
            { t.ink, p.ink }, { t.ink2, p.ink2 }, { t.muted, p.muted }, { t.border, p.border }, { t.green, p.accent },
            { t.magenta, p.accent }, { t.cyan, p.accent }, { t.violet, p.accent }, { t.danger, p.danger },
            { t.outA, p.outBubble }, { t.outB, p.outBubble }, { t.outInk, 0xFFFFFFFF }, { t.inBubble, p.inBubble },
            { t.inInk, p.inInk } };
        for (const auto& [got, want] : same)
            EXPECT_EQ(got, want);
        // Shadow and glow depend on the mode alone, not on the theme.
        EXPECT_EQ(t.shadow, row.dark ? 0x85000000u : 0x29334A1Au);
        EXPECT_DOUBLE_EQ(t.glow, row.dark ? 0.0 : 0.48);
        EXPECT_EQ(t.divider(), p.border);
        // The ink keeps its colour but gets the alpha 0xD6, which is 214 of 255 or about 84 %.
        EXPECT_EQ(t.inkSoft(), (p.ink & 0xFFFFFF) | 0xD6000000u);
    }
}

TEST(Palettes, themes_are_listed_in_order_and_an_unknown_id_shows_the_first)
{
    QStringList ids, names;
    for (const AppThemeSpec& spec : builtInThemes()) {
        ids << spec.id;
        names << spec.name;
    }
    // Joining the ids checks their order and their number in one comparison.
    EXPECT_EQ(ids.join(u','), u"velkani,forest,ocean,lagoon,sunset,dusk,mono,ember,rose");
    EXPECT_EQ(names.join(u','), u"Velkani,Forest,Ocean,Lagoon,Sunset,Dusk,Mono,Ember,Rose");
    EXPECT_EQ(themeById(QStringLiteral("nope")).id, u"velkani");
    // Before the first theme is shown the current palette is the Velkani dark one.
    EXPECT_EQ(VelkaniColors::brandDeep(), 0xFF96BE37u);
    EXPECT_EQ(VelkaniColors::current(), builtInThemes().front().dark);
}

TEST(Palettes, with_surfaces_replaces_only_the_skin_and_resets_clear_and_out_ink)
{
    ThemePalette p = themeById(QStringLiteral("ocean")).light;
    // Both fields are moved away from their usual values, otherwise the reset done by withSurfaces
    // would not show.
    p.clear = 0x11223344;
    p.outInk = 0xFF000000;
    const SurfaceSkin skin = SurfaceSkin().withColour(SurfacePart::menuFill, 5);
    const ThemePalette q = p.withSurfaces(skin);
    EXPECT_EQ(q.clear, 0u);
    EXPECT_EQ(q.outInk, 0xFFFFFFFFu);
    EXPECT_EQ(q.surfaces, skin);
    // The three fields that are meant to change are put back, and then the whole palette is
    // compared. A change to any other compared field fails here without having to be listed.
    ThemePalette back = q;
    back.clear = p.clear;
    back.outInk = p.outInk;
    back.surfaces = p.surfaces;
    EXPECT_EQ(back, p);
}

TEST(Tokens, copy_with_keeps_fixed_fields_and_lerp_flips_the_palette_at_half)
{
    const VelkaniTokens a = VelkaniTokens::fromPalette(themeById(QStringLiteral("velkani")).light);
    const VelkaniTokens b = VelkaniTokens::fromPalette(themeById(QStringLiteral("rose")).dark);
    EXPECT_EQ(a.copyWith({}), a);
    VelkaniTokens::Change all;
    // Only these four fields are replaced. The palette stays the old one, so after copyWith a
    // token may differ from the palette colour it was first taken from.
    all.page = all.ink = all.outA = all.inInk = 0xFF123456;
    const VelkaniTokens c = a.copyWith(all);
    EXPECT_EQ(c.page, 0xFF123456u);
    EXPECT_EQ(c.inInk, 0xFF123456u);
    EXPECT_EQ(c.palette, a.palette);
    EXPECT_EQ(c.danger, a.danger);
    EXPECT_EQ(c.shadow, a.shadow);
    EXPECT_EQ(c.glow, a.glow);

    // The palette is taken whole from one side, while numbers and colours are blended.
    EXPECT_EQ(a.lerp(&b, 0.49).palette, a.palette);
    EXPECT_EQ(a.lerp(&b, 0.5).palette, b.palette);
    EXPECT_EQ(a.lerp(&b, 0), a);
    VelkaniTokens end = a.lerp(&b, 1);
    EXPECT_EQ(end, b);
    // The glow runs from 0.48 in the light palette to 0 in the dark one: 0.48 - 0.48 * 0.25 =
    // 0.36.
    EXPECT_DOUBLE_EQ(a.lerp(&b, 0.25).glow, 0.36);
    EXPECT_EQ(a.lerp(&b, 0.5).page, colour::lerp(a.page, b.page, 0.5));
    // With nothing to blend towards, the start comes back unchanged whatever the position.
    EXPECT_EQ(a.lerp(nullptr, 0.7), a);
}

TEST(Currency, region_codes_pick_their_icon)
{
    // The first two rows show that spaces and letter case are ignored. The last three show that an
    // unknown, empty or incomplete code falls back to the neutral icon.
    const std::pair<const char*, CurrencyIcon> rows[] = {
        { " in ", CurrencyIcon::rupee },
        { "br", CurrencyIcon::dollar },
        { "EG", CurrencyIcon::pound },
        { "DE", CurrencyIcon::euro },
        { "JP", CurrencyIcon::yen },
        { "CN", CurrencyIcon::yuan },
        { "BY", CurrencyIcon::ruble },
        { "TR", CurrencyIcon::lira },
        { "LI", CurrencyIcon::franc },
        { "XX", CurrencyIcon::payments },
        { "", CurrencyIcon::payments },
        { "E", CurrencyIcon::payments },
    };
    for (const auto& [code, icon] : rows)
        EXPECT_EQ(currencyIconForRegion(QString::fromUtf8(code)), icon) << code;
    EXPECT_EQ(currencyIconForRegion(std::nullopt), CurrencyIcon::payments);
}

TEST(ThemeAssembly, default_skin_gives_page_filled_chrome_with_an_edge_and_only_the_tokens)
{
    const ThemePalette p = themeById(QStringLiteral("velkani")).light;
    const ThemeData t = VelkaniTheme::from(p);
    EXPECT_EQ(t.dialog.background, p.page);
    EXPECT_EQ(t.sheet.background, p.page);
    EXPECT_EQ(t.menu.fill, p.page);
    // The brand is too faint on white; edges use the accent.
    EXPECT_EQ(t.dialog.shape, (ChromeShape { 16, ChromeEdge { 0xFF5A7F13 } }));
    EXPECT_EQ(t.sheet.shape.radius, 22);
    EXPECT_EQ(t.menu.shape.outline.width, 1.25);
    EXPECT_EQ(t.tooltip.box.radius, 10);
    EXPECT_EQ(t.textColour(TextRole::bodySmall), p.ink);
    EXPECT_EQ(t.textColour(TextRole::headlineSmall), p.ink2);
    EXPECT_FALSE(t.bubbles);
    EXPECT_FALSE(t.chatSkin);
    // The dark palette gets another edge colour than the light one, the same value that
    // brandDeep() returns in the listing test.
    EXPECT_EQ(VelkaniChrome::edgeColor(themeById(QStringLiteral("velkani")).dark), 0xFF96BE37u);

    // Fade-through: invisible for the first 55 % of the push, faded out once
    // the covering route passes 45 %.
    EXPECT_EQ(fadeThroughOpacity(0.5, 0), 0);
    EXPECT_EQ(fadeThroughOpacity(1, 0), 1);
    // 0.8 lies (0.8 - 0.55) / 0.45, or about 56 %, into the visible stretch.
    EXPECT_GT(fadeThroughOpacity(0.8, 0), 0.5);
    EXPECT_EQ(fadeThroughOpacity(1, 0.45), 0);
    // 0.1 is 22 % of the way to 0.45, where a straight line would already be down to 0.78. Staying
    // above 0.9 takes a curve that starts slowly.
    EXPECT_GT(fadeThroughOpacity(1, 0.1), 0.9);
}
