// Forwarding: the facade over forwarding.h.
#include "app/state/app_state.h"

#include "app/state/message_action_families.h"
#include "app/state/wire/message_payload.h"

namespace velkani {

bool AppState::canForward(const Message& message) const
{
    // Tests the one deny bit and ignores the others, so a message with no permission bits set can
    // be forwarded.
    return (message.perms() & kDenyForward) == 0;
}

QCoro::Task<ForwardOutcome> AppState::forwardMessage(Conversation to, Message message)
{
    return actions().forwarding.forward(std::move(to), std::move(message));
}

} // namespace velkani
