#pragma once

// The learn catalogue's entries: each video in a dark and a light
// rendition, every file with its exact size and SHA-256, and the rules an
// entry must meet to be shown.

#include "app/util/json.h"

#include <QString>
#include <QUrl>

#include <optional>
#include <vector>

namespace velkani {

// One rendition of a video: the video file and its poster.
struct LearnFile {
    QString file; // "<name>-v<n>.mp4"
    qint64 bytes = 0;
    QString sha256; // lower-case hex
    QString poster; // "<name>-v<n>.webp"
    qint64 posterBytes = 0;
    QString posterSha256;
    double dur = 0; // seconds, in (0, 600]
    QUrl url; // the learn folder of the web origin + file
    QUrl posterUrl;

    // Whole seconds as "m:ss": "1:05", "0:09", "10:00".
    QString durLabel() const;

    // None unless every field meets its rule; `folder` is the learn folder's URL.
    static std::optional<LearnFile> fromJson(const Json& value, const QString& folder);
};

struct LearnVideo {
    QString id; // [a-z0-9-]{1,40}, unique in the catalogue
    QString title; // 1 to 60 characters
    QString summary; // at most 120 characters
    LearnFile dark;
    LearnFile light;
    std::optional<QString> section; // the section's display name
};

// The videos of a decoded catalogue object, in its order: invalid entries
// and repeated ids are skipped. The catalogue's "v", "env" and "videos" are
// the caller's to check.
std::vector<LearnVideo> learnVideosOf(const Json& catalog, const QString& folder);

} // namespace velkani
