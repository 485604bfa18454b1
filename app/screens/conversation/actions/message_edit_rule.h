#pragma once

// Who may edit a message: the user's own plain text message (no media,
// captions included), not deleted, not view-once, not a system notice,
// outside a Focus collection. There is no time limit.

namespace velkani {

class Conversation;
class Message;

bool canEditMessage(const Message& message, const Conversation& conversation);

} // namespace velkani
