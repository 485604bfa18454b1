/*
 * Lays one post's clip and pictures out as a single run of carousel pages, opens the matching
 * route for a tapped page, and drives the clip's playback. The carousel works out its pages, count
 * and counter from the stored inputs at each read, so its setters only store and emit one shared
 * signal. The player wrapper passes TurnPlayer's signals on to QML and adds a failure flag that
 * stays set once raised. Its url must be set before start(), which alone reads it for playback.
 */
#include "app/screens/echo/echo_media.h"

#include "app/kit/sheets/kit_routes.h"
#include "app/media/view/turn_player.h"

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
    // A shorter list pulls the index back: at index 4, two pictures without a clip leave 1. The
    // inner max keeps the upper bound at 0 for an empty carousel, as std::clamp needs low <= high.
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
    // A clip takes page 0 and shifts the pictures by one: with three pictures, page 3 is picture
    // 2, while page 0 gives -1.
    const int picture = hasClip() ? page - 1 : page;
    return picture >= 0 && picture < m_pictures.size() ? picture : -1;
}

void EchoCarouselPages::open(QQuickItem* from, int page) const
{
    if (page < 0 || page >= count())
        return;
    // The range check above leaves the clip's page as the one meaning of -1 here.
    if (const int picture = pictureAt(page); picture >= 0)
        openRoute(from, echoRouteUrl(u"EchoImageViewer.qml"_s),
            { { u"pictures"_s, m_pictures }, { u"startIndex"_s, picture } });
    else
        openRoute(from, echoRouteUrl(u"EchoClipScreen.qml"_s),
            { { u"clipUrl"_s, m_clipUrl }, { u"posterUrl"_s, m_posterUrl } });
}

EchoClipPlayer::EchoClipPlayer(QObject* parent) : QObject(parent), m_media(new TurnPlayer("video", this))
{
    connect(m_media, &TurnPlayer::loadedOnce, this, &EchoClipPlayer::stateChanged);
    connect(m_media, &TurnPlayer::failed, this, &EchoClipPlayer::fail);
    connect(m_media, &TurnPlayer::playbackStateChanged, this, &EchoClipPlayer::stateChanged);
    connect(m_media, &TurnPlayer::positionChanged, this, &EchoClipPlayer::progressChanged);
    connect(m_media, &TurnPlayer::bufferProgressChanged, this, &EchoClipPlayer::progressChanged);
}

// The player ends with its wrapper, which gives the slot back.
EchoClipPlayer::~EchoClipPlayer() = default;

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
    m_media->setVideoOutput(output);
    Q_EMIT inputChanged();
}

bool EchoClipPlayer::loaded() const
{
    return m_media->loaded() && !m_failed;
}

bool EchoClipPlayer::playing() const
{
    return m_media->playing();
}

double EchoClipPlayer::played() const
{
    const qint64 duration = m_media->duration();
    // An unknown duration reads as 0 instead of dividing by zero; 15 s of 60 s gives 0.25.
    return duration > 0 ? std::clamp(double(m_media->position()) / double(duration), 0.0, 1.0) : 0.0;
}

double EchoClipPlayer::buffered() const
{
    return std::clamp(double(m_media->bufferProgress()), 0.0, 1.0);
}

void EchoClipPlayer::start()
{
    // A repeated start is ignored while the player is open, and a failure is final for this
    // object.
    if (m_media->isOpen() || m_failed)
        return;
    const QUrl address(m_url);
    if (!address.isValid() || address.isEmpty()) {
        fail();
        return;
    }
    m_media->open(address, m_output, true);
    m_media->play();
}

void EchoClipPlayer::toggle()
{
    if (!loaded())
        return;
    if (playing()) {
        m_media->pause();
        return;
    }
    m_media->play();
}

void EchoClipPlayer::seek(double fraction)
{
    // Seeking needs a known duration; 0.5 of 60000 goes to 30000.
    if (m_media->duration() > 0)
        m_media->setPosition(qint64(std::clamp(fraction, 0.0, 1.0) * double(m_media->duration())));
}

void EchoClipPlayer::fail()
{
    if (m_failed)
        return;
    // Set before stop(), so a state signal raised by stopping already finds failed() true.
    m_failed = true;
    m_media->stop();
    Q_EMIT stateChanged();
}

void EchoClipPlayer::close()
{
    // Read before end(), so closing a player that was not open emits nothing here.
    const bool had = m_media->isOpen();
    m_media->end(TurnPlayer::End::Later);
    if (had)
        Q_EMIT stateChanged();
}

} // namespace velkani
