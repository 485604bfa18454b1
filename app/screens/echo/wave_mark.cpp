/*
 * Turns a short tag into the parts of a mark and paints the mark's glyph. WaveMark::parse splits
 * the text after its fourth character: the front is hashed to a palette slot, the rest is read as
 * a number for the shape. WaveMarks hands the parts to QML as a map, and WaveGlyph takes a shape
 * and a colour as properties and repaints when either changes. The palette is shared by every
 * parse and fixed at its first use.
 */
#include "app/screens/echo/wave_mark.h"

#include "app/theme/theme_palette.h"

#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>

#include <cmath>
#include <numbers>

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

QColor brandNow()
{
    return QColor::fromRgba(VelkaniColors::brand());
}

// The digits after the letters; 0 when they are no decimal whole number.
qint64 tailNumber(const QString& tail)
{
    static const QRegularExpression whole(u"^[+-]?[0-9]+$"_s);
    if (!whole.match(tail).hasMatch())
        return 0;
    // A run of digits too long for 64 bits passes the pattern but fails here and gives 0.
    bool ok = false;
    const qint64 n = tail.toLongLong(&ok);
    return ok ? n : 0;
}

} // namespace

const std::array<QColor, 8>& WaveMark::palette()
{
    static const std::array<QColor, 8> colours = [] {
        const QColor brand = brandNow();
        return std::array<QColor, 8> { brand, brand, brand, brand, QColor(240, 167, 63), QColor(233, 78, 156),
            QColor(93, 60, 255), QColor(0, 191, 120) };
    }();
    return colours;
}

WaveMarkParts WaveMark::parse(const QString& text)
{
    if (text.size() < 5)
        return WaveMarkParts { u"????"_s, 0, brandNow(), -1 };
    const QString text4 = text.left(4);
    quint32 h = 0;
    // Rolling hash kept to 31 bits: "ABCG" goes 65, 2081, 64578, 2001989, and 2001989 % 8 = 5
    // picks QColor(233, 78, 156).
    for (const QChar unit : text4)
        h = (31u * h + unit.unicode()) & 0x7fffffffu;
    const int index = int(h % 8);
    // Masking with 7 brings every number into 0..7, negative ones too: "12" gives 4 and "-1" gives
    // 7.
    return WaveMarkParts { text4, int(tailNumber(text.mid(4)) & 7), palette()[size_t(index)], index };
}

QVariantMap WaveMarks::parse(const QString& text)
{
    const WaveMarkParts parts = WaveMark::parse(text);
    return QVariantMap { { u"text4"_s, parts.text4 }, { u"shape"_s, parts.shape }, { u"colour"_s, parts.colour } };
}

WaveGlyph::WaveGlyph(QQuickItem* parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

void WaveGlyph::setShape(int shape)
{
    if (shape == m_shape)
        return;
    m_shape = shape;
    update();
    Q_EMIT changed();
}

void WaveGlyph::setColour(const QColor& colour)
{
    if (colour == m_colour)
        return;
    m_colour = colour;
    update();
    Q_EMIT changed();
}

void WaveGlyph::paint(QPainter* painter)
{
    // All sizes follow the width; the height only places the centre. A width of 100 gives r = 42,
    // e = 29.4 and a halo radius of 48.
    const double w = width();
    const QPointF c(w / 2, height() / 2);
    const double r = 0.42 * w;
    const double e = 0.7 * r;
    painter->setRenderHint(QPainter::Antialiasing);
    QColor halo = m_colour;
    halo.setAlphaF(0.22f);
    painter->setPen(Qt::NoPen);
    painter->setBrush(halo);
    painter->drawEllipse(c, 0.48 * w, 0.48 * w);

    QPen pen(m_colour, std::max(0.08 * w, 1.6), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter->setPen(pen);
    // Without this reset the halo's brush would fill the closed shapes.
    painter->setBrush(Qt::NoBrush);
    const auto polygon = [&](std::initializer_list<QPointF> points) { painter->drawPolygon(QPolygonF(points)); };
    switch (m_shape) {
    case 0:
        painter->drawEllipse(c, 0.62 * r, 0.62 * r);
        break;
    case 1:
        painter->drawRect(QRectF(c.x() - 0.6 * r, c.y() - 0.6 * r, 1.2 * r, 1.2 * r));
        break;
    case 2:
        polygon({ { c.x(), c.y() - e }, { c.x() + e, c.y() + 0.55 * r }, { c.x() - e, c.y() + 0.55 * r } });
        break;
    case 3: {
        const double d = 0.75 * r;
        polygon({ { c.x(), c.y() - d }, { c.x() + d, c.y() }, { c.x(), c.y() + d }, { c.x() - d, c.y() } });
        break;
    }
    case 4: {
        QPolygonF hexagon;
        for (int i = 0; i < 6; ++i) {
            // Starting at -30 degrees puts corners at the top and bottom and leaves the left and
            // right sides upright.
            const double a = i * std::numbers::pi / 3 - std::numbers::pi / 6;
            hexagon << QPointF(c.x() + e * std::cos(a), c.y() + e * std::sin(a));
        }
        painter->drawPolygon(hexagon);
        break;
    }
    case 5:
        painter->drawEllipse(c, e, e);
        painter->drawEllipse(c, 0.28 * r, 0.28 * r);
        break;
    case 6:
        for (const double x : { c.x() - 0.5 * r, c.x(), c.x() + 0.5 * r })
            painter->drawLine(QPointF(x, c.y() - 0.6 * r), QPointF(x, c.y() + 0.6 * r));
        break;
    // Shape 7 and any number outside 0..7, as setShape checks no range.
    default: {
        QPainterPath wave(QPointF(c.x() - 0.8 * r, c.y()));
        wave.quadTo(QPointF(c.x() - 0.4 * r, c.y() - e), c);
        wave.quadTo(QPointF(c.x() + 0.4 * r, c.y() + e), QPointF(c.x() + 0.8 * r, c.y()));
        painter->drawPath(wave);
        break;
    }
    }
}

} // namespace velkani
