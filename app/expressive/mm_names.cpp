/*
 * Tests ids, file names and colours against patterns that must cover the whole text, each compiled
 * on first use and then reused.
 */
#include "app/expressive/mm_names.h"

namespace velkani {

QRegularExpression mmWholePattern(const QString& pattern)
{
    // anchoredPattern ends in \z: "$" would also admit a final line feed.
    return QRegularExpression(QRegularExpression::anchoredPattern(pattern));
}

bool mmWholeMatch(const QRegularExpression& pattern, const QString& text)
{
    return pattern.match(text).hasMatch();
}

bool mmIdOk(const QString& text)
{
    static const QRegularExpression pattern = mmWholePattern(QStringLiteral("[a-z0-9_]{1,40}"));
    return mmWholeMatch(pattern, text);
}

bool mmFileOk(const QString& text)
{
    // Dots and slashes are outside the class, so "wave_1.webp" passes but "a/b.webp" does not.
    static const QRegularExpression pattern = mmWholePattern(QStringLiteral("[a-z0-9_]{1,48}\\.webp"));
    return mmWholeMatch(pattern, text);
}

bool mmColourOk(const QString& text)
{
    // Exactly six digits are needed: "#ffcc00" passes, "#fc0" does not.
    static const QRegularExpression pattern = mmWholePattern(QStringLiteral("#[0-9A-Fa-f]{6}"));
    return mmWholeMatch(pattern, text);
}

} // namespace velkani
