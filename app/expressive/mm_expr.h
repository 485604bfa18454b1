#pragma once

// MmExpr: a template's per-frame facial expression (11 reals, each -1 to
// 1.5) and the rules that give a template its mood: from the mean
// expression, or from the words of its id and tags.

#include "app/expressive/face_mood.h"
#include "app/util/json.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace velkani {

using MmExprVector = std::vector<double>;

struct MmExpr {
    static constexpr size_t kValues = 11;

    // Exactly 11 numbers, none NaN, below -1 or above 1.5; none otherwise.
    static std::optional<MmExprVector> parse(const Json& value);
    // The element-wise average; all zero for no frames.
    static MmExprVector mean(const std::vector<MmExprVector>& frames);
    // Every value's magnitude below 0.000001 (NaN is not neutral).
    static bool isNeutral(const MmExprVector& vector);
    // angry (m4), sad (m1 or m5), happy (m0) from 0.5, attitude (m8 or m1)
    // from 0.25, else neutral: the first that holds.
    static MmFaceMood moodOfMean(const MmExprVector& mean);
    // The word rules on the id's words, then on the tags; neutral when none holds.
    static MmFaceMood moodOfWords(const QString& id, const QStringList& tags);
};

} // namespace velkani
