#pragma once

// The user's own colours for menus, popups, settings rows, notices and
// search boxes, and the two edge switches. Stored as compact JSON text.

#include "app/theme/chat_skin.h"

#include <QString>

#include <optional>
#include <vector>

namespace velkani {

enum class SurfacePart {
    menuFill,
    menuText,
    menuEdge,
    popupFill,
    popupEdge,
    popupTitle,
    popupText,
    settingsIcon,
    settingsArrow,
    settingsTitle,
    settingsText,
    successFill,
    successText,
    infoFill,
    infoText,
    errorFill,
    errorText,
    searchFill,
    searchHint,
    searchEdge,
};
enum class SurfaceGroup { menus, popups, settings, notices, search };

QString surfacePartName(SurfacePart part);
// The parts the theme editor shows in a group, in order.
std::vector<SurfacePart> surfaceGroupParts(SurfaceGroup group);

class SurfaceSkin {
public:
    PartCodes<SurfacePart> colours;
    bool menuEdges = true;
    bool popupEdges = true;

    static SurfaceSkin decode(const QString& text);
    static SurfaceSkin fromJson(const Json& value);
    Json toJson() const;
    QString encode() const;

    // The colour of a coloured part, else none.
    std::optional<Argb> operator[](SurfacePart part) const { return ChatSkin::colour(code(part)); }
    std::optional<ColourCode> code(SurfacePart part) const { return colours.get(part); }

    // Sets the part for a valid code; removes it for none or an invalid code.
    SurfaceSkin withColour(SurfacePart part, std::optional<ColourCode> code) const;
    SurfaceSkin without(const std::vector<SurfacePart>& parts, std::optional<bool> menuEdges = std::nullopt,
        std::optional<bool> popupEdges = std::nullopt) const;
    SurfaceSkin withEdges(std::optional<bool> menu = std::nullopt, std::optional<bool> popup = std::nullopt) const;
    bool isDefault() const { return colours.empty() && menuEdges && popupEdges; }

    bool operator==(const SurfaceSkin& other) const
    {
        return menuEdges == other.menuEdges && popupEdges == other.popupEdges && colours == other.colours;
    }
    size_t hash() const { return qHashMulti(0, menuEdges, popupEdges, colours.hash()); }
};

inline size_t qHash(const SurfaceSkin& skin, size_t seed = 0)
{
    return skin.hash() ^ seed;
}

} // namespace velkani
