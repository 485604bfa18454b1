#pragma once

// GalleryZoomState: the transform of a zoomable picture or video in the
// full-screen viewers. Every change of the transform, whichever gesture made
// it, is corrected at once by the gallery clamp, so the content stays centred
// where it is smaller than the view and edge to edge where it is larger.
// `zoomChanged` fires only when the scale crosses 1.01.

#include "app/media/gallery_geometry.h"

#include <QMatrix4x4>
#include <QObject>
#include <QPointF>
#include <QSizeF>
#include <QtQml/qqmlregistration.h>

namespace velkani {

class GalleryZoomState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QMatrix4x4 transform READ transform NOTIFY transformChanged)
    Q_PROPERTY(QSizeF viewSize READ viewSize WRITE setViewSize NOTIFY viewSizeChanged)
    // The child's natural size; an empty size means the whole view is content.
    Q_PROPERTY(QSizeF contentSize READ contentSize WRITE setContentSize NOTIFY contentSizeChanged)
    Q_PROPERTY(qreal maxScale MEMBER m_maxScale NOTIFY scalesChanged)
    Q_PROPERTY(qreal doubleTapScale MEMBER m_doubleTapScale NOTIFY scalesChanged)
    Q_PROPERTY(bool zoomed READ zoomed NOTIFY zoomChanged)
    Q_PROPERTY(qreal scale READ scale NOTIFY transformChanged)
public:
    // A wheel notch (120 units) zooms by this factor.
    static constexpr double kWheelNotchFactor = 1.2;

    explicit GalleryZoomState(QObject* parent = nullptr);

    QMatrix4x4 transform() const;
    const GalleryMatrix& matrix() const { return m_matrix; }
    // Writes the transform; the clamp corrects it before anyone reads it.
    void setMatrix(const GalleryMatrix& m);

    QSizeF viewSize() const { return m_viewSize; }
    void setViewSize(QSizeF size);
    QSizeF contentSize() const { return m_contentSize; }
    void setContentSize(QSizeF size);
    bool zoomed() const { return m_zoomed; }
    qreal scale() const { return galleryMaxScale(m_matrix); }

    // A pinch step: the scale multiplied by `factor` about `centroid`.
    Q_INVOKABLE void pinchBy(qreal factor, QPointF centroid);
    // A drag step; only while zoomed.
    Q_INVOKABLE void panBy(QPointF delta);
    // A wheel turn at `position`, in eighths of a degree as Qt reports it.
    Q_INVOKABLE void wheelAt(qreal angleDeltaY, QPointF position);
    // Where the second press of a double tap went down, then the double tap.
    Q_INVOKABLE void doubleTapDown(QPointF position) { m_tapPosition = position; }
    Q_INVOKABLE void doubleTap();
    Q_INVOKABLE void reset() { setMatrix(galleryIdentity()); }

Q_SIGNALS:
    void transformChanged();
    void viewSizeChanged();
    void contentSizeChanged();
    void scalesChanged();
    void zoomChanged(bool zoomed);

private:
    void _onTransform();
    // A changed view or content size re-clamps once the new size is laid out.
    void reclampLater();
    std::optional<QSizeF> content() const;

    GalleryMatrix m_matrix = galleryIdentity();
    QPointF m_tapPosition;
    QSizeF m_viewSize { 0, 0 };
    QSizeF m_contentSize;
    qreal m_maxScale = 6;
    qreal m_doubleTapScale = 2.5;
    bool m_zoomed = false;
    bool m_clamping = false;
    bool m_reclampPending = false;
};

} // namespace velkani
