#pragma once

// Picking one photo: from the computer through the system's image picker,
// scaled down to at most 1600 × 1600 pixels and encoded as JPEG at quality 90.

#include <QByteArray>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class QQuickItem;

namespace velkani {

class AppState;

using PhotoSource = std::function<QCoro::Task<std::optional<QByteArray>>(QPointer<QQuickItem>)>;

// The photo's bytes from `fromComputer`; none when nothing was picked or the
// context is gone.
QCoro::Task<std::optional<QByteArray>> pickOnePhoto(
    QPointer<QQuickItem> context, QPointer<AppState> state, PhotoSource fromComputer, QString title);

// The system image picker over the window of `context`: the chosen file's
// local path; none when cancelled.
QCoro::Task<std::optional<QString>> pickPhotoFile(QPointer<QQuickItem> context);

// The system image picker over the window of `context`: the chosen image,
// scaled and encoded; none when cancelled or unreadable.
QCoro::Task<std::optional<QByteArray>> pickPhotoFromComputer(QPointer<QQuickItem> context);

// The image in `bytes` scaled to fit `maxSide` × `maxSide` (never enlarged)
// as JPEG at `quality`; none when the bytes hold no image.
std::optional<QByteArray> scaledJpeg(const QByteArray& bytes, int maxSide, int quality);

} // namespace velkani
