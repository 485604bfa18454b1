/*
 * Sends a list of photos and videos by running one preparing loop beside two upload workers. The
 * loop seals and stores the items one after another and pushes each to a shared queue; the workers
 * take from its front and hand the items to the announcer. All of them hold the same Batch through
 * a shared pointer, which also carries the permissions, the wake state and the results. An idle
 * worker sleeps on a Completion until kick() finishes it. The end of preparation must be flagged
 * before the last kick, or the workers would go back to sleep for good.
 */
#include "app/state/media_send/media_batch.h"

#include "app/diag/event_log.h"
#include "app/state/common/completion.h"
#include "app/state/common/state_log.h"
#include "app/state/media_send/media_announce.h"
#include "app/state/media_send/media_send.h"
#include "app/state/media_send/media_send_hooks.h"

#include <QScopeGuard>

#include <deque>
#include <exception>

using namespace Qt::StringLiterals;

namespace velkani {

// What one batch shares between its preparing loop and its workers.
struct MediaBatchSend::Batch {
    // Every item carries the permissions armed once for the whole batch.
    qint64 perms = 0;
    // Fixed once from the number of kept items, so a refused item can tip a small batch below the
    // album minimum.
    bool albums = false;
    std::deque<PreparedMedia> queue;
    // By index of the given items: stored in the chat.
    QList<bool> stored;
    // Also set when preparation threw, since the workers stop on nothing else while the batch
    // sender lives.
    bool prepared = false;
    // Idle workers sleep on it; none while nobody waits.
    std::optional<Completion> waiter;
    WakeOnce wake;

    // Lets an idle worker look at the queue again.
    void kick()
    {
        // Idle workers share one Completion, so a kick wakes them all. The one that finds the
        // queue empty sleeps again on a new one, which is why the old one is dropped here.
        if (waiter) {
            waiter->finish();
            waiter.reset();
        }
    }
};

QString WakeOnce::operator()()
{
    // Three calls give "msg", "none", "none". The announcer replaces only an empty answer, so
    // "none" reaches the recipients' payload call as it is.
    if (m_woken)
        return u"none"_s;
    m_woken = true;
    return u"msg"_s;
}

MediaBatchSend::MediaBatchSend(const MediaSendHooks& hooks, MediaSend& send, MediaAnnounce& announce)
    : m_hooks(hooks), m_send(send), m_announce(announce)
{
}

QCoro::Task<QList<bool>> MediaBatchSend::send(
    Conversation conversation, QList<MediaBatchItem> items, QString caption, MediaBatchOptions options)
{
    const LifeToken::Watch alive = m_life.watch();
    // Serves as the answer of every early exit and as the starting state of the results: one false
    // for each given item, refused ones included.
    const QList<bool> none(items.size(), false);
    if (items.isEmpty() || m_hooks.isBlocked(conversation.contact().accountId()))
        co_return none;
    const QList<qsizetype> kept = keptOf(items);
    if (kept.isEmpty())
        co_return none;
    auto batch = std::make_shared<Batch>();
    batch->stored = none;
    // Taken after the checks, so a batch refused as a whole leaves the armed permissions in place.
    batch->perms = m_hooks.consumeSendPerms();
    batch->albums = !options.viewOnce && kept.size() >= MediaAlbum::kMinItems;

    // The workers start before the first item is prepared.
    auto first = worker(conversation, batch);
    auto second = worker(conversation, batch);
    // A catch handler cannot co_await, so the exception is kept and thrown again only after both
    // workers have drained the queue.
    std::exception_ptr failure;
    try {
        auto preparing = prepareAll(conversation, std::move(items), kept, caption, options, batch);
        co_await std::move(preparing);
    } catch (...) {
        failure = std::current_exception();
    }
    // Must come before the kick: a worker woken with the flag still false would find an empty
    // queue and wait for a kick that never comes.
    batch->prepared = true;
    batch->kick();
    co_await std::move(first);
    co_await std::move(second);
    if (failure)
        std::rethrow_exception(failure);
    if (!alive.gone())
        logState(u"media", u"batch_sent", Json { { "n", kept.size() }, { "album", batch->albums } });
    // Read from the shared batch and not from a member, so it works even if the sender is gone.
    const QList<bool> stored = batch->stored;
    co_return stored;
}

QList<qsizetype> MediaBatchSend::keptOf(const QList<MediaBatchItem>& items)
{
    // Holds positions in the given list. With four items of which the second is refused, it is 0,
    // 2, 3.
    QList<qsizetype> kept;
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (m_hooks.guardMediaSize(items[i].size, items[i].isVideo ? u"This video"_s : u"This photo"_s))
            kept.append(i);
    }
    return kept;
}

