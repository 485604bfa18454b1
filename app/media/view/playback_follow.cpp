/*
 * Copies what the player reports into the caller's fields through references and runs `changed`
 * after each write; `row` is the context of the three connections, so they end with it and the
 * fields must live at least as long.
 */
#include "app/media/view/playback_follow.h"

#include "app/l10n/playback_arbiter.h"

#include <QMediaPlayer>

namespace velkani {

void followPlayback(QMediaPlayer& player, QObject& row, PlaybackFollow into, std::function<void()> changed)
{
    QObject::connect(&player, &QMediaPlayer::positionChanged, &row, [into, changed](qint64 ms) {
        into.positionMs = ms;
        changed();
    });
    QObject::connect(
        &player, &QMediaPlayer::playbackStateChanged, &row, [into, changed](QMediaPlayer::PlaybackState state) {
            into.playing = state == QMediaPlayer::PlayingState;
            changed();
        });
    QObject::connect(&player, &QMediaPlayer::mediaStatusChanged, &row,
        [into, changed, row = &row](QMediaPlayer::MediaStatus status) {
            // Loading, buffering and the other statuses leave the fields as they are.
            if (status != QMediaPlayer::EndOfMedia)
                return;
            PlaybackArbiter::instance().release(row);
            into.playing = false;
            into.positionMs = 0;
            into.completed = true;
            changed();
        });
}

} // namespace velkani
