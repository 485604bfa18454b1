#pragma once

// A reaction pack as its manifest ("manifest.json" in the pack's folder)
// describes it: characters with their own faces and animated templates with
// a per-frame track of where a face oval sits. MmPack::parse checks every
// field in a fixed order and fails at the first problem with MmFormatError
// and its reason (or MmTypeError for a track entry that is not a number), so
// installers and loaders report the same words for the same fault.

#include "app/expressive/face_mood.h"
#include "app/expressive/mm_expr.h"
#include "app/util/json.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

namespace velkani {

enum class MmKind { loop, sticker };

struct MmCharacter {
    QString id;
    QString name;
    QString face; // the character's own face picture in the pack folder
};

// Where the face oval sits in one frame, in template pixels; rot in
// degrees, clockwise on screen.
struct MmTrack {
    double cx = 0;
    double cy = 0;
    double rx = 0;
    double ry = 0;
    double rot = 0;

    // Exactly five numbers with both radii above 0; throws MmFormatError
    // ("track entry needs 5 numbers", "track radii must be > 0") or
    // MmTypeError.
    static MmTrack fromList(const Json& list);
};

struct MmTemplate {
    QString id;
    QString name;
    MmKind kind = MmKind::sticker;
    QString character;
    QString file; // the animated picture holding the frames
    int n = 1; // frames
    int fps = 0;
    int w = 0;
    int h = 0;
    std::optional<QString> bg;
    std::vector<MmTrack> track; // one per frame
    QStringList tags; // lower case, never empty
    std::optional<std::vector<MmExprVector>> expr; // one per frame
    std::optional<MmFaceMood> mood;
    // Each frame's expression minus the mean of all frames; set with expr.
    std::optional<std::vector<MmExprVector>> exprDelta;
    std::optional<QString> rim;

    // Microseconds per frame, rounded; 0 below 1 fps.
    qint64 frameDuration() const;
};

// Gives the bytes of one file of the pack.
using MmAssetLoader = std::function<QCoro::Task<QByteArray>(QString file)>;

struct MmPack {
    QString id;
    QString name;
    int version = 1;
    std::vector<MmCharacter> characters;
    std::vector<MmTemplate> templates;
    MmAssetLoader load;

    // The first with that id, or null.
    const MmCharacter* character(const QString& id) const;
    const MmTemplate* tmpl(const QString& id) const;

    // Throws MmFormatError, MmTypeError, or the JSON parser's error for text
    // that is not JSON.
    static MmPack parse(QByteArrayView text, MmAssetLoader load);
    // A loader of an installed pack: it opens only names of the pack's file
    // form ("[a-z0-9_]{1,48}.webp"), inside `folder`, and throws MmAssetError
    // for any other name or a file it cannot read.
    static MmAssetLoader folderLoader(QString folder);
};

} // namespace velkani
