/*
 * Reads a sealed file, decodes it on a worker and draws the result as a scene graph image node. A
 * change of path or key goes through reload(), which gathers changes into one _load() on the next
 * turn of the event loop. Each load takes a generation number and gives up after a wait if a newer
 * one exists or the item is gone. The decoded image and its dirty flag are what _load() hands over
 * to updatePaintNode(), which makes a new texture only when the flag is set.
 */
#include "app/media/view/sealed_picture.h"

#include "app/data/velkani_storage.h"
#include "app/diag/event_log.h"
#include "app/util/worker.h"

#include <QBuffer>
#include <QImageReader>
#include <QPointer>
#include <QQuickWindow>
#include <QSGImageNode>
#include <QTimer>

namespace velkani {
namespace {

struct Decoded {
    QImage picture;
    // Empty when nobody asked for it or the small decode failed.
    std::optional<QSize> proportions;
};

// The first frame at `width` pixels wide, its height following the
// picture's proportions; `width` 0 or wider than the picture keeps its size.
QImage decodeAt(const QByteArray& bytes, int width)
{
    QBuffer buffer;
    buffer.setData(bytes);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    const QSize full = reader.size();
    const bool shrink = width > 0 && (!full.isValid() || full.width() > width);
    // A 4000x3000 picture at width 100 is read as 100x75. The minimum of 1 keeps very flat
    // pictures: 4000x10 would round to height 0.
    if (shrink && full.isValid())
        reader.setScaledSize(QSize(width, std::max(1, qRound(double(full.height()) * width / full.width()))));
    QImage frame = reader.read();
    // A format that cannot tell its size before decoding is scaled after.
    if (shrink && !full.isValid() && !frame.isNull() && frame.width() > width)
        frame = frame.scaledToWidth(width, Qt::SmoothTransformation);
    return frame;
}

Decoded decode(const QByteArray& bytes, int cacheWidth, bool wantsProportions)
{
    Decoded out;
    if (wantsProportions) {
        // A separate small decode, so the bytes are decoded twice when the proportions are wanted.
        const QImage probe = decodeAt(bytes, SealedPicture::kProportionsWidth);
        if (!probe.isNull())
            out.proportions = probe.size();
    }
    out.picture = decodeAt(bytes, cacheWidth);
    return out;
}

// Where the picture is drawn in `box`, and which part of it, for the fit.
void placeFor(SealedPicture::Fit fit, QSizeF picture, QRectF box, QRectF& target, QRectF& source)
{
    source = QRectF(QPointF(0, 0), picture);
    target = box;
    if (fit == SealedPicture::Fit::Contain) {
        // A 400x300 picture in a 200x200 box becomes 200x150, drawn 25 below the top.
        const QSizeF scaled = picture.scaled(box.size(), Qt::KeepAspectRatio);
        target = QRectF(box.center() - QPointF(scaled.width() / 2, scaled.height() / 2), scaled);
    } else if (fit == SealedPicture::Fit::Cover) {
        // Here the box is fitted into the picture to find the part to show: a 200x200 box in a
        // 400x300 picture takes 300x300, starting 50 from the left.
        const QSizeF shown = box.size().scaled(picture, Qt::KeepAspectRatio);
        source = QRectF(QPointF((picture.width() - shown.width()) / 2, (picture.height() - shown.height()) / 2), shown);
    }
}

} // namespace

SealedPicture::SealedPicture(QQuickItem* parent) : QQuickItem(parent)
{
    // Without this flag Qt Quick does not call updatePaintNode().
    setFlag(ItemHasContents, true);
}

void SealedPicture::geometryChange(const QRectF& now, const QRectF& before)
{
    QQuickItem::geometryChange(now, before);
    // The target rectangle depends on the item's size, so it is placed again; the picture is not
    // decoded anew.
    update();
}

void SealedPicture::componentComplete()
{
    QQuickItem::componentComplete();
    // reload() does nothing before this point, so the properties set at creation lead to this one
    // read.
    reload();
}

void SealedPicture::setPath(const QString& path)
{
    if (path == m_path)
        return;
    m_path = path;
    Q_EMIT pathChanged();
    reload();
}

void SealedPicture::setMediaKey(const QString& key)
{
    if (key == m_key)
        return;
    m_key = key;
    Q_EMIT mediaKeyChanged();
    reload();
}

void SealedPicture::setFit(Fit fit)
{
    if (fit == m_fit)
        return;
    m_fit = fit;
    Q_EMIT fitChanged();
    update();
}

void SealedPicture::setCacheWidth(int width)
{
    if (width == m_cacheWidth)
        return;
    // Starts no load: the new width counts from the next decode.
    m_cacheWidth = width;
    Q_EMIT cacheWidthChanged();
}

void SealedPicture::reload()
{
    if (!isComponentComplete() || m_reloadPending)
        return;
    // A path and a key set one after the other make one read.
    m_reloadPending = true;
    // Raised now, not only in _load(), so a load still running is dropped before the timer fires.
    ++m_generation;
    setStatus(Status::Loading);
    QTimer::singleShot(0, this, [this] {
        // Cleared before the load, so a change made while it runs can queue another.
        m_reloadPending = false;
        _load();
    });
}

QCoro::Task<> SealedPicture::_load()
{
    const quint64 generation = ++m_generation;
    QPointer<SealedPicture> self(this);
    // `self` is tested first, since the generation can only be read while the item exists.
    const auto current = [&] { return self && self->m_generation == generation; };
    setStatus(Status::Loading);
    std::optional<QByteArray> bytes;
    try {
        const std::optional<QString> key = m_key.isEmpty() ? std::nullopt : std::optional<QString>(m_key);
        bytes = co_await VelkaniStorage::instance().readSealed(m_path, key);
    } catch (const std::exception& error) {
        // `bytes` stays empty, so a failed read ends as Error below.
        EventLog::instance().logError(u"sealed_image_read", error);
    }
    if (!current())
        co_return;
    // The picture shown before stays in place here, while bytes that fail to decode replace it
    // with a null image.
    if (!bytes || bytes->isEmpty()) {
        setStatus(Status::Error);
        co_return;
    }
    setStatus(Status::Decoding);
    // Asked before the job starts, so the extra decode is made only when someone listens.
    const bool wantsProportions = isSignalConnected(QMetaMethod::fromSignal(&SealedPicture::loaded));
    // A named job, not a temporary inside the co_await (see runOn).
    auto job = [bytes = std::move(*bytes), width = m_cacheWidth, wantsProportions] {
        return decode(bytes, width, wantsProportions);
    };
    Decoded decoded = co_await runOnWorker(std::move(job));
    if (!current())
        co_return;
    if (decoded.proportions)
        Q_EMIT loaded(decoded.proportions->width(), decoded.proportions->height());
    // Checked again because a handler of `loaded` may have set another path or deleted the item.
    if (!current())
        co_return;
    m_picture = std::move(decoded.picture);
    m_pictureDirty = true;
    // The implicit size is that of the decoded image, so a smaller cacheWidth also makes it
    // smaller.
    setImplicitSize(m_picture.width(), m_picture.height());
    Q_EMIT pictureChanged();
    update();
    setStatus(m_picture.isNull() ? Status::Error : Status::Ready);
}

void SealedPicture::setStatus(Status status)
{
    if (status == m_status)
        return;
    m_status = status;
    Q_EMIT statusChanged();
}

QSGNode* SealedPicture::updatePaintNode(QSGNode* old, UpdatePaintNodeData*)
{
    auto* node = static_cast<QSGImageNode*>(old);
    if (m_picture.isNull() || width() <= 0 || height() <= 0) {
        // The node owns its texture, so both go; the flag makes the next node get a new one.
        delete node;
        m_pictureDirty = true;
        return nullptr;
    }
    if (!node) {
        node = window()->createImageNode();
        node->setOwnsTexture(true);
        node->setFiltering(QSGTexture::Linear);
        m_pictureDirty = true;
    }
    if (m_pictureDirty) {
        // Skipped when only the size or the fit changed; the existing texture is then just placed
        // anew.
        node->setTexture(window()->createTextureFromImage(m_picture, QQuickWindow::TextureCanUseAtlas));
        m_pictureDirty = false;
    }
    QRectF target, source;
    placeFor(m_fit, QSizeF(m_picture.size()), boundingRect(), target, source);
    node->setRect(target);
    node->setSourceRect(source);
    return node;
}

} // namespace velkani
