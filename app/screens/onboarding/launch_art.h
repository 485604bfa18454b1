#pragma once

// The launch picture. The entry point decodes it once before the root is
// mounted, so the splash's first frame shows it at once; `LaunchFrame` is the
// item that draws it.

#include <QImage>
#include <QQuickPaintedItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

namespace velkani {

class LaunchArt {
public:
    LaunchArt() = delete;

    // The picture's path inside the asset bundle.
    static QString assetPath() { return QStringLiteral("assets/launch/launch-beta.png"); }
    // The app's asset bundle: resources under this root.
    static QString bundleRoot() { return QStringLiteral(":/velkani"); }

    // Decodes the picture of `root`, the 3.0x variant when it can be read,
    // else the base picture. Never throws: on any failure `picture()` is
    // null afterwards.
    static QCoro::Task<> load(QString root = bundleRoot());
    // The decoded picture; null before the load or after a failed one.
    static const QImage& picture();
};

// The launch picture in a 240x400 box, fitted inside with its aspect ratio
// kept and drawn smoothly. Without a decoded picture it draws the base
// picture, loaded by the item itself.
class LaunchFrame : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
public:
    explicit LaunchFrame(QQuickItem* parent = nullptr);
    void paint(QPainter* painter) override;

private:
    QImage m_own;
};

} // namespace velkani
