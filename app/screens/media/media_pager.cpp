/*
 * Holds the swipeable list of photos and videos behind the full-screen viewer and keeps one of
 * them current. A list arrives either ready-made or loaded from a chat, and both ways end in the
 * same reset, which clamps the start and arms the expiry timer. Rows are snapshots of messages: a
 * refresh copies over changes from the loaded ones, while deletion and expiry remove a row by
 * message id. Work that waits looks its row up again by id afterwards, because positions can shift
 * meanwhile. When nothing would be left to show, the model asks to be closed.
 */
#include "app/screens/media/media_pager.h"

#include "app/diag/event_log.h"
#include "app/kit/sheets/notice_slot.h"
#include "app/screens/conversation/actions/media_delete_flow.h"
#include "app/state/app_scope.h"
#include "app/state/app_state.h"
#include "app/state/media/media_family.h"

#include <QCoro/QCoroTask>
#include <QFileInfo>

#include <algorithm>
#include <chrono>

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

// The local sealed file of `message`, empty when it is not on this device.
QString localFileOf(const AppState* state, const Message& message)
{
    const QString path = message.mediaPath().value_or(QString());
    if (path.isEmpty())
        return {};
    // Without a state the stored path is tested as it stands.
    const QString resolved = state ? state->_resolveMedia(path) : path;
    return QFileInfo::exists(resolved) ? resolved : QString();
}

QString pageOf(const AppState* state, const Message& message)
{
    // The order decides the page: deleted wins over everything, a local file wins over streaming,
    // and streaming is for videos only. A photo that is not here is therefore always "pending".
    if (message.deleted())
        return u"deleted"_s;
    const bool video = message.mediaKind() == MediaKind::video;
    if (!localFileOf(state, message).isEmpty())
        return video ? u"video"_s : u"image"_s;
    if (video && state && state->media().canStream(message))
        return u"stream"_s;
    return u"pending"_s;
}

} // namespace

bool isPagerMedia(const Message& message)
{
    if (message.deleted() || message.viewOnce() || message.system())
        return false;
    if (message.mediaKind() != MediaKind::image && message.mediaKind() != MediaKind::video)
        return false;
    // Both the type and the name must match, ignoring case, so an ordinary WebP photo with another
    // name stays in the pager.
    const bool sticker = message.contentType().value_or(QString()).toLower() == u"image/webp"_s
        && message.mediaName().value_or(QString()).toLower() == u"sticker.webp"_s;
    return !sticker;
}

const Message* heldMessageOf(const QVariant& value)
{
    // The pointer leads into the variant itself, so it is valid only while that variant lives
    // unchanged. The exact type check makes the cast sound; any other content, or none, gives
    // null.
    return value.metaType() == QMetaType::fromType<Message>() ? static_cast<const Message*>(value.constData())
                                                              : nullptr;
}

QString pagerSizeText(qint64 bytes)
{
    constexpr qint64 mib = 1024 * 1024;
    // 1572864 bytes give "1.5 MB" and 1536 bytes round to "2 KB". One byte below the limit still
    // reads "1024 KB", and 300 bytes read "0 KB".
    if (bytes >= mib)
        return QString::number(double(bytes) / mib, 'f', 1) + u" MB"_s;
    return QString::number(qRound64(double(bytes) / 1024)) + u" KB"_s;
}

MediaPagerModel::MediaPagerModel(QObject* parent) : QAbstractListModel(parent)
{
    AppScope::maybeOf(this, &MediaPagerModel::refresh);
}

MediaPagerModel::~MediaPagerModel() = default;

int MediaPagerModel::rowCount(const QModelIndex& parent) const
{
    // The list is flat, so a valid parent, which would be one of its rows, has no children.
    return parent.isValid() ? 0 : count();
}

