#pragma once

// A tap on a media placeholder ("Tap to download", "Tap to retry"). Media
// the relay once failed to give is marked gone, and making media local
// leaves such media alone so that no automatic ask goes back to the relay;
// a tap is the user's ask, so it fetches again. A fetch that works clears
// the gone mark and notifies, which turns the placeholder into its media.

#include "app/models/conversation.h"
#include "app/models/message.h"

#include <QString>

#include <optional>
#include <qcoro/qcorotask.h>

namespace velkani {

class AppState;

// The local sealed path, or none when the media cannot be had.
QCoro::Task<std::optional<QString>> fetchOnTap(AppState& state, Conversation conversation, Message message);

} // namespace velkani
