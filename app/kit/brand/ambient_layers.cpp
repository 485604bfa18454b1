/*
 * Paints the ambient background from a strength, a phase and a brand colour. The glow layer fills
 * the page and lays four radial gradients over it. The particle layer keeps a fixed set of
 * particles and derives each position and brightness from the phase alone, so no state is advanced
 * between frames. In both layers a strength of 0 or less skips the effect.
 */
#include "app/kit/brand/ambient_layers.h"

#include <QPainter>
#include <QRadialGradient>

#include <cmath>
#include <numbers>
#include <random>

namespace velkani {

namespace {

constexpr double kTau = 2 * std::numbers::pi;
constexpr int kParticles = 17;

QColor withOpacity(QColor colour, double opacity)
{
    colour.setAlphaF(float(std::clamp(opacity, 0.0, 1.0)));
    return colour;
}

// A radial gradient from `colour` at `opacity` in the centre to nothing at
// `radius`, over `area`.
void paintGlow(
    QPainter* painter, const QRectF& area, QPointF centre, double radius, const QColor& colour, double opacity)
{
    QRadialGradient gradient(centre, radius);
    gradient.setColorAt(0, withOpacity(colour, opacity));
    gradient.setColorAt(1, withOpacity(colour, 0));
    // Filling the whole area is enough to draw a disc: past the radius the gradient continues its
    // last stop, which is fully transparent.
    painter->fillRect(area, gradient);
}

} // namespace

QPointF AmbientParticle::centreAt(double t, QSizeF size) const
{
    // fmod keeps the sign of its first argument, so a particle that rose past the top needs the
    // correction below. With y 0.1, rise 0.2 and t 0.9 the result is -0.08, which becomes 0.92,
    // near the bottom.
    double top = std::fmod(y - rise * t, 1.0);
    if (top < 0)
        top += 1;
    // The offset shifts each particle's swing, so they do not all sway in step.
    const double left = x + std::sin(kTau * t + kTau * offset) * sway;
    return { left * size.width(), top * size.height() };
}

double AmbientParticle::twinkleAt(double t) const
{
    // The sine is mapped from -1..1 to 0..1, and runs 1.3 swings per cycle against one for the
    // sway.
    return 0.5 + 0.5 * std::sin(kTau * offset + 1.3 * kTau * t);
}

const std::array<QColor, 4>& ambientPalette(const QColor& brand)
{
    static const std::array<QColor, 4> palette { brand, brand, brand, brand };
    return palette;
}

std::vector<AmbientParticle> makeAmbientParticles(const std::array<QColor, 4>& palette)
{
    // The fixed seed makes the set repeatable. The order of the draws below is part of that:
    // adding, removing or swapping one changes the values that follow it, for later particles too.
    std::mt19937 random(7);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    // Both bounds are inclusive, so the result indexes the palette's four entries exactly.
    std::uniform_int_distribution<int> entry(0, 3);
    std::vector<AmbientParticle> particles;
    particles.reserve(kParticles);
    for (int i = 0; i < kParticles; ++i) {
        AmbientParticle p;
        p.x = unit(random);
        p.y = unit(random);
        // Radii fall between 0.6 and 2.1 px; the rise below falls between 0.06 and 0.28 of the
        // height.
        p.radius = 0.6 + 1.5 * unit(random);
        p.rise = 0.06 + 0.22 * unit(random);
        p.sway = 0.004 + 0.012 * unit(random);
        p.offset = unit(random);
        p.colour = palette[size_t(entry(random))];
        particles.push_back(p);
    }
    return particles;
}

AmbientGlowLayer::AmbientGlowLayer(QQuickItem* parent) : QQuickPaintedItem(parent)
{
    // Opaque painting promises Qt that paint() covers the whole item, which the page fill does
    // before the early return for zero strength.
    setOpaquePainting(true);
}

void AmbientGlowLayer::setPageColour(const QColor& colour)
{
    if (colour == m_page)
        return;
    m_page = colour;
    Q_EMIT changed();
    update();
}

void AmbientGlowLayer::setBrand(const QColor& colour)
{
    if (colour == m_brand)
        return;
    m_brand = colour;
    Q_EMIT changed();
    update();
}

void AmbientGlowLayer::setStrength(double strength)
{
    if (strength == m_strength)
        return;
    m_strength = strength;
    Q_EMIT changed();
    update();
}

void AmbientGlowLayer::paint(QPainter* painter)
{
    const QRectF area(0, 0, width(), height());
    painter->fillRect(area, m_page);
    const double s = m_strength;
    if (s <= 0)
        return;
    const double w = width();
    const double h = height();
    // Centres follow both dimensions but radii only the width, so the glows stay circular. On a
    // 400 by 800 item this one sits at (56, 80) with radius 380.
    paintGlow(painter, area, { 0.14 * w, 0.10 * h }, 0.95 * w, m_brand, 0.16 * s);
    paintGlow(painter, area, { 0.92 * w, 0.88 * h }, 1.05 * w, m_brand, 0.16 * s);
    paintGlow(painter, area, { 0.88 * w, 0.06 * h }, 0.72 * w, m_brand, 0.10 * s);
    paintGlow(painter, area, { 0.06 * w, 0.92 * h }, 0.72 * w, m_brand, 0.08 * s);
}

AmbientParticleLayer::AmbientParticleLayer(QQuickItem* parent) : QQuickPaintedItem(parent)
{
}

void AmbientParticleLayer::setPhase(double phase)
{
    if (phase == m_phase)
        return;
    m_phase = phase;
    Q_EMIT changed();
    update();
}

void AmbientParticleLayer::setStrength(double strength)
{
    if (strength == m_strength)
        return;
    m_strength = strength;
    Q_EMIT changed();
    update();
}

void AmbientParticleLayer::paint(QPainter* painter)
{
    const double s = m_strength;
    if (s <= 0)
        return;
    // Built at the first paint with a visible strength, not in the constructor, because QML
    // assigns the brand only after construction.
    if (m_particles.empty())
        m_particles = makeAmbientParticles(ambientPalette(m_brand));
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    const QSizeF size(width(), height());
    for (const AmbientParticle& p : m_particles) {
        const QPointF centre = p.centreAt(m_phase, size);
        const double k = p.twinkleAt(m_phase);
        const double halo = 3.2 * p.radius;
        QRadialGradient gradient(centre, halo);
        // At strength 1 the halo's centre runs from 0.05 to 0.15 opacity with the twinkle, and the
        // core drawn over it from 0.12 to 0.42.
        gradient.setColorAt(0, withOpacity(p.colour, (0.05 + 0.10 * k) * s));
        gradient.setColorAt(1, withOpacity(p.colour, 0));
        painter->setBrush(gradient);
        painter->drawEllipse(centre, halo, halo);
        painter->setBrush(withOpacity(p.colour, (0.12 + 0.30 * k) * s));
        painter->drawEllipse(centre, p.radius, p.radius);
    }
}

} // namespace velkani
