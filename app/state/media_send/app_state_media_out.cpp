// The state's side of outgoing media: photos, stickers, videos and files,
// the work of the media families (media_send_families.h), built on first use.
#include "app/state/app_state.h"
#include "app/state/media_send/media_send_families.h"
#include "app/state/send/send_families.h"

namespace velkani {

// Built on the first call and kept, so later calls get the same object and references to it stay
// valid while the state holds it.
MediaSendFamilies& AppState::mediaSendFamilies()
{
    // sendFamilies() runs first, as its text part is an argument of the constructor.
    if (!m_mediaSend)
        m_mediaSend = std::make_unique<MediaSendFamilies>(*this, sendFamilies().text);
    return *m_mediaSend;
}

// The families are built, if need be, at the call itself, not when the task is awaited, because
// this function is no coroutine.
QCoro::Task<> AppState::sendImage(
    Conversation conversation, QByteArray bytes, QString contentType, QString name, MediaSendOptions options)
{
    return mediaSendFamilies().send.sendImage(
        std::move(conversation), std::move(bytes), std::move(contentType), std::move(name), std::move(options));
}

// Takes a path where photos and files take their bytes, so the video is not read into memory here.
QCoro::Task<> AppState::sendVideo(
    Conversation conversation, QString path, QString contentType, MediaSendOptions options)
{
    return mediaSendFamilies().send.sendVideo(
        std::move(conversation), std::move(path), std::move(contentType), std::move(options));
}

QCoro::Task<> AppState::sendFile(
    Conversation conversation, QByteArray bytes, QString contentType, QString name, MediaSendOptions options)
{
    return mediaSendFamilies().send.sendFile(
        std::move(conversation), std::move(bytes), std::move(contentType), std::move(name), std::move(options));
}

// Goes to the same `send` part as the sends above; a none from it is handed on unchanged.
QCoro::Task<std::optional<PreparedMedia>> AppState::_prepareImage(
    Conversation conversation, QByteArray bytes, QString contentType, QString name, MediaPrepareOptions options)
{
    return mediaSendFamilies().send.prepareImage(
        std::move(conversation), std::move(bytes), std::move(contentType), std::move(name), std::move(options));
}

QCoro::Task<std::optional<PreparedMedia>> AppState::_prepareVideo(
    Conversation conversation, QString path, QString contentType, MediaPrepareOptions options)
{
    return mediaSendFamilies().send.prepareVideo(
        std::move(conversation), std::move(path), std::move(contentType), std::move(options));
}

// The callback moves into the task, so what it captures must live as long as the task may call it.
QCoro::Task<bool> AppState::_uploadPrepared(Conversation conversation, Message message, std::optional<QByteArray> blob,
    qint64 ttl, std::function<QString()> wakeFor)
{
    return mediaSendFamilies().announce.uploadPrepared(
        std::move(conversation), std::move(message), std::move(blob), ttl, std::move(wakeFor));
}

QCoro::Task<> AppState::_announceMedia(Conversation conversation, Message message, Json media, QString wake)
{
    return mediaSendFamilies().announce.announce(
        std::move(conversation), std::move(message), std::move(media), std::move(wake));
}

} // namespace velkani
