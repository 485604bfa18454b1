#pragma once

// Which chats the header and the chat menu offer a circle and the
// disappearing timer to.

#include <QString>

#include <optional>

namespace velkani {

class Conversation;

// False for the note-to-self chat, Focus collections, Echo groups and the
// official account's chat.
bool circleEligible(const Conversation& conversation);
// The user is an admin of the conversation's group; false without a group
// or without an own account.
bool groupCanSetDisappear(const Conversation& conversation, const std::optional<QString>& ownAccountId);

} // namespace velkani
