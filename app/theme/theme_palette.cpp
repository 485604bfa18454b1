/*
 * Holds the built-in colours as one flat table, turns its rows into palettes, and keeps the
 * palette that the whole process shares. The theme list is assembled from the table on first use
 * and then stays unchanged, so themeById can hand out references into it. The shared palette is
 * separate from that list: it starts as a copy of one row and is replaced as a whole by
 * setCurrent. The currency icons at the end depend on neither; they map a region code to an icon
 * and an icon to its name.
 */
#include "app/theme/theme_palette.h"

#include <QSet>

namespace velkani {
namespace {

// One theme in one mode. The colours are positional: paletteOf reads them by index in the order
// listed below, so a new colour has to be added to that list, to the array size, to each row and
// to paletteOf together. A row with too few values still compiles, and its last colours become 0,
// which is fully transparent.
struct Row {
    const char16_t* theme;
    bool dark;
    // page, surface, surface2, ink, ink2, muted, border, brand, accent,
    // brandTint, onBrand, outBubble, inBubble, inInk, chatBackground,
    // softFill, onSoftFill, success, warn, danger
    Argb c[20];
    Wallpaper wallpaper;
};

// A theme has two rows, one light and one dark, tied to it by the id string and the dark flag, not
// by position. The one position that matters is index 1, which g_current takes as the starting
// palette, so the dark row of the first theme has to stay second. In the first row the twelfth
// value, 0xFF505E31, has index 11 and so becomes outBubble.
const Row kRows[] = {
    { u"velkani", false,
        { 0xFFFFFFFF, 0xFFFFFFFF, 0xFFEFF3E7, 0xFF141B0C, 0xFF4B5640, 0xFF727D66, 0xFF93968F, 0xFF96BE37, 0xFF5A7F13,
            0xFFE8F1CF, 0xFF141B0C, 0xFF505E31, 0xFF818C6C, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFE8F1CF, 0xFF141B0C, 0xFF5A7F13,
            0xFFB25A00, 0xFFCE3040 },
        Wallpaper::none },
    { u"velkani", true,
        { 0xFF000000, 0xFF000000, 0xFF1A1A1A, 0xFFF4F7EC, 0xFFB9C3A8, 0xFF8B9679, 0xFF595A56, 0xFF96BE37, 0xFFB7DA5E,
            0xFF1C2712, 0xFF141B0C, 0xFF505E31, 0xFF232D1A, 0xFFFFFFFF, 0xFF000000, 0xFF1C2712, 0xFFF4F7EC, 0xFFB7DA5E,
            0xFFE9A23B, 0xFFF04455 },
        Wallpaper::none },
    { u"forest", false,
        { 0xFFFAFCFB, 0xFFFFFFFF, 0xFFEEF6F1, 0xFF0D1C12, 0xFF395643, 0xFF65816F, 0xFF8C948F, 0xFF3E8E5B, 0xFF388052,
            0xFFE1F4E8, 0xFFFFFFFF, 0xFF2E6A44, 0xFFFFFFFF, 0xFF0D1C12, 0xFFEEF6F1, 0xFFE1F4E8, 0xFF0D1C12, 0xFF2E7D4F,
            0xFF9A5B00, 0xFFC8323C },
        Wallpaper::leaves },
    { u"forest", true,
        { 0xFF060C08, 0xFF0B140E, 0xFF15231A, 0xFFEEF6F1, 0xFFB4CBBC, 0xFF7E9A88, 0xFF5C635E, 0xFF3E8E5B, 0xFF419560,
            0xFF173020, 0xFFFFFFFF, 0xFF35794D, 0xFF1A281F, 0xFFEEF6F1, 0xFF060C08, 0xFF173020, 0xFFEEF6F1, 0xFF7ED49A,
            0xFFF0B860, 0xFFFF6B72 },
        Wallpaper::leaves },
    { u"ocean", false,
        { 0xFFFAFBFC, 0xFFFFFFFF, 0xFFEEF3F6, 0xFF0D151C, 0xFF394956, 0xFF657481, 0xFF8E9296, 0xFF2F6FA3, 0xFF2F6FA3,
            0xFFE1ECF4, 0xFFFFFFFF, 0xFF2A6493, 0xFFFFFFFF, 0xFF0D151C, 0xFFEEF3F6, 0xFFE1ECF4, 0xFF0D151C, 0xFF2E7D4F,
            0xFF9A5B00, 0xFFC8323C },
        Wallpaper::waves },
    { u"ocean", true,
        { 0xFF06090C, 0xFF0B1014, 0xFF151D23, 0xFFEEF3F6, 0xFFB4C0CB, 0xFF7E8E9A, 0xFF5C6063, 0xFF2F6FA3, 0xFF3885C3,
            0xFF172530, 0xFFFFFFFF, 0xFF2F6FA3, 0xFF1A2228, 0xFFEEF3F6, 0xFF06090C, 0xFF172530, 0xFFEEF3F6, 0xFF7ED49A,
            0xFFF0B860, 0xFFFF6B72 },
        Wallpaper::waves },
    { u"lagoon", false,
        { 0xFFFAFCFC, 0xFFFFFFFF, 0xFFEEF6F5, 0xFF0D1C1A, 0xFF395652, 0xFF65817D, 0xFF8C9493, 0xFF2A9D8F, 0xFF217D72,
            0xFFE1F4F2, 0xFFFFFFFF, 0xFF1D6D63, 0xFFFFFFFF, 0xFF0D1C1A, 0xFFEEF6F5, 0xFFE1F4F2, 0xFF0D1C1A, 0xFF2E7D4F,
            0xFF9A5B00, 0xFFC8323C },
        Wallpaper::grid },
    { u"lagoon", true,
        { 0xFF060C0B, 0xFF0B1413, 0xFF152321, 0xFFEEF6F5, 0xFFB4CBC8, 0xFF7E9A97, 0xFF5C6362, 0xFF2A9D8F, 0xFF2A9D8F,
            0xFF17302D, 0xFFFFFFFF, 0xFF1F756A, 0xFF1A2827, 0xFFEEF6F5, 0xFF060C0B, 0xFF17302D, 0xFFEEF6F5, 0xFF7ED49A,
            0xFFF0B860, 0xFFFF6B72 },
        Wallpaper::grid },
    { u"sunset", false,
        { 0xFFFCFAFA, 0xFFFFFFFF, 0xFFF6F0EE, 0xFF1C100D, 0xFF563F39, 0xFF816A65, 0xFF96908E, 0xFFE76F51, 0xFFCA3F1C,
            0xFFF4E5E1, 0xFFFFFFFF, 0xFFB03618, 0xFFFFFFFF, 0xFF1C100D, 0xFFF6F0EE, 0xFFF4E5E1, 0xFF1C100D, 0xFF2E7D4F,
            0xFF9A5B00, 0xFFC8323C },
        Wallpaper::diagonal },
    { u"sunset", true,
        { 0xFF0C0706, 0xFF140D0B, 0xFF231815, 0xFFF6F0EE, 0xFFCBB8B4, 0xFF9A847E, 0xFF645E5D, 0xFFE76F51, 0xFFE76F51,
            0xFF301C17, 0xFFFFFFFF, 0xFFC23C1B, 0xFF281D1A, 0xFFF6F0EE, 0xFF0C0706, 0xFF301C17, 0xFFF6F0EE, 0xFF7ED49A,
            0xFFF0B860, 0xFFFF6B72 },
        Wallpaper::diagonal },
    { u"dusk", false,
        { 0xFFFBFAFC, 0xFFFFFFFF, 0xFFF2EEF6, 0xFF130D1C, 0xFF453956, 0xFF706581, 0xFF938F97, 0xFF8E6BBF, 0xFF835DB9,
            0xFFE9E1F4, 0xFFFFFFFF, 0xFF734BAC, 0xFFFFFFFF, 0xFF130D1C, 0xFFF2EEF6, 0xFFE9E1F4, 0xFF130D1C, 0xFF2E7D4F,
            0xFF9A5B00, 0xFFC8323C },
        Wallpaper::dots },
    { u"dusk", true,
        { 0xFF08060C, 0xFF0F0B14, 0xFF1B1523, 0xFFF2EEF6, 0xFFBDB4CB, 0xFF8A7E9A, 0xFF605D64, 0xFF8E6BBF, 0xFF9372C2,
            0xFF221730, 0xFFFFFFFF, 0xFF7E56B6, 0xFF201A28, 0xFFF2EEF6, 0xFF08060C, 0xFF221730, 0xFFF2EEF6, 0xFF7ED49A,
            0xFFF0B860, 0xFFFF6B72 },
        Wallpaper::dots },
    { u"mono", false,
        { 0xFFFFFFFF, 0xFFFFFFFF, 0xFFF2F2F2, 0xFF141414, 0xFF4A4A4A, 0xFF7A7A7A, 0xFF949494, 0xFF2E2E2E, 0xFF2E2E2E,
            0xFFEDEDED, 0xFFFFFFFF, 0xFF1A1A1A, 0xFFF2F2F2, 0xFF141414, 0xFFFFFFFF, 0xFFEDEDED, 0xFF141414, 0xFF2E7D4F,
            0xFF9A5B00, 0xFFC8323C },
        Wallpaper::none },
    { u"mono", true,
        { 0xFF000000, 0xFF000000, 0xFF1A1A1A, 0xFFF2F2F2, 0xFFBDBDBD, 0xFF8A8A8A, 0xFF5A5A5A, 0xFFD6D6D6, 0xFFE6E6E6,
            0xFF262626, 0xFF0D0D0D, 0xFF2A2A2A, 0xFF151515, 0xFFFFFFFF, 0xFF000000, 0xFF1E1E1E, 0xFFF2F2F2, 0xFF7ED49A,
            0xFFF0B860, 0xFFFF6B72 },
        Wallpaper::none },
    { u"ember", false,
        { 0xFFFCFBFA, 0xFFFFFFFF, 0xFFF6F2EE, 0xFF1C150D, 0xFF564839, 0xFF817365, 0xFF95918D, 0xFFD98324, 0xFFA5631B,
            0xFFF4EBE1, 0xFF1C150D, 0xFF8A5317, 0xFFFFFFFF, 0xFF1C150D, 0xFFF6F2EE, 0xFFF4EBE1, 0xFF1C150D, 0xFF2E7D4F,
            0xFF9A5B00, 0xFFC8323C },
        Wallpaper::hex },
    { u"ember", true,
        { 0xFF0C0906, 0xFF14100B, 0xFF231C15, 0xFFF6F2EE, 0xFFCBC0B4, 0xFF9A8D7E, 0xFF64605D, 0xFFD98324, 0xFFD98324,
            0xFF302417, 0xFF1C150D, 0xFF9C5E1A, 0xFF28221A, 0xFFF6F2EE, 0xFF0C0906, 0xFF302417, 0xFFF6F2EE, 0xFF7ED49A,
            0xFFF0B860, 0xFFFF6B72 },
        Wallpaper::hex },
    { u"rose", false,
        { 0xFFFCFAFB, 0xFFFFFFFF, 0xFFF6EEF2, 0xFF1C0D13, 0xFF563945, 0xFF816571, 0xFF978F93, 0xFFC9407A, 0xFFC73874,
            0xFFF4E1E9, 0xFFFFFFFF, 0xFFAF3166, 0xFFFFFFFF, 0xFF1C0D13, 0xFFF6EEF2, 0xFFF4E1E9, 0xFF1C0D13, 0xFF2E7D4F,
            0xFF9A5B00, 0xFFC8323C },
        Wallpaper::rings },
    { u"rose", true,
        { 0xFF0C0608, 0xFF140B0F, 0xFF23151B, 0xFFF6EEF2, 0xFFCBB4BD, 0xFF9A7E8A, 0xFF645D60, 0xFFC9407A, 0xFFD0588B,
            0xFF301722, 0xFFFFFFFF, 0xFFBF3670, 0xFF281A20, 0xFFF6EEF2, 0xFF0C0608, 0xFF301722, 0xFFF6EEF2, 0xFF7ED49A,
            0xFFF0B860, 0xFFFF6B72 },
        Wallpaper::rings },
};

// Copies a row into named fields. The fields clear, outInk and surfaces have no column in the
// table and keep the defaults of ThemePalette: transparent, white and a skin without any user
// colours.
ThemePalette paletteOf(const Row& r)
{
    ThemePalette p;
    p.page = r.c[0];
    p.surface = r.c[1];
    p.surface2 = r.c[2];
    p.ink = r.c[3];
    p.ink2 = r.c[4];
    p.muted = r.c[5];
    p.border = r.c[6];
    p.brand = r.c[7];
    p.accent = r.c[8];
    p.brandTint = r.c[9];
    p.onBrand = r.c[10];
    p.outBubble = r.c[11];
    p.inBubble = r.c[12];
    p.inInk = r.c[13];
    p.chatBackground = r.c[14];
    p.softFill = r.c[15];
    p.onSoftFill = r.c[16];
    p.success = r.c[17];
    p.warn = r.c[18];
    p.danger = r.c[19];
    p.wallpaper = r.wallpaper;
    p.dark = r.dark;
    return p;
}

// Filled while static objects are being initialised. The order between source files is not fixed
// by the language, so a static initialiser elsewhere must not count on finding the colours here
// yet.
ThemePalette g_current = paletteOf(kRows[1]);

} // namespace

// Replaces the carried skin as a whole; nothing is merged with the one held before. The user's
// colours are stored beside the theme's own and are not written into fields such as surface or
// ink, so whoever draws has to consult surfaces for an override.
ThemePalette ThemePalette::withSurfaces(const SurfaceSkin& skin) const
{
    ThemePalette out = *this;
    out.clear = colour::kTransparent;
    out.outInk = colour::kWhite;
    out.surfaces = skin;
    return out;
}

const std::vector<AppThemeSpec>& builtInThemes()
{
    // Built by the first call and kept until the program ends. The language makes this
    // initialisation happen once even when several threads call at the same time, and since the
    // vector is const afterwards, references to its elements stay valid.
    static const std::vector<AppThemeSpec> themes = [] {
        // This array decides the order of the list and which theme is the fallback of themeById.
        // An id here needs its rows in kRows; without them the theme would keep two default
        // palettes whose colours are mostly 0.
        const std::pair<const char16_t*, const char16_t*> names[] = {
            { u"velkani", u"Velkani" },
            { u"forest", u"Forest" },
            { u"ocean", u"Ocean" },
            { u"lagoon", u"Lagoon" },
            { u"sunset", u"Sunset" },
            { u"dusk", u"Dusk" },
            { u"mono", u"Mono" },
            { u"ember", u"Ember" },
            { u"rose", u"Rose" },
        };
        std::vector<AppThemeSpec> list;
        for (const auto& [id, name] : names) {
            AppThemeSpec spec { QString::fromUtf16(id), QString::fromUtf16(name), {}, {} };
            // The scan goes on after a match because the same id occurs twice. For "forest" the
            // row with dark false fills spec.light and the next one, with dark true, fills
            // spec.dark.
            for (const Row& row : kRows) {
                if (spec.id == QStringView(row.theme))
                    (row.dark ? spec.dark : spec.light) = paletteOf(row);
            }
            list.push_back(std::move(spec));
        }
        return list;
    }();
    return themes;
}

// The comparison is exact, including case: "forest" finds its theme, while "Forest" or an empty id
// ends at the fallback.
const AppThemeSpec& themeById(const QString& id)
{
    for (const AppThemeSpec& spec : builtInThemes()) {
        if (spec.id == id)
            return spec;
    }
    // The list is never empty, so front is valid here.
    return builtInThemes().front();
}

// Returns a reference to the shared object, not a copy: a caller that holds on to it sees the
// colours change with the next setCurrent, and one that needs a fixed palette has to copy it.
const ThemePalette& VelkaniColors::current()
{
    return g_current;
}

void VelkaniColors::setCurrent(const ThemePalette& palette)
{
    g_current = palette;
}

// An absent or blank region and a code in none of the lists all give the neutral payments icon.
// For example " gb " is trimmed and raised to "GB", which gives pound, while "SE" is in no list
// and gives payments.
CurrencyIcon currencyIconForRegion(const std::optional<QString>& region)
{
    if (!region)
        return CurrencyIcon::payments;
    const QString code = region->trimmed().toUpper();
    if (code.isEmpty())
        return CurrencyIcon::payments;
    // Codes are upper case and parted by exactly one space, as the lookup needs. The lists are
    // tried from top to bottom and the first hit wins, so a code belongs in one list only.
    static const std::pair<CurrencyIcon, const char*> sets[] = {
        { CurrencyIcon::rupee, "IN PK LK NP MU SC" },
        { CurrencyIcon::euro,
            "AT BE HR CY EE FI FR DE GR IE IT LV LT LU MT NL PT SK SI ES AD MC SM VA ME XK GF GP "
            "MQ YT RE BL MF PM AX" },
        { CurrencyIcon::pound, "GB IM JE GG GI FK SH EG LB SY SS SD" },
        { CurrencyIcon::yen, "JP" },
        { CurrencyIcon::yuan, "CN" },
        { CurrencyIcon::ruble, "RU BY" },
        { CurrencyIcon::lira, "TR" },
        { CurrencyIcon::franc, "CH LI" },
        { CurrencyIcon::dollar,
            "US CA AU NZ SG HK TW MX AR CL CO UY DO CU BR EC SV PA PR JM TT BS BB BZ BM KY GY SR "
            "FJ LR NA BN ZW TL FM MH PW AS GU MP VI VG TC KI TV NR SB CK NU AG DM GD KN LC VC AI MS" },
    };
    for (const auto& [icon, codes] : sets) {
        // Splitting first makes the test one of whole codes. A plain substring search would also
        // accept a fragment such as "N" or a text that spans two entries.
        if (QString::fromLatin1(codes).split(u' ').contains(code))
            return icon;
    }
    return CurrencyIcon::payments;
}

QString currencyIconName(CurrencyIcon icon)
{
    // Indexed by CurrencyIcon, so a new enumerator needs its name at the same position; dollar,
    // for instance, is 8 and picks "attach_money_rounded". There is no range check, so the
    // argument has to be a declared enumerator.
    static const char* const names[] = { "currency_rupee_rounded", "euro_rounded", "currency_pound_rounded",
        "currency_yen_rounded", "currency_yuan_rounded", "currency_ruble_rounded", "currency_lira_rounded",
        "currency_franc_rounded", "attach_money_rounded", "payments_rounded" };
    return QString::fromLatin1(names[int(icon)]);
}

} // namespace velkani
