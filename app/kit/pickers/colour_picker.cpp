/*
 * Holds one HSV colour that the three bars and the hex field both edit. Bar moves go through set,
 * which also rewrites the hex text, while typed parses the field and updates the colour from it.
 * Until componentComplete the owner's colour feeds start; after that only the user's edits move
 * the picker. Each accepted edit updates the state before picked is emitted, so handlers read the
 * new values.
 */
#include "app/kit/pickers/colour_picker.h"

#include "app/theme/chat_skin.h"
#include "app/theme/theme_qml.h"

#include <algorithm>

namespace velkani {
namespace {

constexpr qsizetype kHexMaxLength = 7;
// Just below 360, so the far end of the hue bar does not wrap round to hue 0 and jump to its
// start.
constexpr double kHueMax = 359.9;

QColor qcolour(const HsvColour& hsv)
{
    return velkani::qcolour(argbFromHsv(hsv));
}

// The six upper-case digits, without the leading "#".
QString sixDigits(const HsvColour& hsv)
{
    return ChatSkin::hex(argbFromHsv(hsv)).mid(1);
}

} // namespace

ColourPicker::ColourPicker(QObject* parent) : QObject(parent)
{
    start();
}

void ColourPicker::start()
{
    m_hsv = hsvFromArgb(m_colour.rgba());
    // The picker never carries transparency.
    m_hsv.alpha = 1.0;
    m_hex = ChatSkin::hex(m_colour.rgba()).mid(1);
}

void ColourPicker::setColour(const QColor& colour)
{
    // Until the picker is complete its owner may still set the colour.
    if (m_started || colour == m_colour)
        return;
    m_colour = colour;
    start();
    Q_EMIT colourChanged();
    Q_EMIT stateChanged();
    Q_EMIT hexTextChanged();
}

void ColourPicker::componentComplete()
{
    m_started = true;
    Q_EMIT stateChanged();
    Q_EMIT hexTextChanged();
}

QColor ColourPicker::current() const
{
    return qcolour(m_hsv);
}

QVariantList ColourPicker::hueStops() const
{
    QVariantList stops;
    // Thirteen stops, 30 degrees apart; 360 is taken as 0, so the bar begins and ends in the same
    // red.
    for (int hue = 0; hue <= 360; hue += 30)
        stops.append(qcolour(HsvColour { double(hue % 360), 1, 1, 1 }));
    return stops;
}

QVariantList ColourPicker::saturationStops() const
{
    // Only the saturation differs between the two ends, so the bar shows the current hue and value
    // across its range.
    HsvColour low = m_hsv, high = m_hsv;
    low.saturation = 0;
    high.saturation = 1;
    return { qcolour(low), qcolour(high) };
}

QVariantList ColourPicker::valueStops() const
{
    HsvColour low = m_hsv, high = m_hsv;
    low.value = 0;
    high.value = 1;
    return { qcolour(low), qcolour(high) };
}

void ColourPicker::setHueAt(double position)
{
    HsvColour next = m_hsv;
    // Position 0.5 gives hue 180; position 1 gives 360, which is held at 359.9.
    next.hue = std::clamp(position * 360, 0.0, kHueMax);
    set(next);
}

void ColourPicker::setSaturationAt(double position)
{
    HsvColour next = m_hsv;
    next.saturation = std::clamp(position, 0.0, 1.0);
    set(next);
}

void ColourPicker::setValueAt(double position)
{
    HsvColour next = m_hsv;
    next.value = std::clamp(position, 0.0, 1.0);
    set(next);
}

void ColourPicker::set(HsvColour next)
{
    m_hsv = next;
    m_badHex = false;
    // While the user types, the typed text stays as it is.
    if (!m_hexFocused) {
        m_hex = sixDigits(next);
        Q_EMIT hexTextChanged();
    }
    Q_EMIT stateChanged();
    Q_EMIT picked(qcolour(next));
}

void ColourPicker::typed(const QString& text)
{
    // Stored even when it does not parse, so the state matches what the field shows.
    m_hex = text;
    const std::optional<Argb> parsed = ChatSkin::parseHex(text);
    if (parsed) {
        m_hsv = hsvFromArgb(*parsed);
        m_badHex = false;
        Q_EMIT stateChanged();
        Q_EMIT picked(qcolour(*parsed));
        return;
    }
    // An empty or blank field is not an error; the last good colour stays and nothing is picked.
    const bool bad = !text.trimmed().isEmpty();
    if (bad == m_badHex)
        return;
    m_badHex = bad;
    Q_EMIT stateChanged();
}

QString ColourPicker::filterHex(const QString& text)
{
    QString kept;
    for (const QChar c : text)
        if (c == u'#' || (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'))
            kept.append(c);
    // Cut after filtering, so dropped characters do not use up the length: "12 34 56" becomes
    // "123456".
    return kept.left(kHexMaxLength);
}

} // namespace velkani
