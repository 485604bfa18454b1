/*
 * Answers every video bridge with a fixed refusal and does the real work in the compositor, which
 * paints one recorded frame and works out its time stamp. The functions keep no state between
 * calls: frame size, pictures and the last time stamp all come from the caller. compose takes the
 * inset's place from insetRect and fits both pictures with the same covering helper.
 */
#include "app/platform/call_video.h"

#include "app/platform/platform_kind.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

std::optional<QString> unsupported()
{
    return u"unsupported"_s;
}

// Draws `picture` scaled to cover `target`, centred, the overflow cropped.
void drawCovering(QPainter& painter, const QImage& picture, const QRectF& target)
{
    // The larger ratio fills both directions. A 640 by 480 picture in a 720 by 1280 target takes
    // max(1.125, 2.667), is drawn about 1707 by 1280, and loses some 493 pixels on each side. The
    // picture must not be null, since its size is the divisor; compose checks that first.
    const double scale = std::max(target.width() / picture.width(), target.height() / picture.height());
    const QSizeF drawn(picture.width() * scale, picture.height() * scale);
    const QRectF placed(target.center().x() - drawn.width() / 2, target.center().y() - drawn.height() / 2,
        drawn.width(), drawn.height());
    painter.drawImage(placed, picture);
}

} // namespace

// Stops the build for a platform that does have call video, where these fixed answers would be
// wrong.
static_assert(!PlatformKind::hasCallVideo(), "the bridges below speak to no host");

QCoro::Task<std::optional<QString>> GroupCallVideo::start(QString, int, int)
{
    co_return unsupported();
}

void GroupCallVideo::pushFrame(const QByteArray&, int, int, qint64)
{
}

QCoro::Task<std::optional<QString>> GroupCallVideo::stop()
{
    co_return unsupported();
}

QCoro::Task<std::optional<QString>> CallVideo::thumb(QString, QString)
{
    co_return unsupported();
}

QCoro::Task<std::optional<QString>> CallVideo::remux(QString, QString, QString)
{
    co_return unsupported();
}

QCoro::Task<std::optional<QString>> CallComposite::start(QString)
{
    co_return unsupported();
}

QSize CallComposite::frameSizeFor(const QImage& remote)
{
    if (!remote.isNull() && remote.width() > remote.height())
        return { 1280, 720 };
    return { 720, 1280 };
}

QRectF CallComposite::insetRect(int width, int height)
{
    // The height follows from the inset's own width, so its shape is 3 to 4 in any frame. For 720
    // by 1280 the inset is 187.2 by 249.6, with its left edge at 504, its right edge at 691.2 and
    // its top at 51.2.
    const double insetWidth = 0.26 * width;
    const double insetHeight = insetWidth * 4 / 3;
    const double right = width - 0.04 * width;
    return { right - insetWidth, 0.04 * height, insetWidth, insetHeight };
}

QImage CallComposite::compose(int width, int height, const QImage& main, const QImage& inset, bool mirror)
{
    QImage frame(width, height, QImage::Format_RGBA8888);
    // A new QImage has undefined pixels, so the ground is painted even when both pictures are
    // missing.
    frame.fill(QColor::fromRgba(0xFF101010));
    QPainter painter(&frame);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (!main.isNull())
        drawCovering(painter, main, QRectF(0, 0, width, height));
    if (!inset.isNull()) {
        const QRectF rect = insetRect(width, height);
        const double radius = 0.1 * rect.width();
        QPainterPath rounded;
        rounded.addRoundedRect(rect, radius, radius);
        painter.save();
        painter.setClipPath(rounded);
        if (mirror) {
            // Left to right about the rectangle's centre.
            painter.translate(rect.center().x() * 2, 0);
            // With the shift above, x becomes 2c - x for a centre c, so the rectangle lands on
            // itself and only the picture in it is flipped.
            painter.scale(-1, 1);
        }
        drawCovering(painter, inset, rect);
        // Drops the clip and the flip before the outline is drawn; the clip would cut off the
        // outer half of the 2 pixel line, which is centred on the path.
        painter.restore();
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(QColor::fromRgba(0x66FFFFFF), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(rounded);
    }
    painter.end();
    return frame;
}

qint64 CallComposite::gridPtsUs(qint64 elapsedMs, qint64 lastPtsUs)
{
    constexpr qint64 step = kFrameEveryMs * 1000;
    // Rounds to the nearest step, in microseconds: 290 ms gives 200000 and 310 ms gives 400000. If
    // 200000 was already used, 290 ms gives 400000 as well, so stamps keep rising when frames come
    // close together.
    const qint64 grid = qint64(std::llround(double(elapsedMs) * 1000 / step)) * step;
    return grid > lastPtsUs ? grid : lastPtsUs + step;
}

} // namespace velkani
