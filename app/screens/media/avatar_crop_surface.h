#pragma once

// AvatarCropSurface: the picture inside the avatar cropper's square, dragged
// with the mouse and zoomed with the wheel or a pinch, always covering the
// square (see CropFrame). It cuts what the square shows out of the picture
// itself, at full quality, as the saved PNG.

#include "app/screens/media/crop_frame.h"

#include <QByteArray>
#include <QImage>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace velkani {

class AvatarCropSurface : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    // The encoded picture, in any format the image decoder reads.
    Q_PROPERTY(QByteArray bytes READ bytes WRITE setBytes NOTIFY bytesChanged)
public:
    static constexpr int kSavedSide = 512;

    explicit AvatarCropSurface(QQuickItem* parent = nullptr);

    const QByteArray& bytes() const { return m_bytes; }
    void setBytes(const QByteArray& bytes);

    // A pinch step: the zoom multiplied by `factor` about `at`.
    Q_INVOKABLE void zoomAt(qreal factor, QPointF at);
    // The visible square `side` pixels across as PNG; empty when there is
    // no picture or it did not encode.
    Q_INVOKABLE QByteArray croppedPng(int side = kSavedSide) const;

    void paint(QPainter* painter) override;

Q_SIGNALS:
    void bytesChanged();

protected:
    void geometryChange(const QRectF& now, const QRectF& before) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void setFrame(const CropFrame& frame);
    void panBy(QPointF delta);
    // A wheel turn in eighths of a degree, as Qt reports it.
    void wheelAt(qreal angleDeltaY, QPointF at);
    double squareSide() const;

    QByteArray m_bytes;
    QImage m_image;
    CropFrame m_frame;
    QPointF m_lastDrag;
};

} // namespace velkani
