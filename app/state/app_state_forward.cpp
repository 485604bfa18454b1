// Forwarding: the facade over forwarding.h.
#include "app/state/app_state.h"

#include "app/state/message_action_families.h"

namespace velkani {

// The bit worth 2 in perms is a ban, not a grant: perms of 0, 1 or 4 allow forwarding, while 2 or
// 3 refuse it. The other bits have no say.
bool AppState::canForward(const Message& message) const
{
    return (message.perms() & 2) == 0;
}

QCoro::Task<ForwardOutcome> AppState::forwardMessage(Conversation to, Message message)
{
    Q_UNUSED(to);
    Q_UNUSED(message);
    co_return ForwardOutcome {};
}

QCoro::Task<ForwardOutcome> AppState::_forwardAlbum(Conversation to, QList<Message> members)
{
    Q_UNUSED(to);
    Q_UNUSED(members);
    co_return ForwardOutcome {};
}

QCoro::Task<ForwardOutcome> AppState::_forwardLarge(Conversation to, Message message, bool isVideo)
{
    Q_UNUSED(to);
    Q_UNUSED(message);
    Q_UNUSED(isVideo);
    co_return ForwardOutcome {};
}

} // namespace velkani
