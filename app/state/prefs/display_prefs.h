#pragma once

// The parsers that turn stored display settings into the state's values.
// Each answers the default for none, an unknown text or a legacy spelling
// it does not map.

#include "app/models/message_clock.h"

#include <QString>

#include <optional>

namespace velkani {

enum class ThemeMode { system, light, dark };
// The chat list's second line; stored by name.
enum class ChatLine2 { message, lastSeen };

struct ChatSwipe {
    bool archive = true;
    bool remove = true;
    bool operator==(const ChatSwipe&) const = default;
};

class DisplayPrefs {
public:
    static constexpr QStringView kDefaultThemeId = u"velkani";

    // "light" and "dark" exactly; everything else is system.
    static ThemeMode themeModeFromString(const std::optional<QString>& text);
    // The legacy "timestamp" is message; an unknown name is lastSeen.
    static ChatLine2 parseChatLine2(const std::optional<QString>& text);
    static QString nameOf(ChatLine2 line);
    // None keeps `current`; otherwise each action is on exactly when its
    // name is among the trimmed comma-separated items.
    static ChatSwipe applyChatSwipe(const std::optional<QString>& text, ChatSwipe current);
    // The order whose name equals the text, else sent.
    static MessageOrder parseMessageOrder(const std::optional<QString>& text);
};

} // namespace velkani
