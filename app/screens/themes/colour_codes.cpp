/*
 * Converts colour codes between QML's loosely typed values and the optional codes of the chat
 * skin, which does the actual colour work. Incoming values pass through colourCodeOf(), so null,
 * undefined and non-numbers are handled alike.
 */
#include "app/screens/themes/colour_codes.h"

#include "app/theme/theme_qml.h"

#include <QJSEngine>

#include <cmath>

namespace velkani {

std::optional<ColourCode> colourCodeOf(const QVariant& value)
{
    if (!value.isValid() || value.isNull())
        return std::nullopt;
    bool ok = false;
    const double number = value.toDouble(&ok);
    // NaN and infinity pass as doubles but have no whole-number code.
    if (!ok || !std::isfinite(number))
        return std::nullopt;
    return ColourCode(number);
}

QVariant colourCodeValue(std::optional<ColourCode> code)
{
    // A variant holding nullptr arrives in QML as null; an empty variant would arrive as
    // undefined.
    return code ? QVariant::fromValue(*code) : QVariant::fromValue(nullptr);
}

ColourCodes* ColourCodes::create(QQmlEngine*, QJSEngine*)
{
    static ColourCodes* const codes = new ColourCodes;
    // One object serves the whole process, so no engine may delete it when it shuts down.
    QJSEngine::setObjectOwnership(codes, QJSEngine::CppOwnership);
    return codes;
}

QVariantList ColourCodes::presets() const
{
    QVariantList codes;
    // The presets run from 0 up to the first code that names nothing.
    for (ColourCode code = 0; ChatSkin::valid(code); ++code)
        codes.append(code);
    return codes;
}

QColor ColourCodes::colourOf(const QVariant& code, const QColor& fallback) const
{
    const std::optional<Argb> colour = ChatSkin::colour(colourCodeOf(code));
    return colour ? qcolour(*colour) : fallback;
}

QString ColourCodes::hex(const QColor& colour) const
{
    return ChatSkin::hex(colour.rgba());
}

qint64 ColourCodes::custom(const QColor& colour) const
{
    // For example, #336699 becomes 0x1336699.
    return ChatSkin::custom(colour.rgba());
}

QColor ColourCodes::inkOn(const QColor& background) const
{
    return qcolour(ChatSkin::inkOn(background.rgba()));
}

} // namespace velkani
