#pragma once

// A player takes the app's one playing turn: the holder before it stops,
// and a later claim pauses `player` while it is still there.

#include "app/l10n/playback_arbiter.h"

#include <QMediaPlayer>
#include <QPointer>

namespace velkani {

inline void claimTurnPausing(const char* kind, const void* owner, QMediaPlayer* player)
{
    PlaybackArbiter::instance().claim(kind, owner, [held = QPointer<QMediaPlayer>(player)] {
        if (held)
            held->pause();
    });
}

} // namespace velkani