QCoro::Task<> MediaBatchSend::prepareAll(Conversation conversation, QList<MediaBatchItem> items, QList<qsizetype> kept,
    QString caption, MediaBatchOptions options, std::shared_ptr<Batch> batch)
{
    const LifeToken::Watch alive = m_life.watch();
    // With 65 kept items and chunks of 30, start runs 0, 30, 60 and count is 30, 30, 5. With 61
    // the last chunk holds one item, which then gets no album id.
    for (qsizetype start = 0; start < kept.size(); start += MediaAlbum::kMaxItems) {
        const qsizetype count = std::min<qsizetype>(MediaAlbum::kMaxItems, kept.size() - start);
        const std::optional<QString> albumId
            = batch->albums && count > 1 ? std::optional<QString>(MediaAlbum::newId()) : std::nullopt;
        for (qsizetype j = start; j < start + count; ++j) {
            MediaPrepareOptions prepare;
            // Counts kept items, so the caption moves to the next item when the guard refused the
            // first given one.
            prepare.caption = j == 0 ? caption : QString();
            prepare.reply = j == 0 ? options.reply : std::nullopt;
            prepare.fwdHops = options.fwdHops;
            prepare.ttl = options.msgTtlSec;
            prepare.viewOnce = options.viewOnce;
            prepare.perms = batch->perms;
            if (albumId)
                prepare.album = AlbumRef { *albumId, j - start, count };
            // Position j maps back to the given list, so the result lands at the caller's own
            // index. Awaiting each item before the next keeps the messages in the order given.
            auto preparing = prepareOne(conversation, items[kept[j]], kept[j], std::move(prepare), batch);
            co_await std::move(preparing);
            if (alive.gone())
                co_return;
        }
    }
}

QCoro::Task<> MediaBatchSend::prepareOne(Conversation conversation, MediaBatchItem item, qsizetype index,
    MediaPrepareOptions prepare, std::shared_ptr<Batch> batch)
{
    const LifeToken::Watch alive = m_life.watch();
    std::optional<PreparedMedia> prepared;
    try {
        if (item.isVideo) {
            auto preparing = m_send.prepareVideo(conversation, item.path.value_or(QString()), item.mime, prepare);
            prepared = co_await std::move(preparing);
        } else {
            QByteArray bytes;
            // Bytes are loaded only when the item's turn comes, so the batch does not hold all
            // photos at once.
            if (item.load) {
                auto loading = item.load();
                bytes = co_await std::move(loading);
            }
            // Bytes that can no longer be read leave the item out.
            if (alive.gone() || bytes.isEmpty())
                co_return;
            auto preparing = m_send.prepareImage(conversation, bytes, item.mime, item.name, prepare);
            prepared = co_await std::move(preparing);
        }
    } catch (const std::exception& error) {
        // Swallowed after logging, so one bad item does not stop those behind it.
        if (!alive.gone())
            logState(u"error", u"batch_prepare_fail", Json { { "err", EventLog::ownErrText(error) } });
        co_return;
    }
    if (alive.gone() || !prepared)
        co_return;
    // Records the storing alone; a later upload failure does not take it back.
    batch->stored[index] = true;
    // The upload reads a sealed file back, so the queue does not hold its bytes.
    if (prepared->m.mediaPath())
        prepared->blob.reset();
    batch->queue.push_back(std::move(*prepared));
    batch->kick();
}

QCoro::Task<> MediaBatchSend::worker(Conversation conversation, std::shared_ptr<Batch> batch)
{
    const LifeToken::Watch alive = m_life.watch();
    while (!alive.gone()) {
        if (!batch->queue.empty()) {
            // Taken off the queue before the first suspension, so the other worker cannot pick the
            // same item.
            PreparedMedia next = std::move(batch->queue.front());
            batch->queue.pop_front();
            try {
                auto uploading = m_announce.uploadPrepared(
                    conversation, std::move(next.m), std::move(next.blob), next.ttl, [batch] { return batch->wake(); });
                co_await std::move(uploading);
            } catch (const std::exception&) {
                // The upload step logged it; the message stays sending for the outbox.
            }
            continue;
        }
        // Checked only with an empty queue, so items queued before the end of preparation are
        // still uploaded.
        if (batch->prepared)
            co_return;
        if (!batch->waiter)
            batch->waiter.emplace();
        // The local copy outlasts kick(), which resets the shared one while this worker is still
        // waiting.
        const Completion waiter = *batch->waiter;
        co_await waiter.wait();
    }
}

void MediaBatchSend::runForSingleMediaItem(const std::function<void()>& action)
{
    // Keeping the found value makes nesting work: an inner call finds true and restores true. The
    // mode covers only the synchronous part of the action, not work it leaves running.
    const bool was = std::exchange(m_singleItem, true);
    const auto restore = qScopeGuard([this, was] { m_singleItem = was; });
    action();
}

QList<Message> MediaBatchSend::albumOf(const Message& message) const
{
    if (m_singleItem || !MediaAlbum::renders(message))
        return { message };
    if (QList<Conversation>* conversations = m_hooks.conversations()) {
        // The first loaded conversation containing the message supplies the members.
        for (const Conversation& conversation : *conversations) {
            if (conversation.messages().contains(message))
                return MediaAlbum::membersOf(conversation.messages(), message);
        }
    }
    return { message };
}

} // namespace velkani
