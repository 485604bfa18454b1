#pragma once

// The media pager's item list: the photos and videos it pages through (each
// with the chat that holds it, so one list may span many chats), the current
// page, and the honesty of that list while it is open. The current item's
// expiry drops it at its moment and a delete drops it at once; the pager
// asks to close when its last item goes. An item whose file is not on this
// device yet is fetched from its page.

#include "app/models/message.h"
#include "app/util/clock.h"

#include <QAbstractListModel>
#include <QList>
#include <QPointer>
#include <QQuickItem>
#include <QSet>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>

namespace velkani {

// Whether `message` belongs in the pager: a photo or video that is neither
// deleted, view-once nor a system message, and no sticker (content type
// "image/webp" with the name "sticker.webp").
bool isPagerMedia(const Message& message);

// One page: a media message and the contact id of the chat that holds it.
struct PagerItem {
    QString contactId;
    Message message;
};

// The opener's delete of an item the header wants deleted: asks over `page`
// and deletes; true when the item went.
using PagerDelete = std::function<QCoro::Task<bool>(QQuickItem* page, PagerItem item)>;

// A list handed to the pager page as one property value. Without `onDelete`
// the header offers no delete.
struct PagerItems {
    QList<PagerItem> items;
    int start = 0;
    PagerDelete onDelete;
};

// The message a pager role or property holds (a Message in a QVariant);
// null for any other value.
const Message* heldMessageOf(const QVariant& value);

// The size line of a pending page: MiB with one decimal from 1 MiB up, else
// whole KiB ("1024 KB" just under 1 MiB).
QString pagerSizeText(qint64 bytes);

class MediaPagerModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int currentIndex READ currentIndex WRITE setCurrentIndex NOTIFY currentChanged)
    // Empty while the current item is deleted: the header then shows no actions.
    Q_PROPERTY(QString currentId READ currentId NOTIFY currentChanged)
    Q_PROPERTY(QString currentContactId READ currentContactId NOTIFY currentChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    // The pager's copy of the current message, for the header of an item
    // that is not among the loaded messages; invalid while there is none.
    Q_PROPERTY(QVariant currentMessage READ currentMessage NOTIFY currentChanged)
    // "3/12" while two or more items are held; empty otherwise.
    Q_PROPERTY(QString counter READ counter NOTIFY currentChanged)
    // The opener gave a delete: the header offers it.
    Q_PROPERTY(bool canDelete READ canDelete NOTIFY countChanged)

public:
    enum Role {
        MessageIdRole = Qt::UserRole + 1,
        ContactIdRole,
        VideoRole,
        MediaPathRole,
        MediaKeyRole,
        // "deleted", "video", "image", "stream" (a video played from the
        // relay while it is not here) or "pending".
        PageRole,
        GoneRole,
        SizeTextRole,
        // The item's chat is on this device: a pending page may fetch.
        ChatKnownRole,
        BusyRole,
        // The pager's copy of the item's message (a Message in a QVariant).
        MessageRole,
    };

    explicit MediaPagerModel(QObject* parent = nullptr);
    ~MediaPagerModel() override;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Takes the items (its own copy) and the start, clamped into the list;
    // false (and nothing held) when there are none.
    bool open(QList<PagerItem> items, int start);
    // The same over a PagerItems value handed through the page's properties.
    Q_INVOKABLE void openItems(const QVariant& items);
    // Opens over all pager media of the chat, at `messageId`, or on that
    // message alone when it is not among them; a delete runs the chat's
    // delete flow for one media item.
    Q_INVOKABLE void openChat(const QString& contactId, const QString& messageId);

    int currentIndex() const { return m_index; }
    void setCurrentIndex(int index);
    QString currentId() const;
    QString currentContactId() const;
    QVariant currentMessage() const;
    int count() const { return int(m_items.size()); }
    QString counter() const;
    bool canDelete() const { return bool(m_onDelete); }
    const QList<PagerItem>& items() const { return m_items; }

    // Drops the item with that message id (its expiry).
    Q_INVOKABLE void drop(const QString& messageId);
    // The header's delete: runs the opener's delete over `page` and drops
    // the item once it went.
    Q_INVOKABLE void deleteItem(const QString& messageId, QQuickItem* page);
    // The pending page's download of the item at `row`, once at a time and
    // only when its chat is known; a failure is told over `page`.
    Q_INVOKABLE void fetch(int row, QQuickItem* page);
    // A streamed video's page: fetches its file in the background, once per
    // item for the life of the pager.
    Q_INVOKABLE void fetchInBackground(int row);

Q_SIGNALS:
    void currentChanged();
    void countChanged();
    // The last item went (or there was none to open): the page closes.
    void closeRequested();

private:
    void armExpiry();
    // Takes what the state now knows of each item (a finished download, a
    // lost file, a delete for everyone).
    void refresh();
    int rowOf(const QString& messageId) const;
    QCoro::Task<> fetching(QString messageId, QPointer<QQuickItem> page);
    QCoro::Task<> deleting(PagerItem item, QPointer<QQuickItem> page);

    QList<PagerItem> m_items;
    PagerDelete m_onDelete;
    int m_index = 0;
    std::unique_ptr<ScheduledCall> m_expiry;
    QSet<QString> m_busy;
    QSet<QString> m_fetchStarted;
};

} // namespace velkani

Q_DECLARE_METATYPE(velkani::PagerItems)
