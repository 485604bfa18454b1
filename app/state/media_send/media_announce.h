#pragma once

// The second half of a media send: the sealed bytes uploaded to the relay as
// one blob under the uploads-under-way guard, the blob id stored, and the
// media payload sealed for every device of the peer or for each other group
// member (with a copy for the user's own devices); the message turns sent
// once the relay answered ok. Also holds the wire posters of prepared videos
// until their announcement. A failure after the message was stored leaves
// it sending with its sealed copy for the outbox. Main thread only.

#include "app/models/conversation.h"
#include "app/state/common/life_token.h"
#include "app/util/json.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <map>
#include <optional>
#include <qcoro/qcorotask.h>

namespace velkani {

struct MediaSendHooks;

class MediaAnnounce {
public:
    // What differs between the senders that share the upload road.
    struct Plan {
        // The media map of the uploaded message; `sealedBytes` is the
        // uploaded length.
        std::function<Json(const Message& message, qint64 sealedBytes)> media;
        // The wake class, asked once the blob is up; "msg" without it.
        std::function<QString()> wakeFor;
        // Members the "upload_ok" log adds after "to" and "bytes".
        Json logExtra = Json::object();
    };

    // The hooks outlive the announcer.
    explicit MediaAnnounce(const MediaSendHooks& hooks) : m_hooks(hooks) { }

    // A prepared photo, sticker or video: the media map in its wire order
    // with "ttl" above 0 and the video's pending poster.
    QCoro::Task<bool> uploadPrepared(Conversation conversation, Message message, std::optional<QByteArray> blob,
        qint64 ttl, std::function<QString()> wakeFor);
    // True when the blob was uploaded and announced. A local-only chat's
    // message turns sent at once (false); without a channel or token it
    // stays sending (false).
    QCoro::Task<bool> upload(Conversation conversation, Message message, std::optional<QByteArray> blob, Plan plan);
    // Adds the permission, forward and album members to `media` and seals
    // the payload for the recipients. Throws when a one-to-one payload could
    // not be handed over; a group the user cannot send to gets nothing.
    QCoro::Task<> announce(Conversation conversation, Message message, Json media, QString wake);

    void keepPoster(const QString& wireId, QString poster) { m_posters[wireId] = std::move(poster); }
    std::optional<QString> posterOf(const QString& wireId) const;

    // "image" of MediaKind::image.
    static QString kindName(MediaKind kind);

private:
    // Uploads the sealed bytes (read back from the sealed file when none are
    // given), sets and stores the blob id; the uploaded length.
    QCoro::Task<qint64> sendBlob(QString contactId, Message& message, std::optional<QByteArray> blob, QString token);
    QCoro::Task<> announceToPeer(Conversation conversation, Message message, Json media, QString wake);
    QCoro::Task<> announceToGroup(Conversation conversation, Message message, Json media, QString wake);
    // "h" with the user's handle, or nothing while none is known.
    Json handleWire() const;
    // The peer's short id, or "group".
    static QString logTarget(const Conversation& conversation);

    const MediaSendHooks& m_hooks;
    // Wire id -> base64 JPEG poster of a prepared video.
    std::map<QString, QString> m_posters;
    const LifeToken m_life;
};

} // namespace velkani
