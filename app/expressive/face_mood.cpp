/*
 * Converts moods to their wire names and back; the lookup compares against faceMoodName, so the
 * spellings exist in one place.
 */
#include "app/expressive/face_mood.h"

namespace velkani {

QString faceMoodName(MmFaceMood mood)
{
    switch (mood) {
    case MmFaceMood::neutral:
        return QStringLiteral("neutral");
    case MmFaceMood::happy:
        return QStringLiteral("happy");
    case MmFaceMood::sad:
        return QStringLiteral("sad");
    case MmFaceMood::angry:
        return QStringLiteral("angry");
    case MmFaceMood::attitude:
        return QStringLiteral("attitude");
    }
    // Reached only by a value outside the enum, which gets a null string.
    return {};
}

std::optional<MmFaceMood> faceMoodNamed(const QString& name)
{
    for (const MmFaceMood mood : kAllFaceMoods) {
        if (faceMoodName(mood) == name)
            return mood;
    }
    return std::nullopt;
}

} // namespace velkani
