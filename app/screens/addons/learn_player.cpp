#include "app/screens/addons/learn_player.h"

#include "app/l10n/playback_arbiter.h"
#include "app/media/view/playback_turn.h"

#include <QAudioOutput>
#include <QMediaPlayer>

namespace velkani {

LearnPlayerController::LearnPlayerController(QObject* parent) : QObject(parent)
{
}

LearnPlayerController::~LearnPlayerController()
{
    dispose();
}

void LearnPlayerController::setSource(const QUrl& source)
{
    if (source == m_source)
        return;
    m_source = source;
    Q_EMIT inputChanged();
    load();
}

void LearnPlayerController::setVideoOutput(QObject* output)
{
    if (output == m_output)
        return;
    m_output = output;
    if (m_player)
        m_player->setVideoOutput(output);
    Q_EMIT inputChanged();
}

bool LearnPlayerController::playing() const
{
    return m_player && m_player->playbackState() == QMediaPlayer::PlayingState;
}

bool LearnPlayerController::ended() const
{
    if (!ready() || playing())
        return false;
    return m_player->mediaStatus() == QMediaPlayer::EndOfMedia
        || (m_player->duration() > 0 && m_player->position() >= m_player->duration());
}

qint64 LearnPlayerController::position() const
{
    return m_player ? m_player->position() : 0;
}

void LearnPlayerController::load()
{
    dispose();
    m_failed = false;
    if (m_source.isEmpty()) {
        Q_EMIT stateChanged();
        return;
    }
    m_player = new QMediaPlayer(this);
    m_audio = new QAudioOutput(m_player);
    m_player->setAudioOutput(m_audio);
    if (m_output)
        m_player->setVideoOutput(m_output);
    connect(m_player, &QMediaPlayer::mediaStatusChanged, this, &LearnPlayerController::onStatus);
    connect(m_player, &QMediaPlayer::errorOccurred, this, &LearnPlayerController::fail);
    connect(m_player, &QMediaPlayer::playbackStateChanged, this, &LearnPlayerController::stateChanged);
    connect(m_player, &QMediaPlayer::positionChanged, this, &LearnPlayerController::stateChanged);
    m_player->setSource(m_source);
    Q_EMIT stateChanged();
}

void LearnPlayerController::onStatus()
{
    if (!m_player)
        return;
    const QMediaPlayer::MediaStatus status = m_player->mediaStatus();
    if (status == QMediaPlayer::InvalidMedia) {
        fail();
        return;
    }
    if (!m_initialised && (status == QMediaPlayer::LoadedMedia || status == QMediaPlayer::BufferedMedia)) {
        m_initialised = true;
        claim();
        m_player->play();
    }
    Q_EMIT stateChanged();
}

void LearnPlayerController::fail()
{
    dispose();
    m_failed = true;
    Q_EMIT stateChanged();
}

void LearnPlayerController::claim()
{
    claimTurnPausing("video", this, m_player);
}

void LearnPlayerController::toggle()
{
    if (!ready())
        return;
    if (playing()) {
        m_player->pause();
        return;
    }
    claim();
    if (ended())
        m_player->setPosition(0);
    m_player->play();
}

void LearnPlayerController::dispose()
{
    PlaybackArbiter::instance().release(this);
    m_initialised = false;
    if (!m_player)
        return;
    m_player->disconnect(this);
    m_player->stop();
    // Deleted later: fail() may run inside one of the player's own signals.
    m_player->deleteLater();
    m_player = nullptr;
    m_audio = nullptr;
}

} // namespace velkani
