/*
 * Wraps a media player whose life runs from `open` to `end` and relays its signals to listeners of
 * this object. While nothing is open, the playback calls do nothing and the queries return neutral
 * values such as 0 or `NoMedia`. `play` claims the shared turn for the owner and `end` gives it
 * back, while `pause` and `stop` act on the player alone.
 */
#include "app/media/view/turn_player.h"

#include "app/l10n/playback_arbiter.h"
#include "app/media/view/playback_turn.h"

#include <QAudioOutput>

namespace velkani {

TurnPlayer::TurnPlayer(const char* kind, QObject* owner) : QObject(owner), m_kind(kind), m_owner(owner)
{
}

TurnPlayer::~TurnPlayer()
{
    end(End::Now);
}

void TurnPlayer::open(const QUrl& source, QObject* output, bool loop)
{
    // Besides removing the old player, this clears `m_loaded`, so the new source gets its own
    // `loadedOnce`.
    end(End::Now);
    m_output = output;
    m_player = new QMediaPlayer(this);
    m_player->setAudioOutput(new QAudioOutput(m_player));
    if (loop)
        m_player->setLoops(QMediaPlayer::Infinite);
    if (m_output)
        m_player->setVideoOutput(m_output);
    // Connected before `setSource`, so a status change or error raised while the source is being
    // set already reaches this object.
    connect(m_player, &QMediaPlayer::mediaStatusChanged, this, &TurnPlayer::onStatus);
    connect(m_player, &QMediaPlayer::errorOccurred, this, &TurnPlayer::failed);
    connect(m_player, &QMediaPlayer::playbackStateChanged, this, &TurnPlayer::playbackStateChanged);
    connect(m_player, &QMediaPlayer::positionChanged, this, &TurnPlayer::positionChanged);
    connect(m_player, &QMediaPlayer::durationChanged, this, &TurnPlayer::durationChanged);
    connect(m_player, &QMediaPlayer::bufferProgressChanged, this, &TurnPlayer::bufferProgressChanged);
    m_player->setSource(source);
}

void TurnPlayer::end(End when)
{
    PlaybackArbiter::instance().release(m_owner);
    m_loaded = false;
    if (!m_player)
        return;
    // The member is emptied first, so the queries already answer as closed during the teardown.
    // Disconnecting before `stop` keeps the dying player's last state change from being relayed.
    QMediaPlayer* player = std::exchange(m_player, nullptr);
    player->disconnect(this);
    player->stop();
    // Deleting a player inside one of its own signals would destroy the sender during its
    // emission, so such callers pass `Later`.
    if (when == End::Later) {
        player->deleteLater();
        return;
    }
    player->setSource(QUrl());
    delete player;
}

bool TurnPlayer::playing() const
{
    return m_player && m_player->playbackState() == QMediaPlayer::PlayingState;
}

qint64 TurnPlayer::position() const
{
    return m_player ? m_player->position() : 0;
}

qint64 TurnPlayer::duration() const
{
    return m_player ? m_player->duration() : 0;
}

float TurnPlayer::bufferProgress() const
{
    return m_player ? m_player->bufferProgress() : 0.0F;
}

QUrl TurnPlayer::source() const
{
    return m_player ? m_player->source() : QUrl();
}

QMediaPlayer::MediaStatus TurnPlayer::status() const
{
    return m_player ? m_player->mediaStatus() : QMediaPlayer::NoMedia;
}

void TurnPlayer::setVideoOutput(QObject* output)
{
    m_output = output;
    if (m_player)
        m_player->setVideoOutput(output);
}

void TurnPlayer::play()
{
    if (!m_player)
        return;
    claimTurnPausing(m_kind, m_owner, m_player);
    m_player->play();
}

void TurnPlayer::pause()
{
    if (m_player)
        m_player->pause();
}

void TurnPlayer::stop()
{
    if (m_player)
        m_player->stop();
}

void TurnPlayer::setPosition(qint64 ms)
{
    if (m_player)
        m_player->setPosition(ms);
}

void TurnPlayer::onStatus()
{
    if (!m_player)
        return;
    const QMediaPlayer::MediaStatus now = m_player->mediaStatus();
    if (now == QMediaPlayer::InvalidMedia) {
        Q_EMIT failed();
        return;
    }
    if (!m_loaded && (now == QMediaPlayer::LoadedMedia || now == QMediaPlayer::BufferedMedia)) {
        // Set before the signal, so a handler asking `loaded()` gets true. Going from
        // `LoadedMedia` to `BufferedMedia` gives one `loadedOnce` but two `statusChanged`.
        m_loaded = true;
        Q_EMIT loadedOnce();
    }
    Q_EMIT statusChanged();
}

} // namespace velkani
