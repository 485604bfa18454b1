#pragma once

// A call's live picture: the frames its video sink receives, turned into
// RGB images and drawn as plain textures, fitted into the item or covering
// it. Unlike a VideoOutput it draws under every scene graph backend,
// software rendering included (a machine without a GPU, a virtual display).

#include <QImage>
#include <QQuickItem>
#include <QVideoFrame>
#include <QVideoSink>
#include <QtQml/qqmlregistration.h>

namespace velkani {

// The picture of an I420 frame as an RGB32 image (limited-range BT.601, as
// the call engines decode), of its even width and height, taking every
// `step`th pixel each way; a null image for a frame of any other format.
QImage rgbImageOf(const QVideoFrame& frame, int step = 1);

class CallPicture : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVideoSink* videoSink READ videoSink CONSTANT)
    Q_PROPERTY(FillMode fillMode READ fillMode WRITE setFillMode NOTIFY fillModeChanged)
public:
    enum FillMode { Fit, Crop };
    Q_ENUM(FillMode)

    explicit CallPicture(QQuickItem* parent = nullptr);

    QVideoSink* videoSink() const { return m_sink; }
    FillMode fillMode() const { return m_fillMode; }
    void setFillMode(FillMode mode);

Q_SIGNALS:
    void fillModeChanged();

protected:
    QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData*) override;
    void geometryChange(const QRectF& now, const QRectF& before) override;

private:
    void take(const QVideoFrame& frame);
    // Every how many pixels of `frame` to read for the size it is drawn at.
    int stepFor(QSize frame) const;

    QVideoSink* m_sink;
    FillMode m_fillMode = Fit;
    // The newest frame, converted when the scene graph next draws.
    QVideoFrame m_frame;
    bool m_fresh = false;
    QImage m_image;
};

} // namespace velkani
