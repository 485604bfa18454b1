#pragma once

// The outgoing media family: photos, stickers, videos and files prepared,
// uploaded and announced; batches and albums; large items on the chunked
// road; voice notes, expressions and contact cards. Built by the state over
// its hooks (media_send_hooks.h). Main thread only.

#include "app/expressive/mm_ref.h"
#include "app/models/contact.h"
#include "app/models/conversation.h"
#include "app/models/message.h"
#include "app/models/reply_ref.h"
#include "app/state/media_send/large_item_send.h"
#include "app/state/media_send/media_announce.h"
#include "app/state/media_send/media_batch.h"
#include "app/state/media_send/media_send.h"
#include "app/state/media_send/media_send_hooks.h"
#include "app/state/media_send/media_send_options.h"
#include "app/state/media_send/small_kinds_send.h"
#include "app/state/media_send/voice_send.h"
#include "app/util/json.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

namespace velkani {

class MediaSendFamily {
public:
    explicit MediaSendFamily(MediaSendHooks hooks);
    MediaSendFamily(const MediaSendFamily&) = delete;
    MediaSendFamily& operator=(const MediaSendFamily&) = delete;

    // ---- photos, stickers, videos and files (media_send.h, media_announce.h)
    // A photo (or, with `options.kind`, a sticker): prepared, then uploaded
    // and announced. Refusals surface as the send notice. True when the item
    // was stored in the chat.
    QCoro::Task<bool> sendImage(
        Conversation conversation, QByteArray bytes, QString contentType, QString name, MediaSendOptions options = {});
    // A video file, consumed: deleted once its sealed copy is written.
    QCoro::Task<> sendVideo(Conversation conversation, QString path, QString contentType = QStringLiteral("video/mp4"),
        MediaSendOptions options = {});
    // A file in one step; only the caption, the forward hops and the reply
    // apply. True when the file was stored in the chat.
    QCoro::Task<bool> sendFile(
        Conversation conversation, QByteArray bytes, QString contentType, QString name, MediaSendOptions options = {});
    // The item stored as sending with its sealed copy; none when nothing was stored.
    QCoro::Task<std::optional<PreparedMedia>> _prepareImage(
        Conversation conversation, QByteArray bytes, QString contentType, QString name, MediaPrepareOptions options);
    QCoro::Task<std::optional<PreparedMedia>> _prepareVideo(
        Conversation conversation, QString path, QString contentType, MediaPrepareOptions options);
    // True when the blob was uploaded and announced; `wakeFor` gives the
    // announcement's wake class ("msg" without it). `blob` none reads the
    // sealed file back.
    QCoro::Task<bool> _uploadPrepared(Conversation conversation, Message message, std::optional<QByteArray> blob,
        qint64 ttl, std::function<QString()> wakeFor = {});
    // Seals the media payload of the message (its wire id, the map `media`)
    // for the peer's devices or the group's members; turns it sent on the
    // relay's answer. Fails when the payload could not be handed over.
    QCoro::Task<> _announceMedia(
        Conversation conversation, Message message, Json media, QString wake = QStringLiteral("msg"));

    // ---- voice notes, stickers, expressions and contact cards (voice_send.h, small_kinds_send.h)
    // The recording at `path`, consumed once sealed; refusals surface as the send notice.
    QCoro::Task<> sendVoice(Conversation conversation, QString path, VoiceSendOptions options = {});
    // A WebP image of the sticker kind; the permissions armed for the next
    // send stay. True when the sticker was stored in the chat.
    QCoro::Task<bool> sendSticker(
        Conversation conversation, QByteArray bytes, QString name, std::optional<ReplyRef> reply = std::nullopt);
    // True when stored (and sent where possible); false when refused or the
    // group cannot receive it.
    QCoro::Task<bool> sendExpression(
        Conversation conversation, MmRef ref, std::optional<ReplyRef> reply = std::nullopt);
    QCoro::Task<> sendContactShare(
        Conversation conversation, QString accountId, QString label, std::optional<ReplyRef> reply = std::nullopt);
    // The label to put on a card for the contact.
    QString contactCardLabel(const Contact& contact) const;

    // ---- media batches and large items (media_batch.h, large_item_send.h)
    // Several photos and videos at once, in albums of at most 30; the caption
    // and the reply go with the first item. Completes once every kept item
    // was prepared and both upload workers finished; for each given item,
    // whether it was stored in the chat.
    QCoro::Task<QList<bool>> sendMediaBatch(
        Conversation conversation, QList<MediaBatchItem> items, QString caption, MediaBatchOptions options = {});
    // Runs the action with album operations acting on one member alone, and
    // restores the mode it found, also when the action throws.
    void runForSingleMediaItem(const std::function<void()>& action) { m_batches.runForSingleMediaItem(action); }
    bool singleMediaItemMode() const { return m_batches.singleItemMode(); }
    // The members of the message's album by index, or the message alone.
    QList<Message> _albumOf(const Message& message) const { return m_batches.albumOf(message); }
    // A file or video on the chunked road, sealed disk to disk: the stored
    // message, none when nothing was stored or sealing failed.
    QCoro::Task<std::optional<Message>> sendLargeItem(Conversation conversation, QString path, QString contentType,
        QString name, bool isVideo, LargeItemOptions options = {});
    // Uploads a sealed chunked item part by part and announces it; true when both succeeded.
    QCoro::Task<bool> _uploadLarge(Conversation conversation, Message message);

private:
    const MediaSendHooks m_hooks;
    MediaAnnounce m_announce { m_hooks };
    MediaSend m_send { m_hooks, m_announce };
    MediaBatchSend m_batches { m_hooks, m_send, m_announce };
    LargeItemSend m_large { m_hooks, m_announce };
    SmallKindsSend m_smallKinds { m_hooks };
    VoiceSend m_voice { m_hooks, m_announce };
};

} // namespace velkani
