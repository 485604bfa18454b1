/*
 * Turns the user's surface colours into JSON text and back, and makes changed copies of a skin.
 * Reading is lenient: an unusable entry is skipped, and unusable text yields the default skin. One
 * table of part names supplies the JSON keys in both directions. The with and without methods
 * leave their own object as it is and return an edited copy.
 */
#include "app/theme/surface_skin.h"
#include "app/util/json_parse.h"

namespace velkani {
namespace {

// Indexed by SurfacePart, so the order must match the enum. The strings are also the stored keys:
// renaming one makes fromJson pass over that colour in text saved under the former name.
const char* const kNames[] = {
    "menuFill",
    "menuText",
    "menuEdge",
    "popupFill",
    "popupEdge",
    "popupTitle",
    "popupText",
    "settingsIcon",
    "settingsArrow",
    "settingsTitle",
    "settingsText",
    "successFill",
    "successText",
    "infoFill",
    "infoText",
    "errorFill",
    "errorText",
    "searchFill",
    "searchHint",
    "searchEdge",
};
constexpr int kPartCount = int(std::size(kNames));

bool edgeOn(const Json& j, const char* key)
{
    // An edge is off just for a literal false; a missing key, null or the number 0 leaves it on.
    const auto it = j.find(key);
    return !(it != j.end() && it->is_boolean() && !it->get<bool>());
}

} // namespace

QString surfacePartName(SurfacePart part)
{
    return QString::fromLatin1(kNames[int(part)]);
}

std::vector<SurfacePart> surfaceGroupParts(SurfaceGroup group)
{
    using P = SurfacePart;
    switch (group) {
    case SurfaceGroup::menus:
        return { P::menuFill, P::menuText, P::menuEdge };
    case SurfaceGroup::popups:
        return { P::popupFill, P::popupEdge, P::popupTitle, P::popupText };
    case SurfaceGroup::settings:
        return { P::settingsIcon, P::settingsArrow, P::settingsTitle, P::settingsText };
    case SurfaceGroup::notices:
        return { P::successFill, P::successText, P::infoFill, P::infoText, P::errorFill, P::errorText };
    case SurfaceGroup::search:
        return { P::searchFill, P::searchHint, P::searchEdge };
    }
    return {};
}

SurfaceSkin SurfaceSkin::decode(const QString& text)
{
    if (text.isEmpty())
        return {};
    try {
        return fromJson(parseJsonOrThrow(text));
    } catch (...) {
        return {};
    }
}

SurfaceSkin SurfaceSkin::fromJson(const Json& j)
{
    SurfaceSkin skin;
    if (!j.is_object())
        return skin;
    if (const auto c = j.find("c"); c != j.end() && c->is_object()) {
        for (int i = 0; i < kPartCount; ++i) {
            const auto member = c->find(kNames[i]);
            if (member == c->end() || !member->is_number())
                continue;
            // A number that names no colour leaves this part unset while the remaining parts still
            // load.
            if (const auto code = colourCodeFromJson(*member))
                skin.colours.set(SurfacePart(i), *code);
        }
    }
    skin.menuEdges = edgeOn(j, "me");
    skin.popupEdges = edgeOn(j, "pe");
    return skin;
}

Json SurfaceSkin::toJson() const
{
    // The object under "c" is written even when empty, but an edge switch just when it is off, so
    // a default skin encodes as {"c":{}}.
    Json c = Json::object();
    for (const auto& [part, code] : colours.entries())
        c[kNames[int(part)]] = code;
    Json j = Json::object();
    j["c"] = std::move(c);
    if (!menuEdges)
        j["me"] = false;
    if (!popupEdges)
        j["pe"] = false;
    return j;
}

QString SurfaceSkin::encode() const
{
    return qstr(toJson().dump());
}

SurfaceSkin SurfaceSkin::withColour(SurfacePart part, std::optional<ColourCode> code) const
{
    SurfaceSkin out = *this;
    if (ChatSkin::valid(code))
        out.colours.set(part, *code);
    else
        out.colours.remove(part);
    return out;
}

SurfaceSkin SurfaceSkin::without(
    const std::vector<SurfacePart>& parts, std::optional<bool> menu, std::optional<bool> popup) const
{
    SurfaceSkin out = *this;
    for (SurfacePart part : parts)
        out.colours.remove(part);
    // An absent switch keeps this skin's own value. That is how withEdges(std::nullopt, false)
    // turns off the popup edges alone, through an empty list of parts.
    out.menuEdges = menu.value_or(menuEdges);
    out.popupEdges = popup.value_or(popupEdges);
    return out;
}

SurfaceSkin SurfaceSkin::withEdges(std::optional<bool> menu, std::optional<bool> popup) const
{
    return without({}, menu, popup);
}

} // namespace velkani
