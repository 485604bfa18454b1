/*
 * Shows one surface group at a time as rows for QML and writes edits to the surface skin in the
 * app state. refresh() derives the rows, border switch and ring colour from the palette in effect.
 * setCode, flipEdge and reset work the other way: they read the stored skin, make a changed copy
 * and store it whole, leaving the cached members to the next refresh.
 */
#include "app/screens/themes/surface_theme.h"

#include "app/screens/themes/colour_codes.h"
#include "app/screens/themes/surface_group_info.h"
#include "app/state/app_state.h"
#include "app/state/appearance/appearance_family.h"
#include "app/theme/theme_qml.h"
#include "app/theme/velkani_chrome.h"

#include <QVariantMap>

using namespace Qt::StringLiterals;

namespace velkani {

SurfaceThemeController::SurfaceThemeController(QObject* parent) : ThemeChoiceView(parent)
{
    refresh();
}

QString SurfaceThemeController::group() const
{
    return SurfaceGroupInfo::name(m_group);
}

void SurfaceThemeController::setGroup(const QString& name)
{
    const std::optional<SurfaceGroup> group = SurfaceGroupInfo::fromName(name);
    // An unknown name keeps the current group.
    if (!group || *group == m_group)
        return;
    m_group = *group;
    refresh();
}

QString SurfaceThemeController::title() const
{
    return SurfaceGroupInfo::title(m_group);
}

SurfaceSkin SurfaceThemeController::skin()
{
    const AppState* current = state();
    return current ? SurfaceSkin::decode(current->values().surfaceSkin) : SurfaceSkin {};
}

void SurfaceThemeController::store(const SurfaceSkin& skin)
{
    // With no state in scope the change is dropped.
    if (AppState* current = state())
        current->appearance().setSurfaceSkin(skin);
}

void SurfaceThemeController::refresh()
{
    // One copy of the palette feeds everything below, so rows, warnings, switch and ring agree
    // with each other.
    const ThemePalette palette = shown().tokens.palette;
    QVariantList rows;
    for (const SurfaceRow& row : SurfaceGroupInfo::parts(m_group))
        rows.append(QVariantMap { { u"part"_s, surfacePartName(row.part) }, { u"label"_s, row.label },
            { u"icon"_s, row.icon }, { u"code"_s, colourCodeValue(palette.surfaces.code(row.part)) },
            { u"fallback"_s, qcolour(row.colour(palette)) }, { u"defaultLabel"_s, row.defaultLabel },
            { u"warning"_s, SurfaceGroupInfo::warning(row, palette) } });
    // Groups without a border switch get the menu value here, so edgeOn means something only while
    // hasEdge is true.
    const bool edgeOn = m_group == SurfaceGroup::popups ? palette.surfaces.popupEdges : palette.surfaces.menuEdges;
    const QColor ring = qcolour(VelkaniChrome::popupEdgeColor(palette));
    // A change of group gets past this test because no two groups share the same row labels, so
    // group and title are notified too.
    if (rows == m_rows && edgeOn == m_edgeOn && ring == m_ringColour)
        return;
    m_rows = std::move(rows);
    m_edgeOn = edgeOn;
    m_ringColour = ring;
    Q_EMIT changed();
}

void SurfaceThemeController::setCode(const QString& part, const QVariant& code)
{
    // Only parts of the group now showing can be set; another part's name does nothing.
    for (const SurfaceRow& row : SurfaceGroupInfo::parts(m_group))
        if (surfacePartName(row.part) == part)
            store(skin().withColour(row.part, colourCodeOf(code)));
}

void SurfaceThemeController::flipEdge()
{
    const SurfaceSkin current = skin();
    if (m_group == SurfaceGroup::menus)
        store(current.withEdges(!current.menuEdges));
    else if (m_group == SurfaceGroup::popups)
        store(current.withEdges(std::nullopt, !current.popupEdges));
}

void SurfaceThemeController::reset()
{
    const std::vector<SurfacePart> parts = surfaceGroupParts(m_group);
    // Only the group being reset passes true for its border; nullopt stands for a switch that is
    // not part of this reset.
    const std::optional<bool> menu = m_group == SurfaceGroup::menus ? std::optional<bool>(true) : std::nullopt;
    const std::optional<bool> popup = m_group == SurfaceGroup::popups ? std::optional<bool>(true) : std::nullopt;
    store(skin().without(parts, menu, popup));
}

} // namespace velkani
