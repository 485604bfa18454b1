/*
 * Answers small questions about a peer or a conversation, either from the state's own collections
 * or by handing them to the inbound layer and the header rules.
 */
#include "app/state/app_state.h"
#include "app/state/chats/chat_header_rules.h"
#include "app/state/inbound/inbound_layer.h"

using namespace Qt::StringLiterals;

namespace velkani {

std::optional<QString> AppState::statusOf(const std::optional<QString>& accountId) const
{
    if (!accountId)
        return std::nullopt;
    // A missing account id and an account without an entry both give none.
    const auto found = m_collections.peerStatuses.find(*accountId);
    if (found == m_collections.peerStatuses.end())
        return std::nullopt;
    return found->second;
}

std::optional<bool> AppState::postQuantumWith(const std::optional<QString>& accountId)
{
    return inboundLayer().status.postQuantumWith(accountId);
}

bool AppState::circleEligible(const Conversation& conversation) const
{
    // The qualifier is needed: without it the name would find this member again and the call would
    // never end.
    return velkani::circleEligible(conversation);
}

bool AppState::groupCanSetDisappear(const Conversation& conversation) const
{
    return velkani::groupCanSetDisappear(conversation, m_values.accountId);
}

} // namespace velkani
