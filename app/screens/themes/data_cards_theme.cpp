/*
 * Turns the data-card colours into row maps for QML and passes edits on to CardPrefs. An edit does
 * not touch the rows held here: it runs as a logged task on CardPrefs, and the rows are rebuilt
 * when CardPrefs signals a change or a finished load.
 */
#include "app/screens/themes/data_cards_theme.h"

#include "app/screens/themes/colour_codes.h"
#include "app/screens/themes/logged_task.h"
#include "app/theme/theme_qml.h"

#include <QColor>
#include <QVariantMap>

using namespace Qt::StringLiterals;

namespace velkani {
namespace {

constexpr DataCardKind kKinds[] = { DataCardKind::voice, DataCardKind::pings, DataCardKind::links };

// links leaves the switch for the last return, which also answers for a value outside the three
// cases; iconOf and kindName are built the same way.
QString labelOf(DataCardKind kind)
{
    switch (kind) {
    case DataCardKind::voice:
        return u"Voice cards"_s;
    case DataCardKind::pings:
        return u"Pings cards"_s;
    case DataCardKind::links:
        break;
    }
    return u"Links cards"_s;
}

QString iconOf(DataCardKind kind)
{
    switch (kind) {
    case DataCardKind::voice:
        return u"mic"_s;
    case DataCardKind::pings:
        return u"notifications"_s;
    case DataCardKind::links:
        break;
    }
    return u"link"_s;
}

} // namespace

DataCardsThemeController::DataCardsThemeController(QObject* parent) : QObject(parent)
{
    // Both signals are connected before the load starts, so a load that finishes at once is still
    // heard.
    connect(&CardPrefs::instance(), &ChangeNotifier::changed, this, &DataCardsThemeController::refresh);
    connect(&CardPrefs::instance(), &CardPrefs::loadFinished, this, &DataCardsThemeController::refresh);
    runLogged(CardPrefs::instance().ensureLoaded(), u"card_prefs_load"_s);
    // Fills the rows with what CardPrefs holds now, since the load may still be waiting.
    refresh();
}

QString DataCardsThemeController::kindName(DataCardKind kind)
{
    switch (kind) {
    case DataCardKind::voice:
        return u"voice"_s;
    case DataCardKind::pings:
        return u"pings"_s;
    case DataCardKind::links:
        break;
    }
    return u"links"_s;
}

void DataCardsThemeController::refresh()
{
    const CardPrefs& prefs = CardPrefs::instance();
    QVariantList rows;
    for (DataCardKind kind : kKinds) {
        const std::optional<Argb> colour = prefs.colour(kind);
        rows.append(QVariantMap { { u"kind"_s, kindName(kind) }, { u"label"_s, labelOf(kind) },
            { u"icon"_s, iconOf(kind) }, { u"code"_s, colourCodeValue(prefs.colourCode(kind)) },
            { u"colour"_s, colour ? qcolour(*colour) : QColor() } });
    }
    // Equal rows emit nothing, so a signal that alters no row does not make QML rebuild its list.
    if (rows == m_rows)
        return;
    m_rows = std::move(rows);
    Q_EMIT changed();
}

void DataCardsThemeController::setColour(const QString& kind, const QVariant& code)
{
    // The three names differ, so at most one change runs, and an unknown name does nothing.
    for (DataCardKind each : kKinds)
        if (kindName(each) == kind)
            runLogged(CardPrefs::instance().setColour(each, colourCodeOf(code)), u"card_colour"_s);
}

void DataCardsThemeController::reset()
{
    runLogged(CardPrefs::instance().resetColours(), u"card_colours_reset"_s);
}

} // namespace velkani
