/*
 * Words the circles' counts, previews and questions and judges names, working from the arguments
 * and the state and keeping nothing. The delete body reuses the count label, so both speak of
 * chats in the same way.
 */
#include "app/screens/circles/circle_texts.h"

#include "app/data/official_account.h"
#include "app/l10n/lang.h"
#include "app/state/app_state.h"
#include "app/state/chats/chats_family.h"
#include "app/state/contacts/contacts_family.h"

#include <QStringList>
#include <QTextBoundaryFinder>

namespace velkani {

int graphemeCount(const QString& text)
{
    // Each step moves to the end of the next grapheme, and -1 ends the walk: "ab" stops at 1 and
    // 2, giving 2. QString::size() would count UTF-16 units, so one emoji could count as several.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

QString circleCountLabel(qsizetype n)
{
    if (n == 0)
        return tx(QStringLiteral("Empty"));
    if (n == 1)
        return tx(QStringLiteral("1 :Handle"));
    return QString::number(n) + tx(QStringLiteral(" :Handles"));
}

QString circlePreview(const AppState& state, const QString& circleId)
{
    const QList<Conversation> members = state.chats().circleMembers(circleId);
    if (members.isEmpty())
        return tx(QStringLiteral("Empty — tap to add :Handles"));
    QStringList names;
    for (qsizetype i = 0; i < std::min<qsizetype>(3, members.size()); ++i)
        names.append(state.contacts().contactDisplay(members[i]));
    QString preview = names.join(QStringLiteral(", "));
    // Five chats give three names and " +2"; exactly three give no suffix.
    if (members.size() > 3)
        preview += QStringLiteral(" +") + QString::number(members.size() - 3);
    return preview;
}

std::optional<QString> circleNameRefusal(const AppState& state, const QString& name, const QString& renamingId)
{
    // The checks run on the trimmed name, so spaces alone count as empty and outer spaces do not
    // use up the limit.
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        return tx(QStringLiteral("Give the circle a name."));
    if (graphemeCount(trimmed) > kCircleNameMax)
        return tx(QStringLiteral("Up to 10 characters."));
    if (OfficialAccount::isReservedName(trimmed))
        return OfficialAccount::reservedMessage(tx(QStringLiteral("circle name")));
    const std::optional<CircleDef> clash = state.chats().circleNamed(trimmed);
    // When renaming, a match with the circle itself is let through, so its name can be kept.
    if (clash && clash->id() != renamingId)
        return tx(QStringLiteral("You already have a circle called ")) + clash->name() + u'.';
    return std::nullopt;
}

QString circleDeleteBody(qsizetype n)
{
    // An empty circle has no chats to reassure about, so it gets the short text.
    if (n == 0)
        return tx(QStringLiteral("The circle goes. Nothing else changes."));
    return tx(QStringLiteral("The circle goes. The ")) + circleCountLabel(n)
        + tx(QStringLiteral(" in it stay exactly as they are — chats, messages and settings — only the grouping is "
                            "removed."));
}

} // namespace velkani