QVariant MediaPagerModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= count())
        return {};
    const PagerItem& item = m_items.at(index.row());
    const Message& message = item.message;
    // The state is looked up on each call and may be null; the roles below cope with that.
    const AppState* state = AppScope::instance().state();
    switch (role) {
    case MessageIdRole:
        return message.id();
    case ContactIdRole:
        return item.contactId;
    case VideoRole:
        return message.mediaKind() == MediaKind::video;
    case MediaPathRole:
        return localFileOf(state, message);
    case MediaKeyRole:
        return message.mediaKey().value_or(QString());
    case PageRole:
        return pageOf(state, message);
    case GoneRole:
        return message.mediaGone();
    case SizeTextRole:
        return message.mediaSize().value_or(0) > 0 ? pagerSizeText(*message.mediaSize()) : QString();
    case ChatKnownRole:
        return state && state->loadedConversation(item.contactId) != nullptr;
    case BusyRole:
        return m_busy.contains(message.id());
    case MessageRole:
        return QVariant::fromValue(message);
    default:
        return {};
    }
}

QHash<int, QByteArray> MediaPagerModel::roleNames() const
{
    return { { MessageIdRole, "messageId" }, { ContactIdRole, "contactId" }, { VideoRole, "video" },
        { MediaPathRole, "mediaPath" }, { MediaKeyRole, "mediaKey" }, { PageRole, "page" }, { GoneRole, "gone" },
        { SizeTextRole, "sizeText" }, { ChatKnownRole, "chatKnown" }, { BusyRole, "busy" },
        { MessageRole, "message" } };
}

bool MediaPagerModel::open(QList<PagerItem> items, int start)
{
    beginResetModel();
    m_items = std::move(items);
    // A start of 7 in a list of 3 becomes 2, and -1 becomes 0. The index is set inside the reset,
    // so views that read it afterwards find it in step with the new rows.
    m_index = m_items.isEmpty() ? 0 : std::clamp(start, 0, int(m_items.size()) - 1);
    endResetModel();
    Q_EMIT countChanged();
    Q_EMIT currentChanged();
    if (m_items.isEmpty()) {
        Q_EMIT closeRequested();
        return false;
    }
    armExpiry();
    return true;
}

void MediaPagerModel::openItems(const QVariant& items)
{
    // A variant of another type converts to a default value, so its items are whatever an unset
    // PagerItems holds.
    const PagerItems given = items.value<PagerItems>();
    m_onDelete = given.onDelete;
    open(given.items, given.start);
}

void MediaPagerModel::openChat(const QString& contactId, const QString& messageId)
{
    AppState* state = AppScope::instance().state();
    const Conversation* conversation = state ? state->loadedConversation(contactId) : nullptr;
    if (!conversation) {
        open({}, 0);
        return;
    }
    m_onDelete = [](QQuickItem* page, PagerItem item) { return deleteMediaItem(page, item.contactId, item.message); };
    const QPointer<MediaPagerModel> self = this;
    // The lambda captures nothing and takes all it needs as parameters by value. Those are copied
    // into the coroutine's frame, whereas captures would vanish with the lambda object when this
    // method returns at the first wait.
    auto loading = [](QPointer<MediaPagerModel> self, AppState* state, Conversation conversation, QString contactId,
                       QString messageId) -> QCoro::Task<> {
        auto media = state->media().loadConversationMedia(conversation);
        const QList<Message> all = co_await std::move(media);
        if (!self)
            co_return;
        QList<PagerItem> items;
        for (const Message& message : all) {
            if (isPagerMedia(message))
                items.append({ contactId, message });
        }
        // The search runs over the filtered list, so the position fits the rows handed on.
        const auto at = std::find_if(items.cbegin(), items.cend(),
            [&messageId](const PagerItem& item) { return item.message.id() == messageId; });
        if (at != items.cend()) {
            self->open(items, int(at - items.cbegin()));
            co_return;
        }
        // A message that the filter left out, such as a sticker, is shown alone if it is loaded.
        // If it is not, the empty list makes the pager ask to close.
        const Message* tapped = state->loadedMessage(contactId, messageId);
        self->open(tapped ? QList<PagerItem> { { contactId, *tapped } } : QList<PagerItem>(), 0);
    };
    loading(self, state, *conversation, contactId, messageId);
}

