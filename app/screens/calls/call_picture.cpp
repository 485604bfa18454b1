#include "app/screens/calls/call_picture.h"

#include <QQuickWindow>
#include <QSGImageNode>

#include <algorithm>

namespace velkani {

namespace {

uchar clamped(int value)
{
    return uchar(std::clamp(value, 0, 255));
}

// The rectangle of the picture drawn in `bounds`, and the part of the
// picture shown there.
struct Placement {
    QRectF target;
    QRectF source;
};

Placement placementOf(QSizeF picture, QRectF bounds, CallPicture::FillMode mode)
{
    const QSizeF fitted = picture.scaled(bounds.size(), Qt::KeepAspectRatio);
    if (mode == CallPicture::Fit) {
        const QPointF corner = bounds.center() - QPointF(fitted.width() / 2, fitted.height() / 2);
        return { QRectF(corner, fitted), QRectF(QPointF(0, 0), picture) };
    }
    const QSizeF shown = bounds.size().scaled(picture, Qt::KeepAspectRatio);
    const QPointF corner((picture.width() - shown.width()) / 2, (picture.height() - shown.height()) / 2);
    return { bounds, QRectF(corner, shown) };
}

} // namespace

QImage rgbImageOf(const QVideoFrame& source, int step)
{
    QVideoFrame frame(source);
    if (frame.pixelFormat() != QVideoFrameFormat::Format_YUV420P || step < 1 || !frame.map(QVideoFrame::ReadOnly))
        return {};
    // Only the even part: Qt lays out an odd-sized frame's chroma a row short.
    const int width = (frame.width() & ~1) / step;
    const int height = (frame.height() & ~1) / step;
    QImage image(width, height, QImage::Format_RGB32);
    for (int row = 0; row < height; ++row) {
        const int y = row * step;
        const uchar* luma = frame.bits(0) + y * frame.bytesPerLine(0);
        const uchar* blue = frame.bits(1) + (y / 2) * frame.bytesPerLine(1);
        const uchar* red = frame.bits(2) + (y / 2) * frame.bytesPerLine(2);
        auto* out = reinterpret_cast<QRgb*>(image.scanLine(row));
        for (int column = 0; column < width; ++column) {
            const int x = column * step;
            const int c = 298 * (luma[x] - 16) + 128;
            const int d = blue[x / 2] - 128;
            const int e = red[x / 2] - 128;
            out[column]
                = qRgb(clamped((c + 409 * e) >> 8), clamped((c - 100 * d - 208 * e) >> 8), clamped((c + 516 * d) >> 8));
        }
    }
    frame.unmap();
    return image;
}

CallPicture::CallPicture(QQuickItem* parent) : QQuickItem(parent), m_sink(new QVideoSink(this))
{
    setFlag(ItemHasContents);
    connect(m_sink, &QVideoSink::videoFrameChanged, this, &CallPicture::take);
}

void CallPicture::setFillMode(FillMode mode)
{
    if (mode == m_fillMode)
        return;
    m_fillMode = mode;
    Q_EMIT fillModeChanged();
    update();
}

void CallPicture::take(const QVideoFrame& frame)
{
    m_frame = frame;
    m_fresh = true;
    update();
}

int CallPicture::stepFor(QSize frame) const
{
    // A frame far larger than the item (a shared screen in a tile) is read
    // at about the size drawn: converting and scaling every pixel of it
    // would cost the frame time for detail nobody sees.
    const qreal ratio = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    if (frame.isEmpty() || width() <= 0 || height() <= 0)
        return 1;
    const qreal across = width() * ratio / frame.width();
    const qreal down = height() * ratio / frame.height();
    const qreal scale = m_fillMode == Fit ? std::min(across, down) : std::max(across, down);
    return std::max(1, int(1 / scale));
}

void CallPicture::geometryChange(const QRectF& now, const QRectF& before)
{
    QQuickItem::geometryChange(now, before);
    update();
}

QSGNode* CallPicture::updatePaintNode(QSGNode* old, UpdatePaintNodeData*)
{
    // Converted here rather than as each frame arrives: a hidden picture, or
    // one that gets frames faster than the screen draws, converts none of
    // those it never shows.
    const bool fresh = m_fresh;
    if (fresh) {
        m_fresh = false;
        m_image = rgbImageOf(m_frame, stepFor(m_frame.size()));
        m_frame = {};
    }
    if (m_image.isNull() || width() <= 0 || height() <= 0) {
        delete old;
        return nullptr;
    }
    auto* node = static_cast<QSGImageNode*>(old);
    if (!node) {
        node = window()->createImageNode();
        node->setOwnsTexture(true);
        node->setFiltering(QSGTexture::Linear);
    }
    if (fresh || !old)
        node->setTexture(window()->createTextureFromImage(m_image));
    const Placement placement = placementOf(m_image.size(), boundingRect(), m_fillMode);
    node->setRect(placement.target);
    node->setSourceRect(placement.source);
    return node;
}

} // namespace velkani
