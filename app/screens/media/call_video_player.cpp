#include "app/screens/media/call_video_player.h"

#include "app/data/velkani_storage.h"
#include "app/l10n/playback_arbiter.h"
#include "app/media/view/playback_turn.h"
#include "app/platform/phone_services.h"
#include "app/state/app_scope.h"
#include "app/state/app_state.h"
#include "app/state/media/media_family.h"

#include <QAudioOutput>
#include <QFileInfo>
#include <QMediaPlayer>
#include <QUrl>

#include <algorithm>

namespace velkani {

namespace {

// A file in the store's temporary folder, which a plain copy for playing is.
bool isTemporaryCopy(const QString& path)
{
    const std::optional<QString> tmp = VelkaniStorage::instance().dirFor(u"tmp");
    const QString dir = tmp ? QFileInfo(*tmp).canonicalFilePath() : QString();
    return !dir.isEmpty() && QFileInfo(path).canonicalPath() == dir;
}

// Gives a played path back: to the caller's release, else it is disposed
// when it is a temporary copy (a recording itself is never deleted here).
void handBack(const CallVideoPlayer::Release& release, const QString& path)
{
    if (release) {
        release(path);
        return;
    }
    AppState* state = AppScope::instance().state();
    if (state && isTemporaryCopy(path))
        state->media().disposeTmpCopy(path);
}

} // namespace

CallVideoPlayer::CallVideoPlayer(QObject* parent) : QObject(parent)
{
    // Whether it ended follows the playing state as well.
    connect(this, &CallVideoPlayer::stateChanged, this, &CallVideoPlayer::progressChanged);
}

CallVideoPlayer::~CallVideoPlayer()
{
    PlaybackArbiter::instance().release(this);
    if (m_player) {
        m_player->disconnect(this);
        m_player->stop();
        m_player->setSource(QUrl());
        delete m_player;
        m_player = nullptr;
    }
    if (!m_played.isEmpty())
        handBack(m_release, m_played);
}

void CallVideoPlayer::setPath(const QString& path)
{
    if (path == m_path)
        return;
    m_path = path;
    Q_EMIT inputChanged();
}

void CallVideoPlayer::setVideoOutput(QObject* output)
{
    if (output == m_output)
        return;
    m_output = output;
    if (m_player)
        m_player->setVideoOutput(output);
    Q_EMIT inputChanged();
}

bool CallVideoPlayer::playing() const
{
    return m_player && m_player->playbackState() == QMediaPlayer::PlayingState;
}

qint64 CallVideoPlayer::position() const
{
    return m_player ? m_player->position() : 0;
}

qint64 CallVideoPlayer::duration() const
{
    return m_player ? m_player->duration() : 0;
}

qint64 CallVideoPlayer::shownPosition() const
{
    const qint64 length = duration();
    return length < 1 ? 0 : std::clamp<qint64>(position(), 0, length);
}

bool CallVideoPlayer::ended() const
{
    const qint64 length = duration();
    return length >= 1 && shownPosition() >= length - 200 && !playing();
}

QString CallVideoPlayer::clock(qint64 ms)
{
    const qint64 seconds = std::max<qint64>(0, ms / 1000);
    return QString::number(seconds / 60) + u':' + QString::number(seconds % 60).rightJustified(2, u'0');
}

void CallVideoPlayer::start()
{
    if (m_started)
        return;
    m_started = true;
    loading();
}

QCoro::Task<> CallVideoPlayer::loading()
{
    const QPointer<CallVideoPlayer> self = this;
    // Copies: the provider's frame and the release outlive this player.
    const PathProvider load = m_load;
    const Release release = m_release;
    std::optional<QString> path;
    if (load) {
        auto asking = load();
        path = co_await std::move(asking);
    } else if (!m_path.isEmpty()) {
        path = m_path;
    }
    // Gone while the provider answered: the path is still handed back.
    if (!self) {
        if (path && !path->isEmpty())
            handBack(release, *path);
        co_return;
    }
    if (!path || path->isEmpty()) {
        fail();
        co_return;
    }
    m_played = *path;
    ScreenShareBridge::stopService();
    m_player = new QMediaPlayer(this);
    m_audio = new QAudioOutput(m_player);
    m_audio->setVolume(1.0);
    m_player->setAudioOutput(m_audio);
    if (m_output)
        m_player->setVideoOutput(m_output);
    connect(m_player, &QMediaPlayer::mediaStatusChanged, this, &CallVideoPlayer::onStatus);
    connect(m_player, &QMediaPlayer::errorOccurred, this, &CallVideoPlayer::fail);
    connect(m_player, &QMediaPlayer::playbackStateChanged, this, &CallVideoPlayer::stateChanged);
    connect(m_player, &QMediaPlayer::positionChanged, this, &CallVideoPlayer::progressChanged);
    connect(m_player, &QMediaPlayer::durationChanged, this, &CallVideoPlayer::progressChanged);
    m_player->setSource(QUrl::fromLocalFile(m_played));
    Q_EMIT stateChanged();
}

void CallVideoPlayer::onStatus()
{
    if (!m_player)
        return;
    const QMediaPlayer::MediaStatus status = m_player->mediaStatus();
    if (status == QMediaPlayer::InvalidMedia) {
        fail();
        return;
    }
    if (m_initialised || (status != QMediaPlayer::LoadedMedia && status != QMediaPlayer::BufferedMedia))
        return;
    m_initialised = true;
    claim();
    m_player->play();
    Q_EMIT stateChanged();
}

void CallVideoPlayer::fail()
{
    // The played path stays owned until the player goes.
    if (m_player) {
        m_player->disconnect(this);
        m_player->stop();
        m_player->deleteLater();
        m_player = nullptr;
        m_audio = nullptr;
        PlaybackArbiter::instance().release(this);
    }
    m_initialised = false;
    m_failed = true;
    Q_EMIT stateChanged();
}

void CallVideoPlayer::claim()
{
    claimTurnPausing("call", this, m_player);
}

void CallVideoPlayer::togglePlay()
{
    if (!ready())
        return;
    if (playing()) {
        m_player->pause();
    } else {
        claim();
        m_player->play();
    }
    Q_EMIT stateChanged();
}

void CallVideoPlayer::seek(qint64 positionMs)
{
    if (ready())
        m_player->setPosition(std::clamp<qint64>(positionMs, 0, std::max<qint64>(0, m_player->duration())));
}

} // namespace velkani
