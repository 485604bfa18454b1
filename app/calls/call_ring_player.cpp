#include "app/calls/call_ring_player.h"

#include <QAudioOutput>
#include <QMediaPlayer>

namespace velkani {

CallRingPlayer::CallRingPlayer() = default;

CallRingPlayer::~CallRingPlayer()
{
    stop();
    // Without a source the player takes its decoder out of the pipeline
    // while it is whole; left in, the decoder's pads go only as the player's
    // outputs are deleted, and their removal reaches a half-destroyed player.
    if (m_player)
        m_player->setSource(QUrl());
}

QUrl CallRingPlayer::urlOf(const SoundSource& source)
{
    if (source.kind == SoundSource::Kind::deviceFile)
        return QUrl::fromLocalFile(source.path);
    return QUrl(QStringLiteral("qrc:/velkani/") + source.path);
}

void CallRingPlayer::play(const SoundSource& source)
{
    if (!m_player) {
        m_output = std::make_unique<QAudioOutput>();
        m_player = std::make_unique<QMediaPlayer>();
        m_player->setAudioOutput(m_output.get());
    }
    m_player->setLoops(QMediaPlayer::Infinite);
    m_player->setSource(urlOf(source));
    m_player->play();
    m_playing = source;
}

void CallRingPlayer::stop()
{
    m_playing.reset();
    if (m_player)
        m_player->stop();
}

} // namespace velkani
