// The state's facade for bringing a group into an Echo (echo_cascade.h); a
// refusal lands in groupOpError like every other group operation's.

#include "app/state/app_state.h"
#include "app/state/groups/echo_cascade.h"
#include "app/state/groups/group_admin.h"

namespace velkani {

QList<Conversation> AppState::echoConvos() const
{
    return m_conversations ? echoConversations(*m_conversations) : QList<Conversation>();
}

QCoro::Task<bool> AppState::cascadeEcho(Conversation group, Conversation echo)
{
    GroupAdmin& admin = groupAdmin();
    admin.setError({});
    const CascadeOutcome outcome = cascadeGroupIntoEcho(*this, group, echo);
    admin.setError(outcome.refusal);
    if (outcome.sent)
        notifyListeners();
    co_return outcome.sent;
}

} // namespace velkani
