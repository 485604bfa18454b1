#pragma once

// What a voice row draws of its QMediaPlayer, kept in step with it: the
// position, whether it plays, and whether it ran to the end. At the end of
// the media the playback arbiter lets the row go and the position returns to
// the start. `changed` runs after each step.

#include <QtGlobal>

#include <functional>

class QMediaPlayer;
class QObject;

namespace velkani {

struct PlaybackFollow {
    qint64& positionMs;
    bool& playing;
    bool& completed;
};

void followPlayback(QMediaPlayer& player, QObject& row, PlaybackFollow into, std::function<void()> changed);

} // namespace velkani
