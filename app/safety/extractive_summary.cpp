/*
 * Picks up to four clauses of a transcript by word frequency. keyLines() cuts the text with
 * _sentences() and _clauses(), and a short result goes back unscored. Otherwise _words() reduces
 * each clause to its content words, which are counted over the whole text and then summed per
 * clause. A clause's index links its text, its words and its score, so the clause list must keep
 * its order until the lines are built.
 */
#include "app/safety/extractive_summary.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <vector>

namespace velkani {
namespace {

using namespace Qt::StringLiterals;

constexpr qsizetype kMaxKeyLines = 4;
constexpr qsizetype kMinSentenceParts = 4; // shorter pieces ("OK.") join the sentence before
constexpr qsizetype kMaxClauseWords = 22;
constexpr qsizetype kMinCutWords = 8; // a comma or conjunction cuts only after this many words
constexpr qsizetype kMinTailWords = 4; // a shorter tail joins the clause before
constexpr qsizetype kMinContentWordLength = 3;

const QSet<QString>& stopWords()
{
    static const QSet<QString> words { u"the"_s, u"a"_s, u"an"_s, u"and"_s, u"or"_s, u"but"_s, u"so"_s, u"if"_s,
        u"then"_s, u"than"_s, u"that"_s, u"this"_s, u"these"_s, u"those"_s, u"is"_s, u"are"_s, u"was"_s, u"were"_s,
        u"be"_s, u"been"_s, u"being"_s, u"am"_s, u"do"_s, u"does"_s, u"did"_s, u"have"_s, u"has"_s, u"had"_s, u"will"_s,
        u"would"_s, u"can"_s, u"could"_s, u"should"_s, u"shall"_s, u"may"_s, u"might"_s, u"must"_s, u"to"_s, u"of"_s,
        u"in"_s, u"on"_s, u"at"_s, u"by"_s, u"for"_s, u"with"_s, u"from"_s, u"as"_s, u"into"_s, u"about"_s, u"over"_s,
        u"up"_s, u"down"_s, u"out"_s, u"off"_s, u"it"_s, u"its"_s, u"i"_s, u"me"_s, u"my"_s, u"we"_s, u"us"_s, u"our"_s,
        u"you"_s, u"your"_s, u"he"_s, u"him"_s, u"his"_s, u"she"_s, u"her"_s, u"they"_s, u"them"_s, u"their"_s,
        u"not"_s, u"no"_s, u"yes"_s, u"yeah"_s, u"ok"_s, u"okay"_s, u"um"_s, u"uh"_s, u"hmm"_s, u"like"_s, u"just"_s,
        u"really"_s, u"very"_s, u"also"_s, u"there"_s, u"here"_s, u"what"_s, u"which"_s, u"who"_s, u"when"_s,
        u"where"_s, u"why"_s, u"how"_s, u"all"_s, u"any"_s, u"some"_s, u"one"_s, u"two"_s, u"get"_s, u"got"_s, u"go"_s,
        u"going"_s, u"know"_s, u"think"_s, u"thing"_s, u"things"_s, u"right"_s, u"well"_s, u"now"_s, u"don"_s, u"t"_s,
        u"s"_s, u"re"_s, u"ve"_s, u"ll"_s, u"d"_s, u"m"_s };
    return words;
}

bool endsClause(const QString& word)
{
    if (word.endsWith(u',') || word.endsWith(u';'))
        return true;
    // Only the letters a to z are compared, so "so..." or a quoted "but" still counts as a
    // conjunction.
    QString letters;
    for (const QChar c : word.toLower()) {
        if (c >= u'a' && c <= u'z')
            letters += c;
    }
    static const QSet<QString> conjunctions { u"and"_s, u"but"_s, u"so"_s, u"because"_s, u"then"_s };
    return conjunctions.contains(letters);
}

bool wordCharacter(QChar c)
{
    // The apostrophe keeps "don't" in one piece. Accented Latin letters and the Indic blocks from
    // 0900 to 0DFF pass as well, and blanks pass because the caller splits on them.
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9') || u == u'\'' || (u >= 0x00C0 && u <= 0x024F)
        || (u >= 0x0900 && u <= 0x0DFF) || c.isSpace();
}

} // namespace

QStringList ExtractiveSummary::_sentences(const QString& transcript)
{
    // The lookbehind leaves the end mark on its sentence and needs white space after it, so "3.5"
    // is not cut. A line break cuts even without an end mark.
    static const QRegularExpression breaks(u"(?<=[.!?])\\s+|\\n+"_s);
    QString text = transcript;
    // "\r\n" turns into two line feeds, which the pattern takes as one break.
    text.replace(u'\r', u'\n');
    QStringList sentences;
    for (const QString& raw : text.split(breaks)) {
        const QString piece = raw.trimmed();
        if (piece.isEmpty())
            continue;
        // "We meet at noon. OK." stays one sentence. A short first piece stands alone, as there is
        // nothing before it to join.
        if (piece.split(u' ').size() < kMinSentenceParts && !sentences.isEmpty())
            sentences.last() += u' ' + piece;
        else
            sentences.append(piece);
    }
    return sentences;
}

QStringList ExtractiveSummary::_clauses(const QString& sentence)
{
    static const QRegularExpression whitespace(u"\\s+"_s);
    const QStringList words = sentence.split(whitespace, Qt::SkipEmptyParts);
    // A sentence of up to 22 words keeps its own spacing; a longer one is rebuilt with single
    // blanks.
    if (words.size() <= kMaxClauseWords)
        return { sentence };
    QStringList clauses;
    QStringList group;
    for (const QString& word : words) {
        group.append(word);
        // The cut falls after the word, so a conjunction closes its clause instead of opening the
        // next. In a sentence of 30 words with commas after the 5th and 12th and no other cut
        // point, the first comma comes too early and the second cuts, giving 12 and 18 words.
        if ((group.size() >= kMinCutWords && endsClause(word)) || group.size() >= kMaxClauseWords) {
            clauses.append(group.join(u' '));
            group.clear();
        }
    }
    if (group.isEmpty())
        return clauses;
    // With no cut point, 24 words give a group of 22 and a tail of 2, which joins it again. A
    // clause can therefore grow to 25 words, beyond kMaxClauseWords.
    if (group.size() >= kMinTailWords || clauses.isEmpty())
        clauses.append(group.join(u' '));
    else
        clauses.last() += u' ' + group.join(u' ');
    return clauses;
}

QStringList ExtractiveSummary::_words(const QString& clause)
{
    QString text = clause.toLower();
    for (QChar& c : text) {
        if (!wordCharacter(c))
            c = u' ';
    }
    static const QRegularExpression whitespace(u"\\s+"_s);
    QStringList words;
    for (const QString& word : text.split(whitespace, Qt::SkipEmptyParts)) {
        if (word.size() >= kMinContentWordLength && !stopWords().contains(word))
            words.append(word);
    }
    return words;
}

QStringList ExtractiveSummary::keyLines(const QString& transcript)
{
    QStringList clauses;
    for (const QString& sentence : _sentences(transcript))
        clauses += _clauses(sentence);
    // These clauses come back even if they hold nothing but stop words; an empty transcript gives
    // an empty list here.
    if (clauses.size() <= kMaxKeyLines)
        return clauses;

    std::vector<QStringList> contentWords;
    QHash<QString, int> counts;
    for (const QString& clause : clauses) {
        contentWords.push_back(_words(clause));
        for (const QString& word : contentWords.back())
            ++counts[word];
    }
    if (counts.isEmpty())
        return {};

    struct Scored {
        qsizetype position;
        double score;
    };
    std::vector<Scored> scored;
    for (qsizetype i = 0; i < clauses.size(); ++i) {
        const QStringList& words = contentWords[size_t(i)];
        // Leaves out clauses without content words, which would divide by zero below. If fewer
        // than four clauses remain, fewer than four lines come back.
        if (words.isEmpty())
            continue;
        double sum = 0;
        for (const QString& word : words)
            sum += counts.value(word);
        // The square root softens the advantage of long clauses without removing it. Four words
        // counted 3, 2, 2 and 1 score 8 / 2 = 4, while nine words that occur once each score 9 / 3
        // = 3, although their plain sum is higher.
        scored.push_back({ i, sum / std::sqrt(double(words.size())) });
    }
    // Being stable, the sort lets the earlier clause win when scores are equal.
    std::stable_sort(scored.begin(), scored.end(), [](const Scored& a, const Scored& b) { return a.score > b.score; });
    // Without the minimum, resize() would pad a short list with entries that point at clause 0.
    scored.resize(std::min(scored.size(), size_t(kMaxKeyLines)));
    std::sort(scored.begin(), scored.end(), [](const Scored& a, const Scored& b) { return a.position < b.position; });
    QStringList lines;
    for (const Scored& s : scored)
        lines.append(clauses[s.position]);
    return lines;
}

} // namespace velkani
