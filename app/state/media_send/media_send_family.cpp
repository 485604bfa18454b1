/*
 * Forwards the calls of the outgoing media family to the parts that do the work: preparing,
 * announcing, batches, large items, voice notes and small kinds. The parts share the one set of
 * hooks this object owns, and those that upload also share its announcer. The methods returning
 * tasks are not coroutines themselves: they move their arguments into a part and hand back the
 * task it gives.
 */
#include "app/state/media_send/media_send_family.h"

#include <utility>

using namespace Qt::StringLiterals;

namespace velkani {

// The hooks are the first member declared, so they are filled before the parts, whose initialisers
// in the class body bind to them. Declared below a part, they would reach it as a reference to an
// object not yet built.
MediaSendFamily::MediaSendFamily(MediaSendHooks hooks) : m_hooks(std::move(hooks))
{
}

QCoro::Task<bool> MediaSendFamily::sendImage(
    Conversation conversation, QByteArray bytes, QString contentType, QString name, MediaSendOptions options)
{
    // The part takes its parameters by value, so the moved arguments live in its coroutine frame
    // while it is suspended, and nothing refers back to this call's stack.
    return m_send.sendImage(
        std::move(conversation), std::move(bytes), std::move(contentType), std::move(name), std::move(options));
}

QCoro::Task<> MediaSendFamily::sendVideo(
    Conversation conversation, QString path, QString contentType, MediaSendOptions options)
{
    return m_send.sendVideo(std::move(conversation), std::move(path), std::move(contentType), std::move(options));
}

QCoro::Task<bool> MediaSendFamily::sendFile(
    Conversation conversation, QByteArray bytes, QString contentType, QString name, MediaSendOptions options)
{
    return m_send.sendFile(
        std::move(conversation), std::move(bytes), std::move(contentType), std::move(name), std::move(options));
}

QCoro::Task<std::optional<PreparedMedia>> MediaSendFamily::_prepareImage(
    Conversation conversation, QByteArray bytes, QString contentType, QString name, MediaPrepareOptions options)
{
    return m_send.prepareImage(
        std::move(conversation), std::move(bytes), std::move(contentType), std::move(name), std::move(options));
}

QCoro::Task<std::optional<PreparedMedia>> MediaSendFamily::_prepareVideo(
    Conversation conversation, QString path, QString contentType, MediaPrepareOptions options)
{
    return m_send.prepareVideo(std::move(conversation), std::move(path), std::move(contentType), std::move(options));
}

QCoro::Task<bool> MediaSendFamily::_uploadPrepared(Conversation conversation, Message message,
    std::optional<QByteArray> blob, qint64 ttl, std::function<QString()> wakeFor)
{
    return m_announce.uploadPrepared(
        std::move(conversation), std::move(message), std::move(blob), ttl, std::move(wakeFor));
}

QCoro::Task<> MediaSendFamily::_announceMedia(Conversation conversation, Message message, Json media, QString wake)
{
    return m_announce.announce(std::move(conversation), std::move(message), std::move(media), std::move(wake));
}

QCoro::Task<> MediaSendFamily::sendVoice(Conversation conversation, QString path, VoiceSendOptions options)
{
    return m_voice.send(std::move(conversation), std::move(path), std::move(options));
}

QCoro::Task<bool> MediaSendFamily::sendSticker(
    Conversation conversation, QByteArray bytes, QString name, std::optional<ReplyRef> reply)
{
    // Takes the photo road with only the kind and the reply set. The other options keep their
    // defaults: no caption, 0 forward hops, not view-once, and msgTtlSec at -1, which is below 0
    // and so leaves the conversation's disappearing timer in force.
    return sendImage(std::move(conversation), std::move(bytes), u"image/webp"_s, std::move(name),
        MediaSendOptions { .kind = MediaKind::sticker, .reply = std::move(reply) });
}

QCoro::Task<bool> MediaSendFamily::sendExpression(Conversation conversation, MmRef ref, std::optional<ReplyRef> reply)
{
    return m_smallKinds.sendExpression(std::move(conversation), std::move(ref), std::move(reply));
}

QCoro::Task<> MediaSendFamily::sendContactShare(
    Conversation conversation, QString accountId, QString label, std::optional<ReplyRef> reply)
{
    return m_smallKinds.sendContactShare(
        std::move(conversation), std::move(accountId), std::move(label), std::move(reply));
}

QString MediaSendFamily::contactCardLabel(const Contact& contact) const
{
    // The label is worked out by a static method that holds no hooks, so the handles are fetched
    // here on each call and a newly announced one counts from the next card on.
    return SmallKindsSend::contactCardLabel(contact, m_hooks.peerHandles());
}

QCoro::Task<QList<bool>> MediaSendFamily::sendMediaBatch(
    Conversation conversation, QList<MediaBatchItem> items, QString caption, MediaBatchOptions options)
{
    return m_batches.send(std::move(conversation), std::move(items), std::move(caption), std::move(options));
}

QCoro::Task<std::optional<Message>> MediaSendFamily::sendLargeItem(
    Conversation conversation, QString path, QString contentType, QString name, bool isVideo, LargeItemOptions options)
{
    return m_large.send(
        std::move(conversation), std::move(path), std::move(contentType), std::move(name), isVideo, std::move(options));
}

QCoro::Task<bool> MediaSendFamily::_uploadLarge(Conversation conversation, Message message)
{
    return m_large.upload(std::move(conversation), std::move(message));
}

} // namespace velkani
