#pragma once

// What the surface editor shows for each group of surfaces: its title and,
// per part, the row's label, icon, the colour in effect, what the colour is
// read on (only such rows can warn), the minimum ratio and the subtitle
// while the theme's own colour shows.

#include "app/theme/surface_skin.h"
#include "app/theme/theme_palette.h"

#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace velkani {

struct SurfaceRow {
    using Colour = std::function<Argb(const ThemePalette&)>;

    SurfacePart part;
    QString label;
    QString icon;
    Colour colour;
    Colour readOn; // empty: never warns
    double minimum;
    QString defaultLabel;
};

class SurfaceGroupInfo {
public:
    static const std::vector<SurfaceGroup>& groups();
    static QString name(SurfaceGroup group);
    static std::optional<SurfaceGroup> fromName(const QString& name);
    static QString title(SurfaceGroup group);
    // The group's rows in order; their parts are surfaceGroupParts(group).
    static const std::vector<SurfaceRow>& parts(SurfaceGroup group);
    // Whether the skin holds a colour of the group, or turned its border off.
    static bool chosen(SurfaceGroup group, const SurfaceSkin& skin);
    // The row's contrast warning on `palette`; empty when the skin holds no
    // code for the part, the row reads on nothing, or the ratio is enough.
    static QString warning(const SurfaceRow& row, const ThemePalette& palette);
};

} // namespace velkani
