#pragma once

// The media pager's item list: the photos and videos it pages through, the
// current page, and the honesty of that list while it is open. The current
// item's expiry drops it at its moment and a delete drops it at once; the
// pager asks to close when its last item goes.

#include "app/models/message.h"
#include "app/util/clock.h"

#include <QAbstractListModel>
#include <QList>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace velkani {

// Whether `message` belongs in the pager: a photo or video that is neither
// deleted, view-once nor a system message, and no sticker (content type
// "image/webp" with the name "sticker.webp").
bool isPagerMedia(const Message& message);

class MediaPagerModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int currentIndex READ currentIndex WRITE setCurrentIndex NOTIFY currentChanged)
    Q_PROPERTY(QString currentId READ currentId NOTIFY currentChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    // "3/12" while two or more items are held; empty otherwise.
    Q_PROPERTY(QString counter READ counter NOTIFY currentChanged)
    Q_PROPERTY(QString contactId READ contactId NOTIFY countChanged)

public:
    enum Role {
        MessageIdRole = Qt::UserRole + 1,
        VideoRole,
        MediaPathRole,
        MediaKeyRole,
    };

    explicit MediaPagerModel(QObject* parent = nullptr);
    ~MediaPagerModel() override;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Takes the items (its own copy) and the start, clamped into the list;
    // false (and nothing held) when there are none.
    bool open(const QString& contactId, QList<Message> items, int start);
    // Opens over all pager media of the chat, at `messageId`, or on that
    // message alone when it is not among them.
    Q_INVOKABLE void openChat(const QString& contactId, const QString& messageId);

    int currentIndex() const { return m_index; }
    void setCurrentIndex(int index);
    QString currentId() const;
    int count() const { return int(m_items.size()); }
    QString counter() const;
    const QString& contactId() const { return m_contactId; }
    const QList<Message>& items() const { return m_items; }

    // Drops the item with that message id (a delete from the header).
    Q_INVOKABLE void drop(const QString& messageId);

Q_SIGNALS:
    void currentChanged();
    void countChanged();
    // The last item went (or there was none to open): the page closes.
    void closeRequested();

private:
    void armExpiry();

    QString m_contactId;
    QList<Message> m_items;
    int m_index = 0;
    std::unique_ptr<ScheduledCall> m_expiry;
};

} // namespace velkani
