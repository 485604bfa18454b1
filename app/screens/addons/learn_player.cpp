/*
 * Plays one learn video through a TurnPlayer and passes its signals on as stateChanged. A new
 * source ends what was open and opens the new file, which starts by itself once loaded. Readiness,
 * play state and position are asked of the player at each read; only the inputs and the failure
 * are kept here.
 */
#include "app/screens/addons/learn_player.h"

#include "app/media/view/turn_player.h"

namespace velkani {

LearnPlayerController::LearnPlayerController(QObject* parent) : QObject(parent), m_media(new TurnPlayer("video", this))
{
    connect(m_media, &TurnPlayer::loadedOnce, m_media, &TurnPlayer::play);
    connect(m_media, &TurnPlayer::statusChanged, this, &LearnPlayerController::stateChanged);
    connect(m_media, &TurnPlayer::failed, this, &LearnPlayerController::fail);
    connect(m_media, &TurnPlayer::playbackStateChanged, this, &LearnPlayerController::stateChanged);
    connect(m_media, &TurnPlayer::positionChanged, this, &LearnPlayerController::stateChanged);
}

// The player ends with its wrapper, which gives the turn back.
LearnPlayerController::~LearnPlayerController() = default;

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
    // Reaches a player that is already open; an output set before the source is handed over by
    // load() instead.
    m_media->setVideoOutput(output);
    Q_EMIT inputChanged();
}

bool LearnPlayerController::ready() const
{
    return m_media->loaded();
}

bool LearnPlayerController::playing() const
{
    return m_media->playing();
}

bool LearnPlayerController::ended() const
{
    if (!ready() || playing())
        return false;
    // A duration of 0 must not count, or position 0 would already pass for the end.
    return m_media->status() == QMediaPlayer::EndOfMedia
        || (m_media->duration() > 0 && m_media->position() >= m_media->duration());
}

qint64 LearnPlayerController::position() const
{
    return m_media->position();
}

void LearnPlayerController::load()
{
    // The old file ends before the new one opens. An empty source stops at that, with the failure
    // cleared.
    m_media->end(TurnPlayer::End::Later);
    m_failed = false;
    if (!m_source.isEmpty())
        m_media->open(m_source, m_output);
    Q_EMIT stateChanged();
}

void LearnPlayerController::fail()
{
    // Later: the player may be inside one of its own signals.
    m_media->end(TurnPlayer::End::Later);
    m_failed = true;
    Q_EMIT stateChanged();
}

void LearnPlayerController::toggle()
{
    if (!ready())
        return;
    if (playing()) {
        m_media->pause();
        return;
    }
    // At the end there is nothing left to play, so it goes back to the start first.
    if (ended())
        m_media->setPosition(0);
    m_media->play();
}

} // namespace velkani
