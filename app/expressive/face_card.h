#pragma once

// FaceCard: one square face photo (JPEG), optionally with a PNG mask whose
// red channel is each pixel's opacity and a landmark rig, as one byte string:
// "VLKFC2\n", then three u32-length blocks: the compact JSON header
// {"v":2,"edge":E[,"rig":[174 reals]]}, the photo and the mask (length 0
// without one), and nothing after. A bare JPEG is read as a legacy card of
// edge 256. Images are never decoded here.

#include "app/expressive/face_rig.h"

#include <QByteArray>
#include <QByteArrayView>

#include <optional>

namespace velkani {

class FaceCard {
public:
    static constexpr int kMinEdge = 64;
    static constexpr int kMaxEdge = 1024;
    static constexpr int kLegacyEdge = 256;

    FaceCard(int edge, QByteArray photo, std::optional<QByteArray> mask = std::nullopt,
        std::optional<FaceRig> rig = std::nullopt);

    int edge() const { return m_edge; }
    const QByteArray& photo() const { return m_photo; }
    const std::optional<QByteArray>& mask() const { return m_mask; }
    const std::optional<FaceRig>& rig() const { return m_rig; }
    // A living card has both a mask and a rig.
    bool living() const { return m_mask && m_rig; }

    QByteArray encode() const;
    // None for anything that is not a readable card; never throws.
    static std::optional<FaceCard> decode(QByteArrayView bytes);

    static QByteArray _u32(quint32 n);
    static bool _startsWith(QByteArrayView bytes, QByteArrayView prefix);

    bool operator==(const FaceCard&) const = default;

private:
    int m_edge;
    QByteArray m_photo;
    std::optional<QByteArray> m_mask;
    std::optional<FaceRig> m_rig;
};

} // namespace velkani
