#pragma once

// The second line of a chat row: the contact's last-seen time while the
// list shows last-seen lines, else the last message's preview.

#include "app/models/message.h"
#include "app/models/presence_info.h"
#include "app/state/prefs/display_prefs.h"

#include <QString>

#include <optional>

namespace velkani {

struct ChatLine2Input {
    ChatLine2 mode = ChatLine2::lastSeen;
    // A group or the official account never shows a last-seen line.
    bool lastSeenApplies = true;
    bool online = false;
    std::optional<PresenceInfo> presence;
    std::optional<Message> last;
};

// Empty while the person is online in last-seen mode (the "Online" label
// says it); a label preview goes through the language pack, the user's own
// words never do; the user's own message reads "You: " and its preview.
QString chatRowLine2(const ChatLine2Input& input);

} // namespace velkani
