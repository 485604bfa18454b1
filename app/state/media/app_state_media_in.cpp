// The state's side of incoming media: the received message, the fetch,
// posters, temporary copies and denied permissions (media_in_families.h).
#include "app/state/app_state.h"
#include "app/state/common/media_words.h"
#include "app/state/media/media_in_families.h"

namespace velkani {

MediaInFamilies& AppState::mediaIn()
{
    if (!m_mediaIn)
        m_mediaIn = std::make_unique<MediaInFamilies>(*this);
    return *m_mediaIn;
}

QCoro::Task<> AppState::_handleIncomingMedia(QString from, ReceivedPayload payload, std::optional<qint64> relayAtMs)
{
    auto handling = mediaIn().incoming.handle(std::move(from), std::move(payload), relayAtMs);
    co_await std::move(handling);
}

bool AppState::_albumShouldNotify(const Conversation& conversation, const Message& message)
{
    return mediaIn().incoming.albumShouldNotify(conversation, message);
}

QCoro::Task<> AppState::_downloadMedia(Conversation conversation, Message message, QString key)
{
    auto downloading = mediaIn().fetch.download(std::move(conversation), std::move(message), std::move(key));
    co_await std::move(downloading);
}

QCoro::Task<std::optional<QString>> AppState::_fetchMedia(Conversation conversation, Message message, QString key)
{
    auto fetching = mediaIn().fetch.fetch(std::move(conversation), std::move(message), std::move(key));
    co_return co_await std::move(fetching);
}

std::optional<V2Paths> AppState::_v2PathsFor(const Message& message)
{
    return MediaFetch::v2PathsFor(message);
}

bool AppState::mediaHeldOnData(const Message& message)
{
    return mediaIn().fetch.heldOnData(message);
}

QString AppState::_extOf(const QString& name)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot <= 0 || dot == name.size() - 1)
        return {};
    const QString ext = name.mid(dot).toLower();
    return ext.size() < 11 && !ext.contains(u'/') ? ext : QString();
}

void AppState::setHostMessenger(channels::BinaryMessenger* messenger)
{
    mediaIn().posters.setHostMessenger(messenger);
}

void AppState::_adoptWirePoster(const Message& message, const Json* pst)
{
    mediaIn().posters.adoptWirePoster(message, pst);
}

std::optional<QString> AppState::videoHomePath(const Message& message)
{
    return IncomingPosters::videoHomePath(message);
}

QCoro::Task<> AppState::_posterForIncoming(Message message)
{
    auto queuing = ensureVideoPoster(std::move(message));
    co_await std::move(queuing);
}

QCoro::Task<> AppState::_makePoster(Message message)
{
    auto making = mediaIn().posters.makePoster(std::move(message));
    co_await std::move(making);
}

QCoro::Task<std::optional<QByteArray>> AppState::_writePosterBytes(QString plainPath, QString sealedPath, QString key)
{
    auto writing = mediaIn().posters.writePosterBytes(std::move(plainPath), std::move(sealedPath), std::move(key));
    std::optional<QByteArray> frame = co_await std::move(writing);
    co_return frame;
}

QCoro::Task<std::optional<QString>> AppState::mediaTmpPlain(Message message, bool exportCopy)
{
    auto copying = mediaIn().copies.make(std::move(message), exportCopy);
    co_return co_await std::move(copying);
}

void AppState::disposeTmpCopy(const QString& path)
{
    MediaTmpCopies::dispose(path);
}

qint64 AppState::_noteWirePerms(const std::optional<QString>& wireId, const Json& map)
{
    return mediaIn().permissions.noteWirePerms(wireId, map);
}

void AppState::_markNoSave(const QString& wireId)
{
    mediaIn().permissions.markNoSave(wireId);
}

bool AppState::_denied(const Message& message, qint64 bit)
{
    return mediaIn().permissions.denied(message, bit);
}

bool AppState::isSavable(const Message& message)
{
    return mediaIn().permissions.isSavable(message);
}

} // namespace velkani
