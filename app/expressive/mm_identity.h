#pragma once

// MmIdentity: the faces a reaction may paint, one per mood and always a
// neutral one, each a paintable image with the card's rig when it is a
// living face, and the drawing style ("photo" or "toon").

#include "app/expressive/face_mood.h"
#include "app/expressive/face_rig.h"
#include "app/expressive/mm_expr.h"
#include "app/expressive/mm_pack.h"

#include <QByteArray>
#include <QImage>
#include <QString>

#include <optional>
#include <qcoro/qcorotask.h>
#include <utility>
#include <vector>

namespace velkani {

struct MmFace {
    QImage tex;
    std::optional<FaceRig> rig;
};

class MmIdentity {
public:
    // A still photo face: a pack character's own, or a template's fallback.
    explicit MmIdentity(QImage image);
    // `faces` holds a neutral face.
    MmIdentity(std::vector<std::pair<MmFaceMood, MmFace>> faces, QString style);

    // The identity of face-card bytes (a face set or one card). Throws
    // MmFormatError "not a face card" or a texture failure.
    static QCoro::Task<MmIdentity> fromCard(QByteArray bytes);

    struct Pick {
        const MmFace* face = nullptr;
        std::optional<MmExprVector> vector;
    };
    // The template's mood face with its deviation from the template's mean
    // expression when there is one, otherwise the neutral face with the
    // frame's whole expression.
    Pick pick(const MmTemplate& tmpl, int frame) const;

    const QString& style() const { return m_style; }
    const MmFace& neutral() const;
    bool living() const { return neutral().rig.has_value(); }
    const MmFace* face(MmFaceMood mood) const;
    // Releases the images of every face.
    void dispose();

private:
    std::vector<std::pair<MmFaceMood, MmFace>> m_faces;
    QString m_style;
};

} // namespace velkani
