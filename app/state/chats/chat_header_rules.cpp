/*
 * Decides from a conversation's ids and group whether two header options apply, without storing or
 * changing anything.
 */
#include "app/state/chats/chat_header_rules.h"

#include "app/data/official_account.h"
#include "app/models/conversation.h"

namespace velkani {

bool circleEligible(const Conversation& conversation)
{
    const QString& id = conversation.contact().id();
    if (id == u"saved-self" || id.startsWith(u"f:"))
        return false;
    if (conversation.group() && conversation.group()->echo())
        return false;
    const std::optional<QString>& account = conversation.contact().accountId();
    // A contact without an account id cannot be the official account, so it stays eligible.
    return !(account && OfficialAccount::isOfficial(*account));
}

bool groupCanSetDisappear(const Conversation& conversation, const std::optional<QString>& ownAccountId)
{
    // The tests run left to right, so neither the group nor the own account is dereferenced when
    // absent.
    return conversation.group() && ownAccountId && conversation.group()->isAdmin(*ownAccountId);
}

} // namespace velkani
