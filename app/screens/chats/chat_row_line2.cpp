/*
 * Picks the one line of text under a chat's name, trying presence first and falling back to the
 * last message.
 */
#include "app/screens/chats/chat_row_line2.h"

#include "app/kit/labels/time_labels.h"
#include "app/l10n/lang.h"

namespace velkani {

namespace {

QString messageLine(const std::optional<Message>& last)
{
    if (!last)
        return tx(QStringLiteral("Say hello 👋"));
    const QString preview = last->previewIsLabel() ? tx(last->preview()) : last->preview();
    if (!last->mine())
        return preview;
    // Translated before the preview goes in, so the user's words never become part of the lookup
    // key; "See you" gives "You: See you".
    return tx(QStringLiteral("You: {0}")).replace(QStringLiteral("{0}"), preview);
}

} // namespace

QString chatRowLine2(const ChatLine2Input& input)
{
    if (input.mode == ChatLine2::lastSeen && input.lastSeenApplies) {
        if (input.online)
            return QString();
        if (input.presence && input.presence->lastSeen)
            return formatLastSeen(*input.presence->lastSeen);
    }
    return messageLine(input.last);
}

} // namespace velkani
