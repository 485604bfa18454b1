#include "app/screens/echo/echo_media.h"

#include "app/kit/sheets/kit_routes.h"
#include "app/l10n/playback_arbiter.h"
#include "app/media/view/playback_turn.h"

#include <QAudioOutput>
#include <QMediaPlayer>
#include <QUrl>
#include <QVariantMap>

using namespace Qt::StringLiterals;

namespace velkani {

QUrl echoRouteUrl(const QString& file)
{
    return QUrl(u"qrc:/qt/qml/Velkani/Screens/echo/"_s + file);
}

void EchoCarouselPages::setPictures(const QStringList& pictures)
{
    if (pictures == m_pictures)
        return;
    m_pictures = pictures;
    m_index = std::clamp(m_index, 0, std::max(0, count() - 1));
    Q_EMIT changed();
}

void EchoCarouselPages::setClipUrl(const QString& url)
{
    if (url == m_clipUrl)
        return;
    m_clipUrl = url;
    Q_EMIT changed();
}

void EchoCarouselPages::setPosterUrl(const QString& url)
{
    if (url == m_posterUrl)
        return;
    m_posterUrl = url;
    Q_EMIT changed();
}

void EchoCarouselPages::setIndex(int index)
{
    if (index == m_index || index < 0 || index >= count())
        return;
    m_index = index;
    Q_EMIT changed();
}

QVariantList EchoCarouselPages::pages() const
{
    QVariantList out;
    if (hasClip())
        out.append(QVariantMap { { u"kind"_s, u"clip"_s }, { u"url"_s, m_posterUrl } });
    for (const QString& picture : m_pictures)
        out.append(QVariantMap { { u"kind"_s, u"picture"_s }, { u"url"_s, picture } });
    return out;
}

QString EchoCarouselPages::counter() const
{
    return QString::number(m_index + 1) + u'/' + QString::number(count());
}

int EchoCarouselPages::pictureAt(int page) const
{
    const int picture = hasClip() ? page - 1 : page;
    return picture >= 0 && picture < m_pictures.size() ? picture : -1;
}

void EchoCarouselPages::open(QQuickItem* from, int page) const
{
    if (page < 0 || page >= count())
        return;
    if (const int picture = pictureAt(page); picture >= 0)
        openRoute(from, echoRouteUrl(u"EchoImageViewer.qml"_s),
            { { u"pictures"_s, m_pictures }, { u"startIndex"_s, picture } });
    else
        openRoute(from, echoRouteUrl(u"EchoClipScreen.qml"_s),
            { { u"clipUrl"_s, m_clipUrl }, { u"posterUrl"_s, m_posterUrl } });
}

EchoClipPlayer::EchoClipPlayer(QObject* parent) : QObject(parent)
{
}

EchoClipPlayer::~EchoClipPlayer()
{
    dropPlayer();
}

void EchoClipPlayer::setUrl(const QString& url)
{
    if (url == m_url)
        return;
    m_url = url;
    Q_EMIT inputChanged();
}

void EchoClipPlayer::setVideoOutput(QObject* output)
{
    if (output == m_output)
        return;
    m_output = output;
    if (m_player)
        m_player->setVideoOutput(output);
    Q_EMIT inputChanged();
}

bool EchoClipPlayer::playing() const
{
    return m_player && m_player->playbackState() == QMediaPlayer::PlayingState;
}

double EchoClipPlayer::played() const
{
    const qint64 duration = m_player ? m_player->duration() : 0;
    return duration > 0 ? std::clamp(double(m_player->position()) / double(duration), 0.0, 1.0) : 0.0;
}

double EchoClipPlayer::buffered() const
{
    return m_player ? std::clamp(double(m_player->bufferProgress()), 0.0, 1.0) : 0.0;
}

void EchoClipPlayer::start()
{
    if (m_player || m_failed)
        return;
    const QUrl address(m_url);
    if (!address.isValid() || address.isEmpty()) {
        fail();
        return;
    }
    m_player = new QMediaPlayer(this);
    m_audio = new QAudioOutput(m_player);
    m_player->setAudioOutput(m_audio);
    m_player->setLoops(QMediaPlayer::Infinite);
    if (m_output)
        m_player->setVideoOutput(m_output);
    connect(m_player, &QMediaPlayer::mediaStatusChanged, this, &EchoClipPlayer::onStatus);
    connect(m_player, &QMediaPlayer::errorOccurred, this, &EchoClipPlayer::fail);
    connect(m_player, &QMediaPlayer::playbackStateChanged, this, &EchoClipPlayer::stateChanged);
    connect(m_player, &QMediaPlayer::positionChanged, this, &EchoClipPlayer::progressChanged);
    connect(m_player, &QMediaPlayer::bufferProgressChanged, this, &EchoClipPlayer::progressChanged);
    m_player->setSource(address);
    claim();
    m_player->play();
}

void EchoClipPlayer::onStatus()
{
    if (!m_player)
        return;
    const QMediaPlayer::MediaStatus status = m_player->mediaStatus();
    if (status == QMediaPlayer::InvalidMedia) {
        fail();
        return;
    }
    if (!m_loaded && (status == QMediaPlayer::LoadedMedia || status == QMediaPlayer::BufferedMedia)) {
        m_loaded = true;
        Q_EMIT stateChanged();
    }
}

void EchoClipPlayer::claim()
{
    claimTurnPausing("video", this, m_player);
}

void EchoClipPlayer::toggle()
{
    if (!m_player || !m_loaded)
        return;
    if (playing()) {
        m_player->pause();
        return;
    }
    claim();
    m_player->play();
}

void EchoClipPlayer::seek(double fraction)
{
    if (m_player && m_player->duration() > 0)
        m_player->setPosition(qint64(std::clamp(fraction, 0.0, 1.0) * double(m_player->duration())));
}

void EchoClipPlayer::fail()
{
    if (m_failed)
        return;
    m_failed = true;
    m_loaded = false;
    if (m_player)
        m_player->stop();
    Q_EMIT stateChanged();
}

void EchoClipPlayer::close()
{
    if (dropPlayer())
        Q_EMIT stateChanged();
}

bool EchoClipPlayer::dropPlayer()
{
    PlaybackArbiter::instance().release(this);
    if (!m_player)
        return false;
    QMediaPlayer* player = std::exchange(m_player, nullptr);
    m_audio = nullptr;
    player->disconnect(this);
    player->stop();
    player->deleteLater();
    m_loaded = false;
    return true;
}

} // namespace velkani
