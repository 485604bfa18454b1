#pragma once

// What the appearance family reads and asks of the rest of the application
// state. The state fills these when it builds the family.

#include "app/models/conversation.h"

#include <QList>

#include <functional>
#include <memory>
#include <optional>

namespace velkani {

class MessageStore;
class MessagesFamily;
class SecureStore;
struct StoredSettings;
struct UserSettings;

struct AppearanceHooks {
    // The settings store every choice is saved in.
    std::shared_ptr<SecureStore> store;
    // The shell's stored values: the theme, its mode and the skins.
    std::function<StoredSettings&()> shell;
    // The user's settings: the chat list's second line and the message order.
    std::function<UserSettings&()> settings;
    // The loaded conversations; none before the database opens.
    std::function<std::optional<QList<Conversation>>&()> conversations;
    std::function<MessageStore&()> messageStore;
    // The messages family, which knows the deletes still in their undo window.
    std::function<MessagesFamily&()> messages;
    // Tells the state's listeners that something changed.
    std::function<void()> notify;
};

} // namespace velkani
