/*
 * Turns a message's reactions and a notice's text into what a bubble draws, from the arguments
 * alone. Reactions are tallied in a first pass and joined in a second; a notice's layout follows
 * from one phrase and its length.
 */
#include "app/screens/conversation/bubble/bubble_marks.h"

#include "app/models/message.h"

#include <QList>
#include <QStringList>

#include <algorithm>

namespace velkani {

namespace {

// Characters as a reader counts them: a surrogate pair is one.
qsizetype characterCount(const QString& text)
{
    return text.toUcs4().size();
}

} // namespace

QString reactionLabel(const Message& message)
{
    const QMap<QString, QString>& by = message.reactionsBy();
    if (by.isEmpty())
        return message.reaction().value_or(QString());
    // A list, not a map, keeps the order of first occurrence: 👍, ❤️, 👍 become (👍, 2), (❤️, 1).
    QList<std::pair<QString, int>> counts;
    for (const QString& emoji : by) {
        auto found = std::find_if(counts.begin(), counts.end(), [&](const auto& c) { return c.first == emoji; });
        if (found == counts.end())
            counts.append({ emoji, 1 });
        else
            ++found->second;
    }
    QStringList parts;
    for (const auto& [emoji, count] : counts)
        parts.append(count > 1 ? emoji + QString::number(count) : emoji);
    return parts.join(QLatin1Char(' '));
}

SystemPill SystemPill::of(const QString& text)
{
    const bool key = text.contains(QStringLiteral("recovery key"));
    return { key || characterCount(text) >= 61, key };
}

} // namespace velkani
