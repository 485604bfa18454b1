#pragma once

// The avatar cropper: the largest centred square of a picked image, as the
// bytes a profile or group photo is stored from.

#include <QByteArray>
#include <QPointer>
#include <QString>

#include <optional>
#include <qcoro/qcorotask.h>

class QQuickItem;

namespace velkani {

// The cropped square image of `bytes` as a PNG 512 px across; none when
// they hold no image or the context is gone.
QCoro::Task<std::optional<QByteArray>> showAvatarCropper(QPointer<QQuickItem> context, QByteArray bytes, QString title);

// The largest centred square of the image in `bytes`, at most `maxSide`
// pixels a side, as JPEG; none when the bytes hold no image.
std::optional<QByteArray> squareCropJpeg(const QByteArray& bytes, int maxSide = 1024);
// The largest centred square of the image in `bytes` scaled to `side` by
// `side` pixels, as PNG; none when the bytes hold no image.
std::optional<QByteArray> squareCropPng(const QByteArray& bytes, int side = 512);

} // namespace velkani
