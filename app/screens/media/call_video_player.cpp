#include "app/screens/media/call_video_player.h"

#include "app/data/velkani_storage.h"
#include "app/media/view/turn_player.h"
#include "app/platform/phone_services.h"
#include "app/state/app_scope.h"
#include "app/state/app_state.h"
#include "app/state/media/media_family.h"

#include <QFileInfo>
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

CallVideoPlayer::CallVideoPlayer(QObject* parent) : QObject(parent), m_media(new TurnPlayer("call", this))
{
    // Whether it ended follows the playing state as well.
    connect(this, &CallVideoPlayer::stateChanged, this, &CallVideoPlayer::progressChanged);
    connect(m_media, &TurnPlayer::loadedOnce, this, &CallVideoPlayer::onLoaded);
    connect(m_media, &TurnPlayer::failed, this, &CallVideoPlayer::fail);
    connect(m_media, &TurnPlayer::playbackStateChanged, this, &CallVideoPlayer::stateChanged);
    connect(m_media, &TurnPlayer::positionChanged, this, &CallVideoPlayer::progressChanged);
    connect(m_media, &TurnPlayer::durationChanged, this, &CallVideoPlayer::progressChanged);
}

CallVideoPlayer::~CallVideoPlayer()
{
    // The player lets the file go before it is handed back.
    m_media->end(TurnPlayer::End::Now);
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
    m_media->setVideoOutput(output);
    Q_EMIT inputChanged();
}

bool CallVideoPlayer::ready() const
{
    return m_media->loaded();
}

bool CallVideoPlayer::playing() const
{
    return m_media->playing();
}

qint64 CallVideoPlayer::position() const
{
    return m_media->position();
}

qint64 CallVideoPlayer::duration() const
{
    return m_media->duration();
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
    m_media->open(QUrl::fromLocalFile(m_played), m_output);
    Q_EMIT stateChanged();
}

void CallVideoPlayer::onLoaded()
{
    m_media->play();
    Q_EMIT stateChanged();
}

void CallVideoPlayer::fail()
{
    // The played path stays owned until the player goes; the media player
    // goes later, as this may run inside its own signals.
    m_media->end(TurnPlayer::End::Later);
    m_failed = true;
    Q_EMIT stateChanged();
}

void CallVideoPlayer::togglePlay()
{
    if (!ready())
        return;
    if (playing())
        m_media->pause();
    else
        m_media->play();
    Q_EMIT stateChanged();
}

void CallVideoPlayer::seek(qint64 positionMs)
{
    if (ready())
        m_media->setPosition(std::clamp<qint64>(positionMs, 0, std::max<qint64>(0, duration())));
}

} // namespace velkani
