#pragma once

// Several photos and videos sent at once: each kept item prepared in order
// and stored at once while two upload workers send the prepared ones, the
// items grouped into albums of at most 30, and the batch waking the
// recipient once. Also the single-item mode under which album operations act
// on one member alone, and the lookup of an album's members. Main thread only.

#include "app/models/conversation.h"
#include "app/models/media_album.h"
#include "app/models/message.h"
#include "app/models/reply_ref.h"
#include "app/state/common/life_token.h"
#include "app/state/media_send/media_send_options.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace velkani {

class MediaAnnounce;
class MediaSend;
struct MediaSendHooks;

struct MediaBatchOptions {
    int fwdHops = 0;
    // Below 0: the conversation's disappearing timer applies.
    qint64 msgTtlSec = -1;
    // Goes with the first item only, as the caption does.
    std::optional<ReplyRef> reply;
    bool viewOnce = false;
};

// The wake class of a batch's announcements: "msg" for the first that asks,
// "none" for every later one.
class WakeOnce {
public:
    QString operator()();

private:
    bool m_woken = false;
};

class MediaBatchSend {
public:
    // The hooks and the senders outlive the batch sender.
    MediaBatchSend(const MediaSendHooks& hooks, MediaSend& send, MediaAnnounce& announce);

    // Completes once every kept item was prepared and both upload workers
    // have finished. The caption goes with the first item only. Answers, for
    // each given item, whether it was stored in the chat.
    QCoro::Task<QList<bool>> send(
        Conversation conversation, QList<MediaBatchItem> items, QString caption, MediaBatchOptions options);

    // Runs `action` with the single-item mode on and restores the mode it
    // found afterwards, also when the action throws.
    void runForSingleMediaItem(const std::function<void()>& action);
    bool singleItemMode() const { return m_singleItem; }
    // The members of the message's album by index, or the message alone
    // (single-item mode, no album member, or in no loaded conversation).
    QList<Message> albumOf(const Message& message) const;

private:
    struct Batch;

    // The indices of the items within the relay limit; each refusal sets the send notice.
    QList<qsizetype> keptOf(const QList<MediaBatchItem>& items);
    // Prepares every kept item in order, chunk by chunk, queueing each for the workers.
    QCoro::Task<> prepareAll(Conversation conversation, QList<MediaBatchItem> items, QList<qsizetype> kept,
        QString caption, MediaBatchOptions options, std::shared_ptr<Batch> batch);
    // The item at `index` prepared, marked stored and queued; a failure logs and skips it.
    QCoro::Task<> prepareOne(Conversation conversation, MediaBatchItem item, qsizetype index,
        MediaPrepareOptions prepare, std::shared_ptr<Batch> batch);
    // Uploads queued items until the queue is empty and preparation has finished.
    QCoro::Task<> worker(Conversation conversation, std::shared_ptr<Batch> batch);

    const MediaSendHooks& m_hooks;
    MediaSend& m_send;
    MediaAnnounce& m_announce;
    bool m_singleItem = false;
    const LifeToken m_life;
};

} // namespace velkani
