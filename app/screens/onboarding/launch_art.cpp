#include "app/screens/onboarding/launch_art.h"

#include "app/diag/event_log.h"
#include "app/util/worker.h"

#include <QFile>
#include <QPainter>

#include <optional>

namespace velkani {
namespace {

constexpr qreal kFrameWidth = 240;
constexpr qreal kFrameHeight = 400;

QImage& heldPicture()
{
    static QImage picture;
    return picture;
}

// The same file name in the "3.0x" sub-folder of the path's folder.
QString highDensityPath(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    return path.left(slash) + QStringLiteral("/3.0x") + path.mid(slash);
}

std::optional<QByteArray> readAsset(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

// Runs on a worker: plain values in and out.
QImage decodeLaunchPicture(const QString& root)
{
    std::optional<QByteArray> bytes = readAsset(root + u'/' + highDensityPath(LaunchArt::assetPath()));
    if (!bytes)
        bytes = readAsset(root + u'/' + LaunchArt::assetPath());
    QImage image;
    // A file that is not a picture leaves the image null; only the first
    // frame of an animated file is read.
    if (bytes)
        image.loadFromData(*bytes);
    return image;
}

} // namespace

QCoro::Task<> LaunchArt::load(QString root)
{
    try {
        auto decode = [root = std::move(root)] { return decodeLaunchPicture(root); };
        QImage image = co_await runOnWorker(std::move(decode));
        heldPicture() = std::move(image);
    } catch (const std::exception& error) {
        heldPicture() = QImage();
        EventLog::instance().logError(u"launch_art", error);
    }
}

const QImage& LaunchArt::picture()
{
    return heldPicture();
}

LaunchFrame::LaunchFrame(QQuickItem* parent) : QQuickPaintedItem(parent)
{
    setImplicitSize(kFrameWidth, kFrameHeight);
    setSize(QSizeF(kFrameWidth, kFrameHeight));
    setAntialiasing(true);
    if (LaunchArt::picture().isNull())
        m_own = QImage(LaunchArt::bundleRoot() + u'/' + LaunchArt::assetPath());
}

void LaunchFrame::paint(QPainter* painter)
{
    const QImage& image = LaunchArt::picture().isNull() ? m_own : LaunchArt::picture();
    if (image.isNull())
        return;
    const QSizeF fitted = QSizeF(image.size()).scaled(size(), Qt::KeepAspectRatio);
    const QRectF target(QPointF((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->drawImage(target, image);
}

} // namespace velkani
