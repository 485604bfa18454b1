/*
 * Judges a text against fixed lists in three passes over one normalised form: whole words, then
 * phrases between blanks, then a few forms with the blanks taken out. flags() looks in its memo
 * first and calls _evaluate() only for a text it does not hold; _evaluate() starts with
 * _normalize(), so list entries must be written the way that function leaves a text. The memo is
 * the only state that changes, and nothing locks it.
 */
#include "app/safety/abuse_guard.h"

#include <QRegularExpression>
#include <QSet>
#include <QStringList>

#include <array>
#include <utility>

namespace velkani {
namespace {

using namespace Qt::StringLiterals;

constexpr qsizetype kMaxExaminedLength = 4000; // longer texts cost too much per message
constexpr qsizetype kMemoLimit = 400; // the memo is emptied beyond this many verdicts

// Applied in this order: "!" reads as "i" before anything else sees it.
const std::array<std::pair<QChar, QStringView>, 12> kLookAlikes { {
    { u'@', u"a" },
    { u'$', u"s" },
    { u'0', u"o" },
    { u'1', u"i" },
    { u'!', u"i" },
    { u'3', u"e" },
    { u'4', u"a" },
    { u'5', u"s" },
    { u'7', u"t" },
    { u'+', u"t" },
    { u'*', u"" },
    { u'#', u"" },
} };

const QSet<QString>& flaggedWords()
{
    static const QSet<QString> words { u"fuck"_s, u"fucker"_s, u"fucking"_s, u"motherfucker"_s, u"fck"_s, u"fuk"_s,
        u"bitch"_s, u"bitches"_s, u"bastard"_s, u"asshole"_s, u"arsehole"_s, u"dickhead"_s, u"cunt"_s, u"slut"_s,
        u"whore"_s, u"skank"_s, u"prick"_s, u"douchebag"_s, u"retard"_s, u"retarded"_s, u"faggot"_s, u"tranny"_s,
        u"nigger"_s, u"nigga"_s, u"dumbass"_s, u"jackass"_s, u"worthless"_s, u"pathetic"_s, u"chutiya"_s, u"chutiye"_s,
        u"chutia"_s, u"bhosdike"_s, u"bhosdi"_s, u"bhosadike"_s, u"madarchod"_s, u"maderchod"_s, u"behenchod"_s,
        u"bhenchod"_s, u"bhadwa"_s, u"bhadwe"_s, u"randi"_s, u"harami"_s, u"haramzada"_s, u"haramkhor"_s, u"kamina"_s,
        u"kamine"_s, u"kutiya"_s, u"gandu"_s, u"gaandu"_s, u"lauda"_s, u"laude"_s, u"lawda"_s, u"lund"_s, u"jhant"_s,
        u"chinal"_s, u"चूतिया"_s, u"मादरचोद"_s, u"बहनचोद"_s, u"भोसड़ीके"_s, u"हरामी"_s, u"कमीना"_s, u"रंडी"_s, u"गांडू"_s,
        u"भड़वा"_s };
    return words;
}

const QStringList& flaggedPhrases()
{
    static const QStringList phrases { u"kill yourself"_s, u"kys"_s, u"go die"_s, u"you should die"_s,
        u"end yourself"_s, u"i will kill you"_s, u"i will hurt you"_s, u"you deserve to die"_s, u"nobody loves you"_s,
        u"everyone hates you"_s, u"i will rape you"_s, u"watch your back"_s, u"waste of space"_s, u"waste of oxygen"_s,
        u"nobody would miss you"_s, u"no one would miss you"_s, u"nobody would care if you"_s,
        u"no one would care if you"_s, u"better off without you"_s, u"you are nothing"_s, u"excuse for a human"_s,
        u"piece of garbage"_s, u"piece of trash"_s, u"piece of shit"_s, u"everyone laughs at you"_s,
        u"go hang yourself"_s, u"hang yourself"_s, u"slit your wrists"_s, u"drink bleach"_s, u"i know where you live"_s,
        u"teri maa ki"_s, u"teri behen ki"_s, u"ja ke mar ja"_s, u"jake mar ja"_s, u"जाके मर जा"_s, u"तेरी माँ की"_s,
        u"तेरी बहन की"_s };
    return phrases;
}

const QStringList& flaggedJoinedForms()
{
    static const QStringList joined { u"killyourself"_s, u"motherfucker"_s, u"madarchod"_s, u"behenchod"_s,
        u"bhosdike"_s, u"nigger"_s, u"faggot"_s, u"iwillkillyou"_s, u"iwillrapeyou"_s, u"hangyourself"_s,
        u"slityourwrists"_s, u"drinkbleach"_s, u"jakemarja"_s, u"wasteofspace"_s };
    return joined;
}

// Expects lower-case input, since capitals are not in the ranges. The range 0900 to 097F is the
// Devanagari block, without which the Hindi entries could never match.
bool keptCharacter(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9') || (u >= 0x0900 && u <= 0x097F) || u == u' ';
}

} // namespace

AbuseGuard& AbuseGuard::instance()
{
    static AbuseGuard guard;
    return guard;
}

bool AbuseGuard::flags(const QString& text)
{
    // Comes before the memo, so an overlong text is never stored as a key.
    if (text.isEmpty() || text.size() > kMaxExaminedLength)
        return false;
    // Comparing with the end iterator tells a remembered false from a text not seen yet.
    if (const auto known = m_memo.constFind(text); known != m_memo.constEnd())
        return *known;
    const bool verdict = _evaluate(text);
    // Tested before the insert, so the memo can reach 401 entries: at 400 the new verdict is still
    // added, and the next unknown text finds 401, empties the memo and is stored alone.
    if (m_memo.size() > kMemoLimit)
        m_memo.clear();
    m_memo.insert(text, verdict);
    return verdict;
}

QString AbuseGuard::_normalize(const QString& text)
{
    QString s = text.toLower();
    // "p4thet1c" becomes "pathetic". Since "*" and "#" map to nothing, the letters around them
    // close up: "pa*thetic" gives "pathetic", while "pa.thetic" falls apart into "pa thetic" in
    // the loop below.
    for (const auto& [from, to] : kLookAlikes)
        s.replace(from, to.toString());
    for (QChar& c : s) {
        if (!keptCharacter(c))
            c = u' ';
    }
    static const QRegularExpression blanks(u" +"_s);
    // Phrases are listed with single blanks, so runs of blanks must shrink to one before they are
    // compared.
    return s.replace(blanks, u" "_s).trimmed();
}

bool AbuseGuard::_evaluate(const QString& text)
{
    // "fuuuuck" reads as "fuck"; a doubled letter stays, as in real words.
    static const QRegularExpression stretched(u"(.)\\1{2,}"_s);
    // Runs after the look-alikes are replaced, so mixed stretches shrink too: "path3eetic" is
    // "patheeetic" by now and ends as "pathetic".
    QString s = _normalize(text).replace(stretched, u"\\1"_s);

    const QStringList words = s.split(u' ', Qt::SkipEmptyParts);
    const QSet<QString>& flagged = flaggedWords();
    for (const QString& word : words) {
        if (flagged.contains(word))
            return true;
    }
    // The added blanks let a phrase match at either end of the text, yet only as whole words:
    // "kys" is found alone but not inside "skyscraper".
    const QString padded = u' ' + s + u' ';
    for (const QString& phrase : flaggedPhrases()) {
        if (padded.contains(u' ' + phrase + u' '))
            return true;
    }
    // Catches spaced-out spelling: "w a s t e o f s p a c e" becomes "wasteofspace". remove()
    // changes `s` itself, so the earlier passes must be done with it. The match ignores word
    // boundaries, so a form added to this list also matches inside longer words and across
    // neighbouring ones.
    const QString joined = s.remove(u' ');
    for (const QString& form : flaggedJoinedForms()) {
        if (joined.contains(form))
            return true;
    }
    return false;
}

} // namespace velkani
