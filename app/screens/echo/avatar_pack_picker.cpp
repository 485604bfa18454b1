/*
 * Opens the pack sheet and turns its answer into a code, and keeps the state behind the sheet's
 * grid. An effective change of the current code, the colour or the query ends in rebuild(), which
 * makes the whole list anew and then emits the one signal shared by the four properties.
 */
#include "app/screens/echo/avatar_pack_picker.h"

#include "app/kit/sheets/kit_routes.h"
#include "app/screens/echo/avatar_pack.h"

#include <QUrl>
#include <QVariantMap>

using namespace Qt::StringLiterals;

namespace velkani {

QCoro::Task<std::optional<QString>> showAvatarPackPicker(QQuickItem* context, std::optional<QString> current)
{
    // hasCurrent goes along because no code and an empty code both arrive as the empty text.
    QObject* route = openRoute(context, QUrl(u"qrc:/qt/qml/Velkani/Screens/echo/AvatarPackPicker.qml"_s),
        { { u"current"_s, current.value_or(QString()) }, { u"hasCurrent"_s, current.has_value() } });
    if (!route)
        co_return std::nullopt;
    auto closing = routeClosed(route);
    const QVariant picked = co_await std::move(closing);
    // An empty text is still a valid variant, so it passes here and stays distinct from a
    // dismissed sheet.
    if (!picked.isValid() || picked.isNull())
        co_return std::nullopt;
    const QString code = picked.toString();
    co_return code;
}

AvatarPackPickerModel::AvatarPackPickerModel(QObject* parent) : QObject(parent)
{
    rebuild();
}

void AvatarPackPickerModel::setCurrent(const QString& current)
{
    if (current == m_current)
        return;
    m_current = current;
    // A code that does not parse leaves the colour as it was.
    if (const std::optional<AvatarCode> parsed = AvatarPack::parse(current))
        m_colour = parsed->colour;
    rebuild();
}

void AvatarPackPickerModel::setColour(int colour)
{
    if (colour == m_colour || colour < 0 || colour >= AvatarPack::kColours)
        return;
    m_colour = colour;
    rebuild();
}

void AvatarPackPickerModel::setQuery(const QString& query)
{
    if (query == m_query)
        return;
    m_query = query;
    rebuild();
}

void AvatarPackPickerModel::rebuild()
{
    m_results.clear();
    for (const PackGlyph* glyph : AvatarPack::search(m_query)) {
        const QString code = AvatarPack::code(*glyph, m_colour);
        m_results.append(
            QVariantMap { { u"key"_s, glyph->key }, { u"code"_s, code }, { u"ringed"_s, code == m_current } });
    }
    Q_EMIT changed();
}

} // namespace velkani
