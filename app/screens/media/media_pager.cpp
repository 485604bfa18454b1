#include "app/screens/media/media_pager.h"

#include "app/state/app_scope.h"
#include "app/state/app_state.h"

#include <QPointer>

#include <algorithm>
#include <chrono>

using namespace Qt::StringLiterals;

namespace velkani {

bool isPagerMedia(const Message& message)
{
    if (message.deleted() || message.viewOnce() || message.system())
        return false;
    if (message.mediaKind() != MediaKind::image && message.mediaKind() != MediaKind::video)
        return false;
    const bool sticker = message.contentType().value_or(QString()).toLower() == u"image/webp"_s
        && message.mediaName().value_or(QString()).toLower() == u"sticker.webp"_s;
    return !sticker;
}

MediaPagerModel::MediaPagerModel(QObject* parent) : QAbstractListModel(parent)
{
}

MediaPagerModel::~MediaPagerModel() = default;

int MediaPagerModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : count();
}

QVariant MediaPagerModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= count())
        return {};
    const Message& item = m_items.at(index.row());
    switch (role) {
    case MessageIdRole:
        return item.id();
    case VideoRole:
        return item.mediaKind() == MediaKind::video;
    case MediaPathRole: {
        const AppState* state = AppScope::instance().state();
        const QString path = item.mediaPath().value_or(QString());
        return state && !path.isEmpty() ? state->_resolveMedia(path) : path;
    }
    case MediaKeyRole:
        return item.mediaKey().value_or(QString());
    default:
        return {};
    }
}

QHash<int, QByteArray> MediaPagerModel::roleNames() const
{
    return { { MessageIdRole, "messageId" }, { VideoRole, "video" }, { MediaPathRole, "mediaPath" },
        { MediaKeyRole, "mediaKey" } };
}

bool MediaPagerModel::open(const QString& contactId, QList<Message> items, int start)
{
    beginResetModel();
    m_contactId = contactId;
    m_items = std::move(items);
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

void MediaPagerModel::openChat(const QString& contactId, const QString& messageId)
{
    AppState* state = AppScope::instance().state();
    const Conversation* conversation = state ? state->loadedConversation(contactId) : nullptr;
    if (!conversation) {
        open(contactId, {}, 0);
        return;
    }
    const QPointer<MediaPagerModel> self = this;
    auto loading = [](QPointer<MediaPagerModel> self, AppState* state, Conversation conversation, QString contactId,
                       QString messageId) -> QCoro::Task<> {
        auto media = state->loadConversationMedia(conversation);
        const QList<Message> all = co_await std::move(media);
        if (!self)
            co_return;
        QList<Message> items;
        for (const Message& message : all) {
            if (isPagerMedia(message))
                items.append(message);
        }
        const auto at = std::find_if(
            items.cbegin(), items.cend(), [&messageId](const Message& item) { return item.id() == messageId; });
        if (at != items.cend()) {
            self->open(contactId, items, int(at - items.cbegin()));
            co_return;
        }
        const Message* tapped = state->loadedMessage(contactId, messageId);
        self->open(contactId, tapped ? QList<Message> { *tapped } : QList<Message>(), 0);
    };
    loading(self, state, *conversation, contactId, messageId);
}

void MediaPagerModel::setCurrentIndex(int index)
{
    if (m_items.isEmpty() || index < 0 || index >= count() || index == m_index)
        return;
    m_index = index;
    Q_EMIT currentChanged();
    armExpiry();
}

QString MediaPagerModel::currentId() const
{
    return m_items.isEmpty() ? QString() : m_items.at(m_index).id();
}

QString MediaPagerModel::counter() const
{
    return count() >= 2 ? QString::number(m_index + 1) + u'/' + QString::number(count()) : QString();
}

void MediaPagerModel::armExpiry()
{
    m_expiry.reset();
    if (m_items.isEmpty())
        return;
    const Message& current = m_items.at(m_index);
    if (current.expiresAt() <= 0)
        return;
    const qint64 wait = std::max<qint64>(0, current.expiresAt() - Clock::instance().nowMs());
    const QString id = current.id();
    // The drop runs after the timer's call has returned: it replaces the timer.
    m_expiry = Clock::instance().schedule(std::chrono::milliseconds(wait), [this, id] {
        QMetaObject::invokeMethod(
            this, [this, id] { drop(id); }, Qt::QueuedConnection);
    });
}

void MediaPagerModel::drop(const QString& messageId)
{
    const auto at = std::find_if(
        m_items.cbegin(), m_items.cend(), [&messageId](const Message& item) { return item.id() == messageId; });
    if (at == m_items.cend())
        return;
    const int position = int(at - m_items.cbegin());
    if (m_items.size() == 1) {
        m_expiry.reset();
        Q_EMIT closeRequested();
        return;
    }
    beginRemoveRows({}, position, position);
    m_items.removeAt(position);
    endRemoveRows();
    if (position < m_index)
        --m_index;
    m_index = std::min(m_index, int(m_items.size()) - 1);
    Q_EMIT countChanged();
    Q_EMIT currentChanged();
    armExpiry();
}

} // namespace velkani
