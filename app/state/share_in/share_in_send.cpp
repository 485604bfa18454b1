/*
 * Sends the queued shares to the chosen chats and settles what became of each item. sendTo takes
 * the plans once, runs them for one chat after another through sendPlans and adds up the results.
 * Album and single sends both end in countSend, which judges a send by whether it threw or left a
 * notice on the state, so the notice slot is emptied before each send. The inbox is told only
 * after the last chat, because acknowledging an item earlier could cost the later chats the host's
 * copy.
 */
#include "app/state/share_in/share_in_send.h"

#include "app/crypto/primitives/random.h"
#include "app/data/velkani_storage.h"
#include "app/diag/event_log.h"
#include "app/l10n/lang.h"
#include "app/state/app_state.h"
#include "app/state/contacts/contacts_family.h"
#include "app/state/media_send/media_limits.h"
#include "app/state/media_send/media_send_family.h"
#include "app/state/send/send_family.h"
#include "app/state/share_in/share_in_inbox.h"
#include "app/state/weak_state.h"

#include <QFile>
#include <QFileInfo>

#include <exception>
#include <stdexcept>

using namespace Qt::StringLiterals;

namespace velkani {
namespace {

class SharedCopyUnreadable : public std::runtime_error {
public:
    SharedCopyUnreadable() : std::runtime_error("shared copy unreadable") { }
};

class SharedItemWithoutFile : public std::runtime_error {
public:
    SharedItemWithoutFile() : std::runtime_error("shared item without file") { }
};

bool isVideo(const SharedItem& item)
{
    return item.mime.startsWith(u"video/");
}

bool isPhoto(const SharedItem& item)
{
    return item.mime.startsWith(u"image/");
}

qint64 sizeOf(const SharedItem& item)
{
    // A size below 1 counts as unknown and is read from the file: an item of size 0 with a
    // 300-byte file gives 300. The path must be set in that case; readyFile checks it before
    // calling.
    return item.size >= 1 ? item.size : QFileInfo(*item.path).size();
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw SharedCopyUnreadable();
    return file.readAll();
}

// Takes the path by value, so that the coroutine's frame owns it whatever becomes of the caller's
// string.
QCoro::Task<QByteArray> loadBytes(QString path)
{
    co_return readAll(path);
}

// The video senders delete the file they are given once it is sealed; the
// host's copy must stay for the other chats and until it is acknowledged,
// so they get a private copy of their own.
QString privateCopy(const QString& path)
{
    const std::optional<QString> tmp = VelkaniStorage::instance().dirFor(u"tmp");
    if (!tmp)
        throw SharedCopyUnreadable();
    // Nine random bytes make 12 characters without padding, and the URL alphabet has no slash that
    // would split the file name.
    const QString tag
        = QString::fromLatin1(randomBytes(9).toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    const QString copy = *tmp + u"/share-"_s + tag + u".mp4"_s;
    // QFile::copy does not overwrite, so a name already taken ends here as well.
    if (!QFile::copy(path, copy))
        throw SharedCopyUnreadable();
    return copy;
}

void keepNotice(ShareInPlanResult& result, const std::optional<QString>& notice)
{
    if (notice && !result.notice)
        result.notice = notice;
}

void countFailed(ShareInPlanResult& result, const QStringList& ids)
{
    result.failed += int(ids.size());
    result.refused += ids;
}

void countSent(ShareInPlanResult& result, const QStringList& ids)
{
    result.sent += int(ids.size());
    result.done += ids;
}

// The send notice the last send left, taken. A notice that was pending
// before that send belongs to an earlier one: it goes back for the screens
// and does not count against the shared items.
std::optional<QString> noticeSince(AppState& state, const std::optional<QString>& earlier)
{
    std::optional<QString> fresh = state.takeSendNotice();
    if (earlier)
        state.setSendNotice(*earlier);
    return fresh;
}

// Counts `ids` by the send that just ended: failed when it threw or left a
// notice (kept for the screens), sent otherwise.
void countSend(AppState& state, const std::optional<QString>& earlier, const std::optional<QString>& failure,
    ShareInPlanResult& result, const QStringList& ids)
{
    // Done before the failure is looked at, so that the earlier notice returns to the state even
    // when the send threw.
    const std::optional<QString> notice = noticeSince(state, earlier);
    if (failure)
        state._log(u"error"_s, u"share_in_send_fail"_s, Json { { "err", *failure } });
    keepNotice(result, notice);
    // An album is counted as a whole: three ids and one notice add 3 to failed and nothing to
    // sent.
    if (failure || notice)
        countFailed(result, ids);
    else
        countSent(result, ids);
}

} // namespace

ShareInSend::ShareInSend(AppState& state, ShareInInbox& inbox, std::function<void()> notify)
    : m_state(&state), m_inbox(inbox), m_notify(std::move(notify))
{
}

QCoro::Task<ShareInOutcome> ShareInSend::sendTo(QList<Conversation> conversations)
{
    AppState& s = *m_state;
    // A snapshot: an item that a poll queues during the sending is not in these plans and stays
    // queued afterwards.
    const QList<ShareInBatchPlan> plans = m_inbox.queue().plan();
    if (plans.isEmpty() || conversations.isEmpty())
        co_return ShareInOutcome {};
    const int queued = int(m_inbox.queue().items().size());
    ShareInOutcome outcome;
    QStringList done;
    QStringList refused;
    try {
        for (const Conversation& chat : std::as_const(conversations)) {
            if (alive(m_state).isBlocked(chat.contact().accountId())) {
                if (!outcome.notice)
                    outcome.notice = tx(u"You blocked %1."_s).arg(s.contacts().contactDisplay(chat));
                // A blocked chat fails each queued item once, so three items add 3. Their ids are
                // not put among the refused, so with only blocked chats chosen the items stay in
                // the queue.
                outcome.failed += queued;
                continue;
            }
            auto sending = sendPlans(chat, plans);
            const ShareInPlanResult result = co_await std::move(sending);
            outcome.sent += result.sent;
            outcome.failed += result.failed;
            if (!outcome.notice)
                outcome.notice = result.notice;
            done += result.done;
            refused += result.refused;
        }
        alive(m_state);
    } catch (const StateGone&) {
        co_return outcome;
    }
    // Each chat reports the ids again, but the counters keep every send: one item sent to two
    // chats gives sent 2 and a single id in done.
    done.removeDuplicates();
    refused.removeDuplicates();
    // Sent to one chat is sent, even when another chat refused it.
    refused.removeIf([&done](const QString& id) { return done.contains(id); });
    m_inbox.finish(done, refused);
    s._log(u"share_in"_s, u"sent"_s,
        Json { { "n", outcome.sent }, { "failed", outcome.failed }, { "targets", conversations.size() } });
    m_notify();
    co_return outcome;
}

QCoro::Task<ShareInPlanResult> ShareInSend::sendPlans(Conversation conversation, QList<ShareInBatchPlan> plans)
{
    ShareInPlanResult result;
    for (const ShareInBatchPlan& plan : std::as_const(plans)) {
        // The result lives in this coroutine's frame and is filled by reference, which holds
        // because each send is awaited before the next one starts and before the result is
        // returned.
        if (!plan.album.isEmpty()) {
            auto sending = sendAlbum(conversation, plan, result);
            co_await std::move(sending);
        }
        for (const SharedItem& item : plan.singles) {
            auto sending = sendSingle(conversation, item, plan.caption, result);
            co_await std::move(sending);
        }
    }
    co_return result;
}

bool ShareInSend::readyFile(const SharedItem& item, ShareInPlanResult& result) const
{
    if (!item.path || !QFileInfo::exists(*item.path)) {
        keepNotice(result, tx(u"The shared copy is gone \u2014 share it again."_s));
        return false;
    }
    const qint64 size = sizeOf(item);
    const qint64 limit = m_state->relayMediaLimit();
    // A size equal to the limit still passes.
    if (size <= limit)
        return true;
    keepNotice(result, media_limits::tooBigNotice(u"\""_s + item.name + u"\""_s, size, limit));
    return false;
}

QCoro::Task<> ShareInSend::sendAlbum(Conversation conversation, ShareInBatchPlan plan, ShareInPlanResult& result)
{
    QList<MediaBatchItem> items;
    QStringList ids;
    QStringList copies;
    for (const SharedItem& shared : std::as_const(plan.album)) {
        if (!readyFile(shared, result)) {
            countFailed(result, { shared.id });
            continue;
        }
        MediaBatchItem item;
        item.size = sizeOf(shared);
        item.mime = shared.mime;
        if (isVideo(shared)) {
            try {
                copies.append(privateCopy(*shared.path));
            } catch (const SharedCopyUnreadable& error) {
                m_state->_log(u"error"_s, u"share_in_send_fail"_s, Json { { "err", EventLog::ownErrText(error) } });
                countFailed(result, { shared.id });
                continue;
            }
            item.isVideo = true;
            item.path = copies.last();
            item.name = u"video.mp4"_s;
        } else {
            // The file is read only when the loader runs. The lambda owns its copy of the path,
            // because it moves on with the batch item and outlasts this loop.
            item.load = [path = *shared.path] { return loadBytes(path); };
            item.name = shared.name;
        }
        items.append(std::move(item));
        // Only items that made it into the batch get here; those dropped above are already
        // counted, so none is counted twice.
        ids.append(shared.id);
    }
    if (items.isEmpty())
        co_return;
    // A copy in the coroutine's frame, still readable after the wait even if the state, which owns
    // this object, has gone meanwhile.
    const QPointer<AppState> state = m_state;
    const std::optional<QString> earlier = m_state->takeSendNotice();
    std::optional<QString> failure;
    try {
        auto sending = m_state->mediaSend().sendMediaBatch(conversation, std::move(items), plan.caption);
        co_await std::move(sending);
    } catch (const std::exception& error) {
        // Kept as text instead of being passed on, so that the copies are removed and the items
        // counted in one place for both outcomes.
        failure = EventLog::ownErrText(error);
    }
    // The sender may have deleted a copy already; remove then just returns false, which does not
    // matter here.
    for (const QString& copy : std::as_const(copies))
        QFile::remove(copy);
    countSend(alive(state), earlier, failure, result, ids);
}

QCoro::Task<> ShareInSend::sendSingle(
    Conversation conversation, SharedItem item, QString planCaption, ShareInPlanResult& result)
{
    const QPointer<AppState> state = m_state;
    // A path makes the item a file even if it also carries text. An item with neither counts as a
    // file too, so that it fails below with SharedItemWithoutFile instead of having its missing
    // text read.
    const bool fileItem = item.path || !item.text;
    if (fileItem && item.path && !readyFile(item, result)) {
        countFailed(result, { item.id });
        co_return;
    }
    if (!fileItem) {
        const QString text = item.text->trimmed();
        if (text.isEmpty()) {
            // Blank text is refused without raising failed: the inbox drops it, and the outcome
            // neither counts it nor gives a notice for it.
            result.refused.append(item.id);
            co_return;
        }
    }
    const std::optional<QString> earlier = m_state->takeSendNotice();
    std::optional<QString> failure;
    try {
        if (!fileItem) {
            auto sending = m_state->send().sendMessageWithCard(conversation, item.text->trimmed());
            co_await std::move(sending);
        } else {
            // Thrown inside the try, so that it is logged and counted like any failed send.
            if (!item.path)
                throw SharedItemWithoutFile();
            // The batch caption belongs to photos and videos; another file carries its own caption
            // or an empty one.
            const QString caption = isVideo(item) || isPhoto(item) ? planCaption : item.caption.value_or(QString());
            auto sending = sendFileItem(conversation, item, caption);
            co_await std::move(sending);
        }
    } catch (const std::exception& error) {
        failure = EventLog::ownErrText(error);
    }
    countSend(alive(state), earlier, failure, result, { item.id });
}

QCoro::Task<> ShareInSend::sendFileItem(Conversation conversation, SharedItem item, QString caption)
{
    AppState& s = *m_state;
    // Needs an item with a path; sendSingle throws before calling when there is none.
    const QString path = *item.path;
    if (isVideo(item)) {
        const QString copy = privateCopy(path);
        std::exception_ptr failed;
        try {
            auto sending
                = s.mediaSend().sendVideo(conversation, copy, item.mime, MediaSendOptions { .caption = caption });
            co_await std::move(sending);
        } catch (...) {
            // Parked so that the private copy is removed on both ways out, then thrown again below
            // for sendSingle to count.
            failed = std::current_exception();
        }
        QFile::remove(copy);
        if (failed)
            std::rethrow_exception(failed);
        co_return;
    }
    // Photos and other files are loaded whole before the send. An unreadable one throws here,
    // before anything reaches the senders.
    QByteArray bytes = readAll(path);
    if (isPhoto(item)) {
        auto sending
            = s.mediaSend().sendImage(conversation, std::move(bytes), item.mime, item.name, { .caption = caption });
        co_await std::move(sending);
    } else {
        auto sending
            = s.mediaSend().sendFile(conversation, std::move(bytes), item.mime, item.name, { .caption = caption });
        co_await std::move(sending);
    }
}

} // namespace velkani
