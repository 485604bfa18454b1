/*
 * Keeps one zoom matrix and sends pinch, pan, wheel and double tap through setMatrix, which stores
 * the result, clamps it and then signals. Size changes do not clamp directly; those made before
 * the event loop runs again share one queued clamp.
 */
#include "app/media/view/gallery_zoom_state.h"

#include <QTimer>

#include <cmath>

namespace velkani {
namespace {

bool finite(QSizeF size)
{
    return std::isfinite(size.width()) && std::isfinite(size.height());
}

} // namespace

GalleryZoomState::GalleryZoomState(QObject* parent) : QObject(parent)
{
}

QMatrix4x4 GalleryZoomState::transform() const
{
    // QMatrix4x4 takes its values row by row; m_matrix is column-major.
    QMatrix4x4 out;
    // Element (row, col) sits at col * 4 + row, so row 0 of column 3 comes from index 12.
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 4; ++col)
            out(row, col) = float(m_matrix[size_t(col * 4 + row)]);
    return out;
}

void GalleryZoomState::setMatrix(const GalleryMatrix& m)
{
    if (m == m_matrix)
        return;
    m_matrix = m;
    _onTransform();
    Q_EMIT transformChanged();
}

void GalleryZoomState::_onTransform()
{
    // The correction goes back through setMatrix, which calls this again; the flag stops that
    // nested call from clamping. A corrected change therefore emits transformChanged twice.
    if (!m_clamping) {
        if (std::optional<GalleryMatrix> corrected = clampGalleryMatrix(m_matrix, m_viewSize, content())) {
            m_clamping = true;
            setMatrix(*corrected);
            m_clamping = false;
        }
    }
    const bool zoomed = galleryZoomed(m_matrix);
    if (zoomed != m_zoomed) {
        m_zoomed = zoomed;
        Q_EMIT zoomChanged(zoomed);
    }
}

void GalleryZoomState::setViewSize(QSizeF size)
{
    if (!finite(size) || size == m_viewSize)
        return;
    m_viewSize = size;
    Q_EMIT viewSizeChanged();
    reclampLater();
}

void GalleryZoomState::setContentSize(QSizeF size)
{
    if (size == m_contentSize)
        return;
    m_contentSize = size;
    Q_EMIT contentSizeChanged();
    reclampLater();
}

void GalleryZoomState::reclampLater()
{
    if (m_reclampPending)
        return;
    m_reclampPending = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared first, so a size change made by a transformChanged handler can queue another
        // clamp.
        m_reclampPending = false;
        if (std::optional<GalleryMatrix> corrected = clampGalleryMatrix(m_matrix, m_viewSize, content()))
            setMatrix(*corrected);
    });
}

std::optional<QSizeF> GalleryZoomState::content() const
{
    // True when either side is zero or less, so 0 by 500 also counts as no content size.
    if (m_contentSize.isEmpty())
        return std::nullopt;
    return m_contentSize;
}

void GalleryZoomState::pinchBy(qreal factor, QPointF centroid)
{
    setMatrix(galleryZoomAbout(m_matrix, factor, centroid, 1, m_maxScale));
}

void GalleryZoomState::panBy(QPointF delta)
{
    if (m_zoomed)
        setMatrix(galleryPan(m_matrix, delta));
}

void GalleryZoomState::wheelAt(qreal angleDeltaY, QPointF position)
{
    if (angleDeltaY == 0)
        return;
    // As a power, turns multiply up: 120 gives 1.2, 240 gives 1.44, and -120 gives 1/1.2.
    pinchBy(std::pow(kWheelNotchFactor, angleDeltaY / 120), position);
}

void GalleryZoomState::doubleTap()
{
    // Uses the position last stored by doubleTapDown, so that call must come first.
    setMatrix(galleryDoubleTap(m_matrix, m_tapPosition, m_doubleTapScale));
}

} // namespace velkani
