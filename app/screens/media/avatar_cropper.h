#pragma once

// The avatar cropper: a full-screen page over the window (above any panel)
// on which the user frames a picked picture, and the square a profile,
// group or face photo is stored from.

#include <QByteArray>
#include <QPointer>
#include <QString>

#include <optional>
#include <qcoro/qcorotask.h>

class QQuickItem;

namespace velkani {

struct AvatarCropOptions {
    // A pill above the square; none shows no pill.
    std::optional<QString> badge;
    // The face oval instead of the circle.
    bool faceGuide = false;
    // The line under the square; none shows the page's own hint.
    std::optional<QString> hint;
    QString title = QStringLiteral("Move and scale");
};

// The square the user framed, as a PNG 512 px across; none when cancelled,
// when the bytes hold no picture the decoder recognises, or when the
// context is in no window.
QCoro::Task<std::optional<QByteArray>> showAvatarCropper(
    QPointer<QQuickItem> context, QByteArray bytes, AvatarCropOptions options = {});

// The largest centred square of the image in `bytes`, at most `maxSide`
// pixels a side, as JPEG; none when the bytes hold no image.
std::optional<QByteArray> squareCropJpeg(const QByteArray& bytes, int maxSide = 1024);

} // namespace velkani
