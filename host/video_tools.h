#pragma once

// Still frames and cuts of local video files, made by the ffmpeg and ffprobe
// programs. They are started with an argument vector (never a shell), and
// every path is given in the "file:" form, so no name can be taken for an
// option or another protocol. Blocking: the video channel's worker calls
// them one at a time.

#include <QSize>
#include <QStringList>

#include <optional>

namespace velkani::host {

// Bounds one run of either program, so a stuck one cannot hold the worker.
inline constexpr int kVideoToolLimitMs = 5 * 60 * 1000;
// Thumbnails fit a square of this side; smaller pictures keep their size.
inline constexpr int kThumbnailBox = 160;
// A frame this many milliseconds before an aim still counts for it.
inline constexpr double kFrameLeadMs = 250.0;

// The size of a frame strip's picture for a source picture of `source`.
QSize thumbnailSize(QSize source);

// Up to `count` JPEG thumbnails of the file at times i × duration / count,
// each in a fresh file of the private temporary folder; their paths in time
// order. A position that gives no picture is left out; a file that cannot
// be read gives an empty list.
QStringList frameStrip(const QString& path, int count);

// Copies, without re-encoding, the video and audio between the last key
// frame at or before `startMs` (the new time 0) and `endMs` into a fresh MP4
// file of the private temporary folder; its path. None, and no file left,
// when the file has no video or the cut fails.
std::optional<QString> cutVideo(const QString& path, qint64 startMs, qint64 endMs);

} // namespace velkani::host
