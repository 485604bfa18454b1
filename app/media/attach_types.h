#pragma once

// The type tests of picked and dropped files: the extension of a name, the
// content type it is sent with (from the registered-type table in
// media_types.h), and whether a file counts as a video, a still image or a
// GIF.

#include <QByteArray>
#include <QString>

#include <optional>

namespace velkani {

// The text after the last "."; none without a dot or when the dot is the
// first or the last character. Letter case is kept.
std::optional<QString> attachExtOf(const QString& name);

// The registered type of the extension (case ignored), else
// "application/octet-stream".
QString attachContentTypeForExt(const std::optional<QString>& extension);

// The type says video, or the name ends in a video extension.
bool isVideoFile(const QString& name, const std::optional<QString>& type = std::nullopt);
// The name ends in a still-image extension (GIFs are not still images).
bool isStillImageFile(const QString& name);
// The type or the name says GIF, or `bytes` (at least 4) begin with "GIF".
bool isGifFile(const QString& name, const std::optional<QString>& type = std::nullopt,
    const std::optional<QByteArray>& bytes = std::nullopt);

} // namespace velkani
