/*
 * Works out which accounts of a chat can be mentioned by handle. Both public functions walk the
 * chat's accounts through the same two helpers, so an account without a known handle drops out of
 * the suggestions and the lookup map alike. Matching ignores case, while suggestions keep the
 * handle's own spelling.
 */
#include "app/state/messages/mention_candidates.h"

#include <QSet>

#include <algorithm>

namespace velkani {

namespace {

// The peer of a one-to-one chat, the members of a group, in their order.
QStringList accountsOf(const Conversation& conversation)
{
    if (conversation.group())
        return conversation.group()->members();
    if (const auto& account = conversation.contact().accountId())
        return { *account };
    // A chat with neither group nor peer account yields no candidates.
    return {};
}

// The account's known, non-empty handle; none for my own account.
std::optional<QString> handleOf(const QString& account, const MentionCandidates::Known& known)
{
    // While my account is unknown, this comparison excludes nobody.
    if (account.isEmpty() || account == known.myAccount)
        return std::nullopt;
    const auto found = known.handles.find(account);
    if (found == known.handles.end() || found->second.isEmpty())
        return std::nullopt;
    return found->second;
}

} // namespace

QList<MentionCandidate> MentionCandidates::candidates(
    const Conversation& conversation, const QString& prefix, const Known& known)
{
    const QString typed = prefix.toLower();
    QList<MentionCandidate> out;
    QSet<QString> taken;
    for (const QString& account : accountsOf(conversation)) {
        const std::optional<QString> handle = handleOf(account, known);
        // An empty prefix matches every known handle; "AN" finds "Anna" because both sides are
        // lowered.
        if (!handle || !handle->toLower().startsWith(typed) || taken.contains(account))
            continue;
        taken.insert(account);
        out.append({ account, *handle });
    }
    // Stable, so handles equal but for case stay in chat order.
    std::stable_sort(out.begin(), out.end(),
        [](const MentionCandidate& a, const MentionCandidate& b) { return a.handle.toLower() < b.handle.toLower(); });
    return out;
}

std::map<QString, QString> MentionCandidates::handleToAccount(const Conversation& conversation, const Known& known)
{
    std::map<QString, QString> map;
    for (const QString& account : accountsOf(conversation)) {
        if (const std::optional<QString> handle = handleOf(account, known))
            map.insert_or_assign(handle->toLower(), account);
    }
    // Inserted last, so my account wins if a member's handle is the same in lower case.
    if (known.myAccount && known.myHandle && !known.myHandle->isEmpty())
        map.insert_or_assign(known.myHandle->toLower(), *known.myAccount);
    return map;
}

} // namespace velkani
