/*
 * Holds the fixed description of each surface group and answers questions about it. A static table
 * maps a group to its rows, and the rows carry functions instead of colours, so the same table
 * serves any palette: a caller passes the palette in and gets the colour in effect or the one it
 * is read on. The group names act as keys, with fromName undoing name, while titles and labels are
 * for display.
 */
#include "app/screens/themes/surface_group_info.h"

#include "app/screens/themes/theme_contrast.h"
#include "app/theme/velkani_chrome.h"

#include <algorithm>
#include <map>

using namespace Qt::StringLiterals;

namespace velkani {
namespace {

using P = SurfacePart;
using C = VelkaniChrome;

// table() copies this string and the next into its rows on its first call, so that call has to
// come after the constants here are initialised.
const QString kOwn = u"The theme's own"_s;
const QString kAutomatic = QString::fromUtf16(kAutomaticColour);

// Wraps the page colour in a function so that it fits a row's readOn, for parts that are read
// against the page.
Argb page(const ThemePalette& p)
{
    return p.page;
}

// A settings colour: the chosen one, else the theme's.
SurfaceRow::Colour chosenElse(SurfacePart part, Argb ThemePalette::*fallback)
{
    // The fallback is a pointer to a palette member and is read only when the function is called,
    // so it follows whichever palette is passed in.
    return [part, fallback](const ThemePalette& p) { return p.surfaces[part].value_or(p.*fallback); };
}

SurfaceRow::Colour noticeFill(SurfacePart fill)
{
    // Binds the part, leaving a function of the palette alone; the same helper gives a fill row
    // its colour and the matching text row its readOn.
    return [fill](const ThemePalette& p) { return C::noticeFill(p, fill); };
}

SurfaceRow::Colour noticeInk(SurfacePart fill, SurfacePart text)
{
    // The text part travels with its fill, so both have to belong to the same kind of notice, as
    // the pairs in the table do.
    return [fill, text](const ThemePalette& p) { return C::noticeInk(p, fill, text); };
}

const std::map<SurfaceGroup, std::vector<SurfaceRow>>& table()
{
    // Built once, on the first call. Fill rows leave readOn empty and so never warn; text in
    // menus, pop-ups, notices and search is read on its group's or notice's own fill; borders and
    // the settings rows are read on the page. Text rows ask for 4.5, while borders, settings icons
    // and arrows, and the search placeholder ask for 3.
    static const std::map<SurfaceGroup, std::vector<SurfaceRow>> rows {
        { SurfaceGroup::menus,
            {
                { P::menuFill, u"Background"_s, u"format_color_fill"_s, C::menuFill, {}, kTextContrast, kOwn },
                { P::menuText, u"Text"_s, u"text_fields"_s, C::menuInk, C::menuFill, kTextContrast, kAutomatic },
                { P::menuEdge, u"Border"_s, u"crop_square"_s, C::menuEdgeColor, page, kAccentContrast, kOwn },
            } },
        { SurfaceGroup::popups,
            {
                { P::popupFill, u"Background"_s, u"format_color_fill"_s, C::fill, {}, kTextContrast, kOwn },
                { P::popupEdge, u"Border"_s, u"crop_square"_s, C::popupEdgeColor, page, kAccentContrast, kOwn },
                { P::popupTitle, u"Heading"_s, u"title"_s, C::popupTitle, C::fill, kTextContrast, kAutomatic },
                { P::popupText, u"Sub-text"_s, u"notes"_s, C::popupText, C::fill, kTextContrast, kAutomatic },
            } },
        { SurfaceGroup::settings,
            {
                { P::settingsIcon, u"Icons"_s, u"category"_s,
                    [](const ThemePalette& p) {
                        // The deep brand: the brand itself on dark pages, its accent on light ones.
                        return p.surfaces[P::settingsIcon].value_or(p.dark ? p.brand : p.accent);
                    },
                    page, kAccentContrast, kOwn },
                { P::settingsArrow, u"Right arrow"_s, u"chevron_right"_s,
                    chosenElse(P::settingsArrow, &ThemePalette::muted), page, kAccentContrast, kOwn },
                { P::settingsTitle, u"Item heading"_s, u"title"_s, chosenElse(P::settingsTitle, &ThemePalette::ink),
                    page, kTextContrast, kOwn },
                { P::settingsText, u"Sub-text"_s, u"notes"_s, chosenElse(P::settingsText, &ThemePalette::muted), page,
                    kTextContrast, kOwn },
            } },
        { SurfaceGroup::notices,
            {
                { P::successFill, u"Success background"_s, u"format_color_fill"_s, noticeFill(P::successFill), {},
                    kTextContrast, kOwn },
                { P::successText, u"Success text"_s, u"text_fields"_s, noticeInk(P::successFill, P::successText),
                    noticeFill(P::successFill), kTextContrast, kAutomatic },
                { P::infoFill, u"Information & warning background"_s, u"format_color_fill"_s, noticeFill(P::infoFill),
                    {}, kTextContrast, kOwn },
                { P::infoText, u"Information & warning text"_s, u"text_fields"_s, noticeInk(P::infoFill, P::infoText),
                    noticeFill(P::infoFill), kTextContrast, kAutomatic },
                { P::errorFill, u"Error background"_s, u"format_color_fill"_s, noticeFill(P::errorFill), {},
                    kTextContrast, kOwn },
                { P::errorText, u"Error text"_s, u"text_fields"_s, noticeInk(P::errorFill, P::errorText),
                    noticeFill(P::errorFill), kTextContrast, kAutomatic },
            } },
        { SurfaceGroup::search,
            {
                { P::searchFill, u"Background"_s, u"format_color_fill"_s, C::searchFill, {}, kTextContrast, kOwn },
                { P::searchHint, u"Placeholder text"_s, u"short_text"_s, C::searchHint, C::searchFill, kAccentContrast,
                    kAutomatic },
                { P::searchEdge, u"Border"_s, u"crop_square"_s, C::searchEdge, page, kAccentContrast, kOwn },
            } },
    };
    return rows;
}

} // namespace

const std::vector<SurfaceGroup>& SurfaceGroupInfo::groups()
{
    // fromName searches this list, so a group left out here could not be found by its name.
    static const std::vector<SurfaceGroup> all { SurfaceGroup::menus, SurfaceGroup::popups, SurfaceGroup::settings,
        SurfaceGroup::notices, SurfaceGroup::search };
    return all;
}

// These are the keys fromName compares against, so they have to stay distinct; the wording for the
// user is in title().
QString SurfaceGroupInfo::name(SurfaceGroup group)
{
    switch (group) {
    case SurfaceGroup::menus:
        return u"menus"_s;
    case SurfaceGroup::popups:
        return u"popups"_s;
    case SurfaceGroup::settings:
        return u"settings"_s;
    case SurfaceGroup::notices:
        return u"notices"_s;
    case SurfaceGroup::search:
        break;
    }
    return u"search"_s;
}

std::optional<SurfaceGroup> SurfaceGroupInfo::fromName(const QString& name)
{
    // The comparison is exact and minds case: "menus" finds its group, "Menus" gives nullopt.
    for (SurfaceGroup group : groups())
        if (SurfaceGroupInfo::name(group) == name)
            return group;
    return std::nullopt;
}

QString SurfaceGroupInfo::title(SurfaceGroup group)
{
    switch (group) {
    case SurfaceGroup::menus:
        return u"Menu drop-downs"_s;
    case SurfaceGroup::popups:
        return u"Pop-up screens"_s;
    case SurfaceGroup::settings:
        return u"Settings"_s;
    case SurfaceGroup::notices:
        return u"On-screen messages"_s;
    case SurfaceGroup::search:
        break;
    }
    return u"Search bar"_s;
}

const std::vector<SurfaceRow>& SurfaceGroupInfo::parts(SurfaceGroup group)
{
    // at() throws std::out_of_range for a group with no entry, so a new group needs its rows in
    // the table. The returned reference stays valid because the table is static and const.
    return table().at(group);
}

bool SurfaceGroupInfo::chosen(SurfaceGroup group, const SurfaceSkin& skin)
{
    const std::vector<SurfacePart> parts = surfaceGroupParts(group);
    if (std::any_of(parts.begin(), parts.end(), [&](SurfacePart part) { return skin.code(part).has_value(); }))
        return true;
    // A border turned off counts as a choice even with no colour set, but only for the group that
    // owns the switch: with menuEdges false and no codes, menus gives true and settings gives
    // false.
    return (group == SurfaceGroup::menus && !skin.menuEdges) || (group == SurfaceGroup::popups && !skin.popupEdges);
}

QString SurfaceGroupInfo::warning(const SurfaceRow& row, const ThemePalette& palette)
{
    // readOn is tested first because calling an empty std::function throws. A part without a code
    // shows the theme's colour, which is not measured.
    if (!row.readOn || !palette.surfaces.code(row.part))
        return {};
    return hardToReadHere(row.colour(palette), row.readOn(palette), row.minimum);
}

} // namespace velkani
