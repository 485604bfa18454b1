#pragma once

// FaceSet: a person's face card as it travels: "VLKFS1", a newline and a
// JSON header line followed by the faces of each mood, or a bare face image
// read as a one-mood photo set. Only the header and the image's announced
// dimensions are read here; nothing is decoded.

#include "app/util/json.h"

#include <QByteArray>

#include <optional>

namespace velkani {

struct FaceSet {
    // The largest face card taken from a peer, sealed or opened.
    static constexpr qsizetype kMaxBytes = 524288;
    // The largest side of a bare face image.
    static constexpr int kMaxSide = 4096;

    // The header of a full set; empty for a one-mood photo set.
    Json header = Json::object();
    bool photoSet = false;

    // None for bytes over the cap, a bad header, or an image that is
    // unreadable or larger than kMaxSide on either side.
    static std::optional<FaceSet> decode(const QByteArray& bytes);
};

} // namespace velkani
