/*
 * Generates the chat wallpaper as vector strokes for a given size and paints them over the
 * background colour. The strokes depend only on the pattern and the size, while colour and opacity
 * come in at painting time. Most patterns run past the right and bottom edges so that no gap shows
 * there.
 */
#include "app/theme/wallpaper_painter.h"

#include <QColor>
#include <QPainter>

#include <cmath>
#include <cstdint>
#include <numbers>

namespace velkani {
namespace {

QPainterPath line(double x1, double y1, double x2, double y2)
{
    QPainterPath p(QPointF(x1, y1));
    p.lineTo(x2, y2);
    return p;
}

QPainterPath circle(double x, double y, double r)
{
    QPainterPath p;
    p.addEllipse(QPointF(x, y), r, r);
    return p;
}

// Confetti must look the same on every paint: a fixed-seed generator
// (SplitMix64) instead of the process's random source.
class Seeded {
public:
    explicit Seeded(std::uint64_t seed) : m_state(seed) { }
    // The top 53 bits fill a double's precision exactly; scaled by 2^-53 they give a value from 0
    // up to but not including 1.
    double unit() { return double(next() >> 11) * 0x1.0p-53; }
    // n must be positive, as the remainder by zero is undefined.
    int below(int n) { return int(next() % std::uint64_t(n)); }

private:
    std::uint64_t next()
    {
        std::uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    std::uint64_t m_state;
};

} // namespace

std::vector<WallpaperStroke> WallpaperPainter::strokes(QSizeF size) const
{
    const double W = size.width();
    const double H = size.height();
    std::vector<WallpaperStroke> out;
    auto stroke = [&](QPainterPath path) { out.push_back({ std::move(path) }); };
    switch (wallpaper) {
    case Wallpaper::none:
        break;
    case Wallpaper::dots:
        // Starts at half the 28 spacing, so each dot sits in the middle of its cell: a width of
        // 100 gives x = 14, 42, 70 and 98.
        for (double x = 14; x < W; x += 28)
            for (double y = 14; y < H; y += 28)
                out.push_back({ circle(x, y, 1.8), true });
        break;
    case Wallpaper::grid:
        for (double x = 0; x < W; x += 28)
            stroke(line(x, 0, x, H));
        for (double y = 0; y < H; y += 28)
            stroke(line(0, y, W, y));
        break;
    case Wallpaper::waves:
        // One row more than the height needs, since a wave based just below the bottom edge swings
        // up to 5 into view.
        for (double y0 = 0; y0 < H + 28; y0 += 28) {
            QPainterPath p(QPointF(0, y0));
            for (double x = 0; x <= W; x += 6)
                p.lineTo(x, y0 + 5 * std::sin(x / 22));
            stroke(p);
        }
        break;
    case Wallpaper::diagonal:
        // Each line moves right by H on its way down, so the ones that enter through the left side
        // have to start as far back as -H.
        for (double a = -H; a < W; a += 28)
            stroke(line(a, 0, a + H, H));
        break;
    case Wallpaper::crosshatch:
        for (double a = -H; a < W; a += 28) {
            stroke(line(a, 0, a + H, H));
            stroke(line(a + H, 0, a, H));
        }
        break;
    case Wallpaper::hex: {
        // Half the height of a hexagon of radius 16, about 13.86. Rows this far apart, with odd
        // ones shifted by 24 and 48 between columns, make neighbouring cells share their edges.
        const double h = 8 * std::sqrt(3.0);
        int row = 0;
        for (double y = 0; y < H + 16 * std::sqrt(3.0); y += h, ++row) {
            for (double x = (row % 2 ? 24 : 0) - 32; x < W + 32; x += 48) {
                QPainterPath p;
                for (int k = 0; k < 6; ++k) {
                    const double angle = k * std::numbers::pi / 3;
                    const QPointF v(x + 16 * std::cos(angle), y + 16 * std::sin(angle));
                    k == 0 ? p.moveTo(v) : p.lineTo(v);
                }
                p.closeSubpath();
                stroke(p);
            }
        }
        break;
    }
    case Wallpaper::rings:
        for (double x = 22; x < W + 44; x += 44)
            for (double y = 22; y < H + 44; y += 44) {
                stroke(circle(x, y, 14));
                stroke(circle(x, y, 7));
            }
        break;
    case Wallpaper::leaves: {
        int row = 0;
        for (double y = 20; y < H + 40; y += 40, ++row) {
            for (double x = row % 2 ? 40 : 20; x < W + 40; x += 64) {
                // Two curves join the same two tips, bulging to opposite sides; the vein drawn
                // afterwards stops short of both tips.
                QPainterPath leaf(QPointF(x - 12, y + 8));
                leaf.quadTo(x - 2, y - 14, x + 12, y - 8);
                leaf.quadTo(x + 2, y + 14, x - 12, y + 8);
                leaf.closeSubpath();
                stroke(leaf);
                stroke(line(x - 10, y + 6, x + 10, y - 6));
            }
        }
        break;
    }
    case Wallpaper::confetti: {
        // A new generator per call restarts the sequence, so equal sizes give equal confetti.
        Seeded random(7);
        // One piece per 2600 square units: 1300 by 800 gives 400.
        const long n = std::lround(W * H / 2600);
        const double angles[] = { 0.3, 1.2, 2.2 };
        for (long i = 0; i < n; ++i) {
            // Positions are fractions of the size, so a piece shifts in proportion when the area
            // is resized. Each piece takes its three draws in this order; adding or swapping one
            // rearranges the whole pattern.
            const double u = random.unit();
            const double v = random.unit();
            const double angle = angles[random.below(3)];
            out.push_back(
                { line(u * W, v * H, u * W + 7 * std::cos(angle), v * H + 7 * std::sin(angle)), false, 2.2, true });
        }
        break;
    }
    }
    return out;
}

void WallpaperPainter::paint(QPainter& painter, QSizeF size) const
{
    painter.fillRect(QRectF(QPointF(0, 0), size), QColor::fromRgba(colour));
    // The ink is derived from the background, so the pattern stays visible on light and dark
    // colours alike.
    const QColor ink = QColor::fromRgba(colour::withOpacity(colour::inkOn(colour), opacity));
    // Keeps the antialiasing hint from leaking into the caller's later drawing. No clip is set, so
    // strokes beyond `size` are cut only by the painter's own clip or device.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    for (const WallpaperStroke& s : strokes(size)) {
        if (s.filled) {
            painter.fillPath(s.path, ink);
        } else {
            QPen pen(ink, s.width);
            pen.setCapStyle(s.roundCap ? Qt::RoundCap : Qt::FlatCap);
            painter.strokePath(s.path, pen);
        }
    }
    painter.restore();
}

} // namespace velkani
