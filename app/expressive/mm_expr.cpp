/*
 * Validates expression vectors, averages them, and derives a mood from either the average or a
 * template's words. Both ways to a mood try ordered rules and stop at the first that holds, so
 * reordering them changes results. Only parse() enforces the length and range; the other functions
 * accept vectors of other lengths.
 */
#include "app/expressive/mm_expr.h"

#include <array>
#include <cmath>
#include <span>

namespace velkani {
namespace {

struct WordRule {
    MmFaceMood mood;
    std::span<const char16_t* const> keys;
};

// A key with a space can match an id because moodOfWords turns underscores into spaces: "shake_no"
// becomes "shake no".
constexpr std::array<const char16_t*, 5> kAngryKeys { u"angry", u"mad", u"furious", u"rage", u"shake no" };
constexpr std::array<const char16_t*, 4> kSadKeys { u"cry", u"sad", u"tear", u"heartbroken" };
// "slow clap" also contains the happy key "clap"; it gives attitude only because this list is
// tried earlier.
constexpr std::array<const char16_t*, 7> kAttitudeKeys { u"eye roll", u"facepalm", u"shrug", u"slow clap", u"thinking",
    u"cool", u"whatever" };
constexpr std::array<const char16_t*, 13> kHappyKeys { u"happy", u"laugh", u"smile", u"love", u"heart", u"party",
    u"clap", u"thumbs", u"wave", u"wink", u"fire", u"namaste", u"nod" };

// In the order they are tried: a word holding any key as a substring decides.
const std::array<WordRule, 4> kWordRules { WordRule { MmFaceMood::angry, kAngryKeys },
    WordRule { MmFaceMood::sad, kSadKeys }, WordRule { MmFaceMood::attitude, kAttitudeKeys },
    WordRule { MmFaceMood::happy, kHappyKeys } };

std::optional<MmFaceMood> moodOfWordList(const QStringList& words)
{
    // Rules form the outer loop, so rule order outranks word order: the tags "smile", "sad" give
    // sad.
    for (const WordRule& rule : kWordRules) {
        for (const QString& word : words) {
            for (const char16_t* key : rule.keys) {
                if (word.contains(QString::fromUtf16(key)))
                    return rule.mood;
            }
        }
    }
    return std::nullopt;
}

} // namespace

std::optional<MmExprVector> MmExpr::parse(const Json& value)
{
    if (!value.is_array() || value.size() != kValues)
        return std::nullopt;
    MmExprVector vector;
    vector.reserve(kValues);
    for (const Json& entry : value) {
        if (!entry.is_number())
            return std::nullopt;
        const double v = entry.get<double>();
        // NaN fails both range comparisons, so it needs its own test.
        if (std::isnan(v) || v < -1 || v > 1.5)
            return std::nullopt;
        vector.push_back(v);
    }
    return vector;
}

MmExprVector MmExpr::mean(const std::vector<MmExprVector>& frames)
{
    MmExprVector sum(kValues, 0.0);
    if (frames.empty())
        return sum;
    for (const MmExprVector& frame : frames) {
        // A short frame adds nothing for its missing values but still counts in the divisor.
        for (size_t i = 0; i < kValues && i < frame.size(); ++i)
            sum[i] += frame[i];
    }
    for (double& v : sum)
        v /= double(frames.size());
    return sum;
}

bool MmExpr::isNeutral(const MmExprVector& vector)
{
    for (const double v : vector) {
        // Negated so that NaN, for which the comparison is false, ends as not neutral. An empty
        // vector passes as neutral.
        if (!(std::abs(v) < 0.000001))
            return false;
    }
    return true;
}

MmFaceMood MmExpr::moodOfMean(const MmExprVector& m)
{
    if (m.size() < kValues)
        return MmFaceMood::neutral;
    if (m[4] >= 0.5)
        return MmFaceMood::angry;
    if (m[1] >= 0.5 || m[5] >= 0.5)
        return MmFaceMood::sad;
    if (m[0] >= 0.5)
        return MmFaceMood::happy;
    // m[1] is tested a second time with a lower bound: 0.6 has already given sad, while 0.3 gives
    // attitude here.
    if (m[8] >= 0.25 || m[1] >= 0.25)
        return MmFaceMood::attitude;
    return MmFaceMood::neutral;
}

MmFaceMood MmExpr::moodOfWords(const QString& id, const QStringList& tags)
{
    QString idWords = id.toLower();
    idWords.replace(u'_', u' ');
    // The id decides before any tag is looked at: "happy_dance" tagged "sad" is happy.
    if (const std::optional<MmFaceMood> mood = moodOfWordList({ idWords }))
        return *mood;
    QStringList lowered;
    for (const QString& tag : tags)
        lowered.append(tag.toLower());
    return moodOfWordList(lowered).value_or(MmFaceMood::neutral);
}

} // namespace velkani
