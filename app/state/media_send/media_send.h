#pragma once

// The first half of a media send: a photo, sticker or video checked against
// a block and the relay's size limit, sealed with a fresh media key, its
// sealed copy written into the file store, and the message stored as
// sending and shown at once (a video also gets its poster, and its source
// file is consumed). Also the senders that go on to the upload: photos,
// videos, and files in one step. Main thread only.

#include "app/models/conversation.h"
#include "app/state/common/life_token.h"
#include "app/state/media_send/media_send_options.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <qcoro/qcorotask.h>

namespace velkani {

class MediaAnnounce;
struct MediaSendHooks;

class MediaSend {
public:
    // The hooks and the announcer outlive the sender.
    MediaSend(const MediaSendHooks& hooks, MediaAnnounce& announce) : m_hooks(hooks), m_announce(announce) { }

    // True when the item was stored in the chat (its upload may still fail
    // and be retried); false when it was refused or could not be sealed.
    QCoro::Task<bool> sendImage(
        Conversation conversation, QByteArray bytes, QString contentType, QString name, MediaSendOptions options);
    QCoro::Task<> sendVideo(Conversation conversation, QString path, QString contentType, MediaSendOptions options);
    QCoro::Task<bool> sendFile(
        Conversation conversation, QByteArray bytes, QString contentType, QString name, MediaSendOptions options);

    // None when nothing was stored (blocked, too large, no sealed copy).
    QCoro::Task<std::optional<PreparedMedia>> prepareImage(
        Conversation conversation, QByteArray bytes, QString contentType, QString name, MediaPrepareOptions options);
    // None also when no file is at `path`.
    QCoro::Task<std::optional<PreparedMedia>> prepareVideo(
        Conversation conversation, QString path, QString contentType, MediaPrepareOptions options);

private:
    // Uploads and announces a prepared item; nothing when none was prepared.
    QCoro::Task<> uploadIfPrepared(Conversation conversation, std::optional<PreparedMedia> prepared);
    // One item as it is to be stored: what the message says of it.
    struct Item {
        MediaKind kind = MediaKind::image;
        QString contentType;
        std::optional<QString> name;
        QString folder;
        // The sealed file's name after "local_" + wire id.
        QString suffix;
    };
    // Seals, writes and stores the item; none when its sealed copy could
    // not be written.
    QCoro::Task<std::optional<PreparedMedia>> sealAndStore(
        Conversation conversation, QByteArray bytes, Item item, MediaPrepareOptions options);
    // The sealed video's poster, and its wire form kept for the announcement.
    QCoro::Task<> makePoster(QString sourcePath, Message message);
    static MediaPrepareOptions prepareOptions(const MediaSendOptions& options);
    // A negative lifetime is the conversation's disappearing timer, 0 without one.
    qint64 lifetime(const QString& contactId, qint64 ttl) const;

    const MediaSendHooks& m_hooks;
    MediaAnnounce& m_announce;
    const LifeToken m_life;
};

} // namespace velkani
