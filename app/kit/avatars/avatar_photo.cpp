/*
 * Loads an avatar's picture from a path and paints it clipped to the scallop. Plain paths are
 * decoded inside setPath(); sealed ones go through the shared cache, whose answer reaches loaded()
 * and there leads to a picture, an end or another _start() after a delay. Answers and retries
 * compare their path with m_path, so those for an earlier path are ignored.
 */
#include "app/kit/avatars/avatar_photo.h"

#include "app/kit/avatars/avatar_photo_cache.h"
#include "app/kit/avatars/scratch_paint.h"
#include "app/theme/scallop_path.h"
#include "app/util/clock.h"

#include <QPainter>
#include <QPointer>

namespace velkani {
namespace {

bool isSealed(const QString& path)
{
    return path.endsWith(QStringLiteral(".enc"));
}

} // namespace

AvatarPhoto::AvatarPhoto(QQuickItem* parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

AvatarPhoto::~AvatarPhoto() = default;

void AvatarPhoto::setPath(const QString& path)
{
    if (path == m_path)
        return;
    m_path = path;
    m_retryTimer.reset();
    m_failed = false;
    m_retries = 0;
    Q_EMIT pathChanged();
    if (!isSealed(path)) {
        // A plain file that does not decode leaves the fallback.
        show(QImage(path));
        return;
    }
    // Cleared before _start(), because a cached photo is delivered inside that call and would be
    // wiped by a later clearing.
    m_picture = QImage();
    Q_EMIT pictureChanged();
    update();
    _start();
}

void AvatarPhoto::_start()
{
    const QString path = m_path;
    // The cache may hold the callback longer than this item lives, hence the guarded pointer.
    QPointer<AvatarPhoto> self = this;
    AvatarPhotoCache::instance().load(path, [self, path](const AvatarPhotoCache::Result& result) {
        if (self && self->m_path == path)
            self->loaded(path, result.bytes, result.threw);
    });
}

void AvatarPhoto::loaded(const QString& path, const std::optional<QByteArray>& bytes, bool threw)
{
    if (bytes) {
        m_failed = false;
        // Bytes that do not decode give a null image, so the fallback stays and no retry follows.
        show(QImage::fromData(*bytes));
        return;
    }
    // A read that threw is logged by the cache; the fallback stays.
    if (threw)
        return;
    // The count doubles as the index of the next delay: 0 waits 400 ms, 3 waits 8 s, and the fifth
    // miss finds 4 and gives up.
    if (m_retries >= int(kRetryDelays.size())) {
        m_failed = true;
        Q_EMIT pictureChanged();
        return;
    }
    const auto delay = kRetryDelays[size_t(m_retries)];
    ++m_retries;
    Q_EMIT pictureChanged();
    m_retryTimer = Clock::instance().schedule(delay, [this, path] {
        m_firedTimer = std::move(m_retryTimer);
        if (m_path == path)
            _start();
    });
}

void AvatarPhoto::show(const QImage& picture)
{
    m_picture = picture;
    Q_EMIT pictureChanged();
    update();
}

void AvatarPhoto::paint(QPainter* painter)
{
    if (m_picture.isNull())
        return;
    const QRectF box = boundingRect();
    paintThroughScratch(*painter, box.size(), [&](QPainter& own) {
        own.setRenderHint(QPainter::SmoothPixmapTransform);
        own.setClipPath(Scallop::path(box));
        // Cover: scale to fill the box and crop the overflow evenly.
        const QSizeF scaled = QSizeF(m_picture.size()).scaled(box.size(), Qt::KeepAspectRatioByExpanding);
        // A 200x100 picture in a 50x50 box scales to 100x50 and starts at x = -25, so 25 px are
        // cut from each side.
        const QRectF target(box.center() - QPointF(scaled.width() / 2, scaled.height() / 2), scaled);
        own.drawImage(target, m_picture);
    });
}

} // namespace velkani
