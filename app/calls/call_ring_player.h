#pragma once

// The one looping player of rings and ringbacks that a call engine owns for
// its life. The player is made on the first ring; a sound that cannot play
// stays silent.

#include "app/models/sound_choice.h"

#include <QUrl>

#include <memory>
#include <optional>

class QAudioOutput;
class QMediaPlayer;

namespace velkani {

class CallRingPlayer {
public:
    CallRingPlayer();
    ~CallRingPlayer();

    // Plays `source` in a loop until `stop`.
    void play(const SoundSource& source);
    void stop();
    // What plays now, none while stopped.
    const std::optional<SoundSource>& playing() const { return m_playing; }

    // Bundled sounds are resources under ":/velkani/"; a file is played from
    // its path.
    static QUrl urlOf(const SoundSource& source);

private:
    std::unique_ptr<QAudioOutput> m_output;
    std::unique_ptr<QMediaPlayer> m_player;
    std::optional<SoundSource> m_playing;
};

} // namespace velkani
