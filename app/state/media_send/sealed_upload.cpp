/*
 * Uploads a sealed file by one of two roads, chosen by whether the message's media key decodes as
 * a chunked key, and gives back the relay's blob id.
 */
#include "app/state/media_send/sealed_upload.h"

#include "app/crypto/media/media_v2_key.h"
#include "app/data/data_errors.h"
#include "app/net/relay/relay_api.h"

#include <QFile>

using namespace Qt::StringLiterals;

namespace velkani {

QCoro::Task<QString> uploadSealedFile(
    QString relayUrl, QString token, Message message, QString path, std::function<void(double)> progress)
{
    const QString contentType = message.contentType().value_or(u"application/octet-stream"_s);
    const RelayApi api(relayUrl);
    const std::optional<MediaV2Key> chunked = MediaV2Key::decode(message.mediaKey().value_or(QString()));
    if (!chunked) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            throw DataError("sealed media file unreadable");
        const QByteArray bytes = file.readAll();
        file.close();
        // The upload is awaited here rather than its task returned, so that api and bytes stay
        // alive in this frame until it ends. The progress callback is not used on this road.
        auto uploading = api.uploadBlob(token, contentType, bytes);
        co_return co_await std::move(uploading);
    }
    const QString root = base64Url(bytesOf(chunked->root()), Padding::Omit);
    auto uploading
        = api.uploadBlobV2(token, contentType, chunked->n(), std::move(progress), path, root, chunked->size());
    co_return co_await std::move(uploading);
}

} // namespace velkani
