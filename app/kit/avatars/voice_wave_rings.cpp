/*
 * Holds the animation inputs as QML properties and redraws both rings when one of them really
 * changes. Setters drop equal values and pass through changed(), which notifies and requests a
 * repaint. paint() then asks VoiceWave for the geometry and renders each ring through its own
 * temporary image.
 */
#include "app/kit/avatars/voice_wave_rings.h"

#include "app/kit/avatars/voice_wave.h"

#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QQuickWindow>

#include <algorithm>
#include <cmath>

namespace velkani {

VoiceWaveRings::VoiceWaveRings(QQuickItem* parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

// All four properties share one notify signal. update() only queues a repaint, so several changes
// before the next frame are painted together.
void VoiceWaveRings::changed()
{
    Q_EMIT wavesChanged();
    update();
}

void VoiceWaveRings::setPhase(double phase)
{
    if (phase == m_phase)
        return;
    m_phase = phase;
    changed();
}

// Levels beyond the range draw what the clamped level draws, so they cause
// no repaint of their own.
void VoiceWaveRings::setLevel(double level)
{
    const double clamped = std::clamp(level, 0.0, 1.0);
    if (clamped == m_level)
        return;
    m_level = clamped;
    changed();
}

void VoiceWaveRings::setStartColor(const QColor& colour)
{
    if (colour == m_start)
        return;
    m_start = colour;
    changed();
}

void VoiceWaveRings::setEndColor(const QColor& colour)
{
    if (colour == m_end)
        return;
    m_end = colour;
    changed();
}

void VoiceWaveRings::paint(QPainter* painter)
{
    const double w = width();
    const QPointF centre(w / 2, height() / 2);
    // The square takes its side from the width alone; the height only decides where the centre
    // lies.
    const QRectF square(centre.x() - w / 2, centre.y() - w / 2, w, w);
    // At full level the outer ring reaches width / 2 + 3, plus 0.8 for half the stroke. That is
    // 3.8 past the square, so the margin of 4 holds it at any width.
    const QRectF layer = square.adjusted(
        -VoiceWave::kLayerMargin, -VoiceWave::kLayerMargin, VoiceWave::kLayerMargin, VoiceWave::kLayerMargin);
    QLinearGradient gradient(square.left(), 0, square.right(), 0);
    gradient.setColorAt(0, m_start);
    gradient.setColorAt(1, m_end);

    const qreal dpr = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    for (const VoiceWave::Ring& ring : VoiceWave::rings(w, m_phase, m_level)) {
        // Each ring strokes at its opacity inside a layer that is itself
        // composited at that opacity, as the design draws it.
        QImage image((layer.size() * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(dpr);
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        // Path and gradient both use item coordinates; this shift brings the layer's corner, which
        // lies at negative offsets, to the image's origin.
        p.translate(-layer.topLeft());
        p.setOpacity(ring.opacity);
        p.strokePath(VoiceWave::path(centre, ring), QPen(QBrush(gradient), VoiceWave::kStrokeWidth));
        // Painting on the image has to end before the image is used as a source below.
        p.end();
        painter->save();
        // Together with the stroke's own opacity this gives about 0.90 (0.95 × 0.95) for the inner
        // ring and 0.20 (0.45 × 0.45) for the outer.
        painter->setOpacity(ring.opacity);
        painter->drawImage(layer.topLeft(), image);
        painter->restore();
    }
}

} // namespace velkani
