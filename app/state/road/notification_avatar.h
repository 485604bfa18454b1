#pragma once

// The picture a message notification carries: the peer's profile picture,
// read from the file store, checked before any pixel is decoded, and cut to
// the avatar's scalloped circle on a transparent 256 × 256 canvas.

#include <QByteArray>
#include <QString>

#include <optional>
#include <qcoro/qcorotask.h>

namespace velkani {

class NotificationAvatar {
public:
    static constexpr int kSide = 256;
    // A larger picture file is not read: profile pictures are sent far smaller.
    static constexpr qint64 kMaxFileBytes = 8 * 1024 * 1024;
    // A picture declaring more pixels, or a longer side, is not decoded: a
    // small file can declare a huge canvas.
    static constexpr qint64 kMaxPixels = 16'777'216;
    static constexpr int kMaxSide = 8192;

    // The picture's bytes: a ".enc" path through the file store with its
    // recorded key, any other path as a plain file. None when it is missing,
    // unreadable or over the limits above. Never throws.
    static QCoro::Task<std::optional<QByteArray>> read(QString path);
    // The avatar to hand over: the scalloped PNG, rendered on the worker
    // pool; the raw bytes when a checked picture still fails to decode; none
    // when the picture fails the check. Never throws.
    static QCoro::Task<std::optional<QByteArray>> render(QByteArray picture);
    // Whether the picture's header declares a size within the limits.
    static bool withinLimits(const QByteArray& picture);
    // The first frame painted with "cover" fitting into the scalloped clip
    // of a 256 × 256 transparent canvas, as PNG; none when it cannot be
    // decoded or encoded. Checks the limits first.
    static std::optional<QByteArray> scallopedPng(const QByteArray& picture);
};

} // namespace velkani
