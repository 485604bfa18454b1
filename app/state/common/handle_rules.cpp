/*
 * Normalizes, checks and invents user handles. validate() and isReserved() both normalize first,
 * so raw input can be passed to either, and autoHandle() puts its own draws through validate().
 */
#include "app/state/common/handle_rules.h"

#include "app/crypto/identity/bip39.h"
#include "app/crypto/primitives/random.h"
#include "app/data/official_account.h"

#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

const QRegularExpression& handlePattern()
{
    static const QRegularExpression pattern(u"^[A-Za-z0-9_]{2,20}$"_s);
    return pattern;
}

QString twoDigits()
{
    constexpr quint32 kLowest = 10;
    constexpr quint32 kCount = 90;
    // randomBelow(90) gives 0 to 89, so the sum runs from 10 to 99 and always has two digits.
    return QString::number(kLowest + randomBelow(kCount));
}

} // namespace

QString HandleRules::normalized(const QString& text)
{
    QString out = text.trimmed();
    qsizetype colons = 0;
    while (colons < out.size() && out[colons] == u':')
        ++colons;
    // " ::ab " becomes "ab". A space behind the colons stays, and the pattern then refuses it.
    return out.mid(colons);
}

std::optional<QString> HandleRules::validate(const QString& text)
{
    const QString handle = normalized(text);
    // Tested before the pattern, which would also refuse an empty handle but with the wrong
    // sentence.
    if (handle.isEmpty())
        return u"Pick a Velkani-Handle so people know who you are."_s;
    if (!handlePattern().match(handle).hasMatch())
        return u"A Velkani-Handle is 2–20 letters, numbers, or _ (no spaces or symbols)."_s;
    if (isReserved(handle))
        return reservedSentence();
    return std::nullopt;
}

bool HandleRules::isReserved(const QString& text)
{
    return OfficialAccount::isReservedName(normalized(text));
}

QString HandleRules::reservedSentence()
{
    return OfficialAccount::reservedMessage(u"handle"_s);
}

QString HandleRules::autoHandle()
{
    const QStringList& words = Bip39Words::all();
    for (int draw = 0; draw < kAutoDraws; ++draw) {
        QString word = words[qsizetype(randomBelow(quint32(words.size())))];
        word[0] = word[0].toUpper();
        const QString candidate = word + twoDigits();
        // No value from validate() means no objection, so the candidate is good.
        if (!validate(candidate))
            return candidate;
    }
    return u"Friend"_s + twoDigits();
}

} // namespace velkani