void MediaPagerModel::setCurrentIndex(int index)
{
    // Writing the current index back is ignored, so a view that echoes it raises no further
    // signal.
    if (m_items.isEmpty() || index < 0 || index >= count() || index == m_index)
        return;
    m_index = index;
    Q_EMIT currentChanged();
    armExpiry();
}

QString MediaPagerModel::currentId() const
{
    // A deleted item has no current id, and therefore no current message either, though its chat
    // id is still given.
    if (m_items.isEmpty() || m_items.at(m_index).message.deleted())
        return {};
    return m_items.at(m_index).message.id();
}

QString MediaPagerModel::currentContactId() const
{
    return m_items.isEmpty() ? QString() : m_items.at(m_index).contactId;
}

QVariant MediaPagerModel::currentMessage() const
{
    return currentId().isEmpty() ? QVariant() : QVariant::fromValue(m_items.at(m_index).message);
}

QString MediaPagerModel::counter() const
{
    // The index counts from 0, so index 2 of 12 shows as "3/12"; a single item shows no counter.
    return count() >= 2 ? QString::number(m_index + 1) + u'/' + QString::number(count()) : QString();
}

void MediaPagerModel::armExpiry()
{
    // Only the current item is timed. One that expires out of sight is dropped when it becomes
    // current, because its wait is then 0.
    m_expiry.reset();
    if (m_items.isEmpty())
        return;
    const Message& current = m_items.at(m_index).message;
    if (current.expiresAt() <= 0)
        return;
    // With an expiry of 5000 and a clock at 8000 the difference is -3000, which becomes 0. The id
    // is captured below rather than the row, since rows may move before the timer fires.
    const qint64 wait = std::max<qint64>(0, current.expiresAt() - Clock::instance().nowMs());
    const QString id = current.id();
    // The drop runs after the timer's call has returned: it replaces the timer.
    m_expiry = Clock::instance().schedule(std::chrono::milliseconds(wait), [this, id] {
        QMetaObject::invokeMethod(
            this, [this, id] { drop(id); }, Qt::QueuedConnection);
    });
}

int MediaPagerModel::rowOf(const QString& messageId) const
{
    const auto at = std::find_if(m_items.cbegin(), m_items.cend(),
        [&messageId](const PagerItem& item) { return item.message.id() == messageId; });
    return at == m_items.cend() ? -1 : int(at - m_items.cbegin());
}

void MediaPagerModel::drop(const QString& messageId)
{
    // An id that is already gone is ignored, so expiry and deletion may both ask for the same
    // item.
    const int position = rowOf(messageId);
    if (position < 0)
        return;
    // The last item stays in the list while closing is requested, so the current index remains
    // valid.
    if (m_items.size() == 1) {
        m_expiry.reset();
        Q_EMIT closeRequested();
        return;
    }
    beginRemoveRows({}, position, position);
    m_items.removeAt(position);
    endRemoveRows();
    // Removing row 0 while row 2 is current moves the index to 1, which is still the same item.
    // Removing the current row keeps the index, so the next item slides in; if it was the last of
    // 4, the index goes from 3 to 2.
    if (position < m_index)
        --m_index;
    m_index = std::min(m_index, int(m_items.size()) - 1);
    Q_EMIT countChanged();
    Q_EMIT currentChanged();
    armExpiry();
}

void MediaPagerModel::deleteItem(const QString& messageId, QQuickItem* page)
{
    const int position = rowOf(messageId);
    // With no delete handler set, the request does nothing.
    if (position >= 0 && m_onDelete)
        deleting(m_items.at(position), page);
}

