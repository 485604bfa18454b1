#pragma once

// The chat list's items, flattened so the page's ListView is virtualised:
// the requests block, the main heading, the main rows or the empty state,
// the matches in message texts, then the archived and blocked sections.
// Everything is recomputed from the application state on each of its
// notifications and on each change made here (search text, filters); only
// the message matches are kept between recomputes.

#include "chat_list_sections.h"
#include "chat_message_search.h"
#include "presence_refresh.h"

#include <QAbstractListModel>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace velkani {

class ChatListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    // The raw text of the search field; the name match follows every change,
    // the message search runs 250 ms after the last one.
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY searchTextChanged)
    // 0 All, 1 Unread, 2 Groups, 3 Starred.
    Q_PROPERTY(int quickFilter READ quickFilter NOTIFY filtersChanged)
    Q_PROPERTY(bool focusMode READ focusMode NOTIFY filtersChanged)
    // Empty for none, a circle id, or allCirclesSentinel.
    Q_PROPERTY(QString circleFilter READ circleFilter NOTIFY filtersChanged)
    // Quick filter set, circle filter set or Focus mode on.
    Q_PROPERTY(bool filterActive READ filterActive NOTIFY filtersChanged)
    // The four quick filters' counts over the name-matched chats, and their
    // View menu labels and kit icon names.
    Q_PROPERTY(QVariantList quickCounts READ quickCounts NOTIFY pageChanged)
    Q_PROPERTY(QStringList quickLabels READ quickLabels CONSTANT)
    Q_PROPERTY(QStringList quickIcons READ quickIcons CONSTANT)
    // [{id, name, count}] per circle (by lower-cased name), over the name matches.
    Q_PROPERTY(QVariantList circleCapsules READ circleCapsules NOTIFY pageChanged)
    // The selected capsule's circle id; empty for none or the sentinel.
    Q_PROPERTY(QString selectedCircle READ selectedCircle NOTIFY filtersChanged)
    // Name-matched chats that belong to any circle.
    Q_PROPERTY(int circleTotal READ circleTotal NOTIFY pageChanged)
    // Focus collections.
    Q_PROPERTY(int focusCount READ focusCount NOTIFY pageChanged)
    // The main heading: icon name, title, rows and their summed unread counts.
    Q_PROPERTY(QString mainIcon READ mainIcon NOTIFY pageChanged)
    Q_PROPERTY(QString mainTitle READ mainTitle NOTIFY pageChanged)
    Q_PROPERTY(int mainCount READ mainCount NOTIFY pageChanged)
    Q_PROPERTY(int mainUnread READ mainUnread NOTIFY pageChanged)
public:
    enum Role {
        KindRole = Qt::UserRole + 1, // "main-heading", "row", "empty", "matches-caption",
                                     // "hit", "archived-heading", "blocked-heading", "requests"
        ContactIdRole,
        AccentRole,
        ArchivedRole,
        BlockedRole,
        ShowCircleRole,
        HitTextRole, // the hit message's text, line breaks as spaces
        HitCountRole,
        IdsRole, // "requests": the request contact ids in order
        SearchingEmptyRole, // "empty": its searching form
        SectionCountRole, // headings: the section's size
    };
    Q_ENUM(Role)

    // The View menu's values besides the quick filters 0-3.
    static constexpr int kViewFocus = 98;
    static constexpr int kViewCircles = 100;
    static constexpr int kPresenceRefreshMs = 20'000;

    explicit ChatListModel(QObject* parent = nullptr);
    ~ChatListModel() override;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    QString searchText() const { return m_searchText; }
    void setSearchText(const QString& text);
    int quickFilter() const { return m_quickFilter; }
    bool focusMode() const { return m_focusMode; }
    QString circleFilter() const { return m_circleFilter; }
    static QString allCirclesSentinel();
    bool filterActive() const;
    QVariantList quickCounts() const;
    QStringList quickLabels() const;
    QStringList quickIcons() const;
    QVariantList circleCapsules() const;
    QString selectedCircle() const;
    int circleTotal() const;
    int focusCount() const;
    QString mainIcon() const;
    QString mainTitle() const;
    int mainCount() const;
    int mainUnread() const;

    // A View menu choice: 98 Focus, 100 Circles, 0-3 a quick filter.
    Q_INVOKABLE void setView(int value);
    // The capsule row: a circle, or "All" (the sentinel).
    Q_INVOKABLE void selectCircle(const QString& circleId);
    Q_INVOKABLE void selectAllCircles();

    // Recomputes the items from the state (each state notification).
    void rebuild();

Q_SIGNALS:
    void searchTextChanged();
    void filtersChanged();
    void pageChanged();

private:
    void setFilters(int quick, bool focusMode, const QString& circle);
    void applyPage(ChatListPage page);

    QString m_searchText;
    int m_quickFilter = 0;
    bool m_focusMode = false;
    QString m_circleFilter;
    std::unique_ptr<ChatMessageSearch> m_search;
    ChatListPage m_page;
    std::unique_ptr<PresenceRefresh> m_presence;
};

} // namespace velkani
