// The state's side of media batches and albums (media_batch.h) and of large
// items on the chunked road (large_item_send.h).
#include "app/state/app_state.h"

namespace velkani {

// No coroutine of its own: the batch sender's task goes straight to the caller, who awaits it and
// gets its exceptions.
QCoro::Task<> AppState::sendMediaBatch(
    Conversation conversation, QList<MediaBatchItem> items, QString caption, MediaBatchOptions options)
{
    return m_mediaBatches.send(std::move(conversation), std::move(items), std::move(caption), std::move(options));
}

void AppState::runForSingleMediaItem(const std::function<void()>& action)
{
    m_mediaBatches.runForSingleMediaItem(action);
}

bool AppState::singleMediaItemMode() const
{
    return m_mediaBatches.singleItemMode();
}

QList<Message> AppState::_albumOf(const Message& message) const
{
    return m_mediaBatches.albumOf(message);
}

// A returned message means stored and sealed, not uploaded: the upload's result is not part of it.
QCoro::Task<std::optional<Message>> AppState::sendLargeItem(
    Conversation conversation, QString path, QString contentType, QString name, bool isVideo, LargeItemOptions options)
{
    return m_largeItems.send(
        std::move(conversation), std::move(path), std::move(contentType), std::move(name), isVideo, std::move(options));
}

// Works on its own copy of the message; the caller sees the outcome in the bool, and the blob id
// goes to the loaded message and the store.
QCoro::Task<bool> AppState::_uploadLarge(Conversation conversation, Message message)
{
    return m_largeItems.upload(std::move(conversation), std::move(message));
}

} // namespace velkani