QCoro::Task<> MediaPagerModel::deleting(PagerItem item, QPointer<QQuickItem> page)
{
    // The model may be destroyed while the user is being asked. The item is held by value and
    // dropped by id, so changes to the list during the wait do no harm.
    const QPointer<MediaPagerModel> self = this;
    auto asking = m_onDelete(page.data(), item);
    const bool gone = co_await std::move(asking);
    if (gone && self)
        drop(item.message.id());
}

void MediaPagerModel::refresh()
{
    AppState* state = AppScope::maybeOf(this, &MediaPagerModel::refresh);
    if (!state)
        return;
    bool currentMoved = false;
    for (int row = 0; row < count(); ++row) {
        PagerItem& item = m_items[row];
        const Message* live = state->loadedMessage(item.contactId, item.message.id());
        // A message that is not loaded keeps its last snapshot. Only the path, the gone flag and
        // the deleted flag are compared, so a change in another field alone does not update the
        // row.
        if (!live
            || (live->mediaPath() == item.message.mediaPath() && live->mediaGone() == item.message.mediaGone()
                && live->deleted() == item.message.deleted()))
            continue;
        item.message = *live;
        Q_EMIT dataChanged(index(row), index(row));
        currentMoved = currentMoved || row == m_index;
    }
    // Signalled once after the loop, when all rows have been brought up to date.
    if (currentMoved)
        Q_EMIT currentChanged();
}

void MediaPagerModel::fetch(int row, QQuickItem* page)
{
    if (row < 0 || row >= count())
        return;
    const QString id = m_items.at(row).message.id();
    // The known-chat test is what lets the coroutine dereference the loaded conversation without a
    // check of its own; the busy test stops a second download of the same item.
    if (!m_busy.contains(id) && data(index(row), ChatKnownRole).toBool())
        fetching(id, page);
}

void MediaPagerModel::fetchInBackground(int row)
{
    if (row < 0 || row >= count() || !data(index(row), ChatKnownRole).toBool())
        return;
    const PagerItem& item = m_items.at(row);
    if (m_fetchStarted.contains(item.message.id()))
        return;
    // The id stays in the set after the download ends, so a background fetch is started once per
    // message, whether or not it succeeds.
    m_fetchStarted.insert(item.message.id());
    AppState* state = AppScope::instance().state();
    // Not awaited: the file arrives while the video streams, and the state's
    // notification turns the page into a local one.
    auto downloading = state->media().ensureMediaLocal(*state->loadedConversation(item.contactId), item.message);
    Q_UNUSED(downloading);
}

QCoro::Task<> MediaPagerModel::fetching(QString messageId, QPointer<QQuickItem> page)
{
    const QPointer<MediaPagerModel> self = this;
    QPointer<AppState> state = AppScope::instance().state();
    const int row = rowOf(messageId);
    // The conversation and the message are copied because references into the state or the list
    // might not survive the wait.
    const Conversation conversation = *state->loadedConversation(m_items.at(row).contactId);
    const Message message = m_items.at(row).message;
    m_busy.insert(messageId);
    Q_EMIT dataChanged(index(row), index(row));
    std::optional<QString> path;
    // An exception is logged and leaves the path empty, so it ends like a download that returned
    // nothing. Without the catch the busy mark would never be cleared.
    try {
        auto ensuring = state->media().ensureMediaLocal(conversation, message);
        path = co_await std::move(ensuring);
    } catch (const std::exception& error) {
        EventLog::instance().logError(u"pager_media_fetch", error);
    }
    if (!self)
        co_return;
    m_busy.remove(messageId);
    // The item may have moved or gone while it came.
    if (const int now = rowOf(messageId); now >= 0) {
        if (path)
            m_items[now].message.setMediaPath(*path);
        Q_EMIT dataChanged(index(now), index(now));
    }
    // Also picks up a gone flag set during the attempt, which the path alone would not show.
    refresh();
    // The page may have closed during the download, in which case a failure raises no notice.
    if (!path && page)
        showVelkaniSnack(page,
            NoticeArgs {
                .text = u"Could not download it — check your connection and try again."_s, .kind = u"error"_s });
}

} // namespace velkani
