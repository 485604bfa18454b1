#include "app/state/media/media_access_streams.h"

#include "app/crypto/media/media_v2_key.h"
#include "app/media/media_stream_server.h"
#include "app/net/relay/relay_api.h"
#include "app/state/common/state_log.h"
#include "app/state/media/media_fetch.h"
#include "app/state/media/media_hooks.h"

#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

std::optional<MediaV2Key> chunkedKeyOf(const Message& message)
{
    return message.mediaKey() ? MediaV2Key::decode(*message.mediaKey()) : std::nullopt;
}

// A range of the sealed blob from the relay the state uses at the time of
// the request; a free function so the coroutine owns its arguments even when
// the registration holding the callback goes meanwhile. `relayBaseUrl` is
// none once the state is gone.
QCoro::Task<QByteArray> fetchSealedRange(std::optional<QString> relayBaseUrl, QString blobId, qint64 first, qint64 last)
{
    if (!relayBaseUrl)
        throw MediaStreamError("state gone");
    const RelayApi api(*relayBaseUrl);
    auto fetching = api.fetchRange(std::move(blobId), first, last);
    QByteArray bytes = co_await std::move(fetching);
    co_return bytes;
}

} // namespace

MediaAccessStreams::MediaAccessStreams(const MediaHooks& hooks, const LifeToken& life) : m_hooks(hooks), m_life(life)
{
}

MediaAccessStreams::~MediaAccessStreams()
{
    for (const QString& id : std::as_const(m_registrations))
        MediaStreamServer::instance().unregisterSource(id);
}

bool MediaAccessStreams::canStream(const Message& message) const
{
    if (message.mediaKind() != MediaKind::video || !chunkedKeyOf(message))
        return false;
    if (message.blobId() && !message.blobId()->isEmpty() && !message.mediaGone())
        return true;
    const std::optional<QString>& path = message.mediaPath();
    return path && !path->isEmpty() && QFileInfo::exists(m_hooks.sources.paths().resolve(*path));
}

std::optional<QString> MediaAccessStreams::open(const Message& message)
{
    const std::optional<MediaV2Key> key = chunkedKeyOf(message);
    if (!key || !canStream(message))
        return std::nullopt;
    const std::optional<V2Paths> download = MediaFetch::v2PathsFor(message);
    MediaStreamSource source { .key = *key };
    if (message.contentType() && !message.contentType()->isEmpty())
        source.contentType = *message.contentType();
    // Listed whether or not they exist yet: the server takes each chunk from
    // the first file long enough to hold it at the time of the request.
    const std::optional<QString> file = message.mediaPath() && !message.mediaPath()->isEmpty()
        ? std::optional<QString>(m_hooks.sources.paths().resolve(*message.mediaPath()))
        : std::nullopt;
    source.paths = [file, part = download ? std::optional<QString>(download->part) : std::nullopt] {
        QStringList paths;
        if (file)
            paths << *file;
        if (part)
            paths << *part;
        return paths;
    };
    if (message.blobId() && !message.blobId()->isEmpty()) {
        source.fetch = [life = m_life.watch(), relayBaseUrl = m_hooks.sources.relayBaseUrl, blobId = *message.blobId()](
                           qint64 first, qint64 last) {
            return fetchSealedRange(
                life.gone() ? std::nullopt : std::optional<QString>(relayBaseUrl()), blobId, first, last);
        };
    }
    MediaStreamRegistration registration;
    try {
        registration = MediaStreamServer::instance().registerSource(std::move(source));
    } catch (const MediaStreamError&) {
        return std::nullopt;
    }
    release(message);
    m_registrations.insert(message.id(), registration.id);
    logState(u"media"_s, u"stream_open"_s, Json { { "v", 2 } });
    return registration.url;
}

void MediaAccessStreams::release(const Message& message)
{
    const auto it = m_registrations.constFind(message.id());
    if (it == m_registrations.cend())
        return;
    MediaStreamServer::instance().unregisterSource(*it);
    m_registrations.erase(it);
}

} // namespace velkani
