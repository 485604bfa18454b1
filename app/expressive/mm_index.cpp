/*
 * Splits queries and tags into tokens with the same function, scores each template's tags against
 * the query and sorts the matches. Hits are pointers into the packs, so changing the pack or
 * template vectors can leave them dangling.
 */
#include "app/expressive/mm_index.h"

#include <algorithm>

namespace velkani {
namespace {

bool tokenChar(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9') || u == u'\'';
}

// The best score of one query token over the tags, looked at in order.
int tokenScore(const QString& token, const QStringList& tags)
{
    // 3 is the highest score and only the first tag can give it, so the walk stops there.
    int best = 0;
    for (qsizetype i = 0; i < tags.size() && best < 3; ++i) {
        const QStringList words = MmIndex::tokens(tags[i]);
        int score = 0;
        // With the tags "happy dance", "party", the token "dance" scores 3, "party" 2 and "par" 1.
        if (tags[i] == token || words.contains(token))
            score = i == 0 ? 3 : 2;
        else if (std::any_of(words.begin(), words.end(), [&](const QString& w) { return w.startsWith(token); }))
            score = 1;
        best = std::max(best, score);
    }
    return best;
}

} // namespace

std::vector<MmIndexHit> MmIndex::all() const
{
    std::vector<MmIndexHit> hits;
    for (const MmPack& pack : m_packs) {
        for (const MmTemplate& t : pack.templates)
            hits.push_back(MmIndexHit { &pack, &t });
    }
    return hits;
}

QStringList MmIndex::tokens(const QString& text)
{
    QStringList pieces;
    QString piece;
    const auto flush = [&] {
        // Apostrophes join a piece and are removed only here, so "don't" becomes "dont" rather
        // than "don" and "t".
        piece.remove(u'\'');
        if (!piece.isEmpty())
            pieces.append(piece);
        piece.clear();
    };
    for (const QChar c : text.toLower()) {
        if (tokenChar(c))
            piece.append(c);
        else
            flush();
    }
    // The last piece has no separator after it to flush it.
    flush();
    return pieces;
}

std::vector<MmIndexHit> MmIndex::search(const QString& query, MmKind kind) const
{
    const QStringList wanted = tokens(query);
    struct Scored {
        MmIndexHit hit;
        int score;
    };
    std::vector<Scored> matches;
    for (const MmIndexHit& hit : all()) {
        if (hit.tmpl->kind != kind)
            continue;
        int score = 0;
        bool excluded = false;
        for (const QString& token : wanted) {
            const int best = tokenScore(token, hit.tmpl->tags);
            // One unmatched token excludes the template whatever the others score. For the tags
            // "happy", "cats", the query "happy cat" scores 3 + 1 = 4. An empty query excludes
            // nothing and leaves every score at 0.
            excluded = excluded || best == 0;
            score += best;
        }
        if (!excluded)
            matches.push_back(Scored { hit, score });
    }
    // Stable: equal scores keep their walking order.
    std::stable_sort(
        matches.begin(), matches.end(), [](const Scored& a, const Scored& b) { return a.score > b.score; });
    std::vector<MmIndexHit> ordered;
    for (const Scored& m : matches)
        ordered.push_back(m.hit);
    return ordered;
}

} // namespace velkani
