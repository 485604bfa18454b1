/*
 * Picks the fetch for a tap: gone media with a usable key is fetched directly, and the rest goes
 * through the ordinary make-local path.
 */
#include "app/screens/conversation/media/media_retry.h"

#include "app/state/app_state.h"
#include "app/state/media/media_family.h"

#include <QCoro/QCoroTask>

namespace velkani {

QCoro::Task<std::optional<QString>> fetchOnTap(AppState& state, Conversation conversation, Message message)
{
    if (!message.mediaGone() || !message.mediaKey() || message.mediaKey()->isEmpty())
        return state.media().ensureMediaLocal(std::move(conversation), std::move(message));
    // Copied first, because the message is moved from in the call that needs its key.
    const QString key = *message.mediaKey();
    return state.media()._fetchMedia(std::move(conversation), std::move(message), key);
}

} // namespace velkani
