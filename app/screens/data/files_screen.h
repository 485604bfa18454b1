#pragma once

// The Data tab's state: the five sections (Media, Docs, Voice, Links, Pings)
// over every chat or the one of the Data scope, the search, the stored
// media and link indexes (asked for once), the hub's grouped list and its
// menus, the actions of rows and cards, and the Pings section with its
// filter, order, picked chats and the jump to one Ping from a notification.
// Rebuilt on every change of the application state, of the hub and of the
// card preferences.

#include "app/models/conversation.h"
#include "app/screens/data/data_collect.h"
#include "app/screens/data/data_hub_controller.h"
#include "app/screens/data/data_rows_model.h"
#include "app/screens/data/pings_shown.h"
#include "app/util/clock.h"

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QQuickItem>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace velkani {

class AppState;
struct PagerItem;

class FilesScreenState : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    // The page, for notices and dialogs.
    Q_PROPERTY(QQuickItem* page READ page WRITE setPage NOTIFY changed)
    Q_PROPERTY(int section READ section WRITE setSection NOTIFY changed)
    Q_PROPERTY(QString search READ search WRITE setSearch NOTIFY changed)
    // [{label, icon, count}] in section order.
    Q_PROPERTY(QVariantList chips READ chips NOTIFY changed)
    Q_PROPERTY(QString sectionName READ sectionName NOTIFY changed)
    Q_PROPERTY(bool selecting READ selecting NOTIFY changed)
    // "3 selected".
    Q_PROPERTY(QString selectedTitle READ selectedTitle NOTIFY changed)
    Q_PROPERTY(bool scoped READ scoped NOTIFY changed)
    Q_PROPERTY(QString scopeId READ scopeId NOTIFY changed)
    Q_PROPERTY(QString scopeName READ scopeName NOTIFY changed)
    Q_PROPERTY(QString scopeNickname READ scopeNickname NOTIFY changed)
    Q_PROPERTY(QString scopeAvatarPath READ scopeAvatarPath NOTIFY changed)
    // The empty state's text of a section without items, else empty.
    Q_PROPERTY(QString emptyText READ emptyText NOTIFY changed)
    Q_PROPERTY(velkani::DataRowsModel* rows READ rows CONSTANT)
    Q_PROPERTY(bool grid READ grid NOTIFY changed)
    Q_PROPERTY(QString viewTooltip READ viewTooltip NOTIFY changed)
    // [{name, label, count, current}]: sent, received, all.
    Q_PROPERTY(QVariantList directions READ directions NOTIFY changed)
    Q_PROPERTY(bool directionHighlighted READ directionHighlighted NOTIFY changed)
    // [{name, label, current}].
    Q_PROPERTY(QVariantList sorts READ sorts NOTIFY changed)
    Q_PROPERTY(bool sortHighlighted READ sortHighlighted NOTIFY changed)
    Q_PROPERTY(bool anyVisible READ anyVisible NOTIFY changed)
    // {rename, forward, share, delete}: what the card preferences show.
    Q_PROPERTY(QVariantMap voiceActions READ voiceActions NOTIFY changed)
    // The card colours, transparent for none.
    Q_PROPERTY(QColor voiceColour READ voiceColour NOTIFY changed)
    Q_PROPERTY(QColor linksColour READ linksColour NOTIFY changed)
    Q_PROPERTY(QColor pingsColour READ pingsColour NOTIFY changed)
    // The Pings section: [{name, label, icon, count, current}] of the filter
    // menu and of the order menu; the picked-chats line (empty: not shown);
    // [{key, label, avatar, initials, avatarPath, group, focus, pings:
    // [{id, key, title, action, when, pill, status, chat, focus,
    // highlighted}]}]; the avatar fields only for a chat that still exists.
    Q_PROPERTY(QVariantList pingFilters READ pingFilters NOTIFY changed)
    Q_PROPERTY(QVariantList pingOrders READ pingOrders NOTIFY changed)
    Q_PROPERTY(bool pingFilterHighlighted READ pingFilterHighlighted NOTIFY changed)
    Q_PROPERTY(bool pingSortHighlighted READ pingSortHighlighted NOTIFY changed)
    Q_PROPERTY(QString pingHandlesLine READ pingHandlesLine NOTIFY changed)
    // The picked chats' contact ids.
    Q_PROPERTY(QStringList pingPicked READ pingPicked NOTIFY changed)
    Q_PROPERTY(QVariantList pingGroups READ pingGroups NOTIFY changed)
    Q_PROPERTY(QString pingsEmptyText READ pingsEmptyText NOTIFY changed)
    Q_PROPERTY(QString pingFilter READ pingFilterText NOTIFY changed)
    Q_PROPERTY(QString highlightedPing READ highlightedPing NOTIFY changed)
    // The key the highlighted Ping's card carries.
    Q_PROPERTY(QString highlightKey READ highlightKey CONSTANT)
public:
    enum Section { media = 0, docs = 1, voice = 2, links = 3, pings = 4 };
    static constexpr std::chrono::milliseconds kHighlightFor { 4'000 };

    explicit FilesScreenState(QObject* parent = nullptr);
    ~FilesScreenState() override;

    void classBegin() override { }
    void componentComplete() override;

    QQuickItem* page() const { return m_page; }
    void setPage(QQuickItem* page) { m_page = page; }
    int section() const { return m_section; }
    void setSection(int section);
    const QString& search() const { return m_search; }
    void setSearch(const QString& search);
    QVariantList chips() const;
    QString sectionName() const;
    bool selecting() const { return m_hub.selecting(); }
    QString selectedTitle() const;
    bool scoped() const { return m_scope.has_value(); }
    QString scopeId() const { return m_scope.value_or(QString()); }
    const QString& scopeName() const { return m_scopeName; }
    const QString& scopeNickname() const { return m_scopeNickname; }
    const QString& scopeAvatarPath() const { return m_scopeAvatar; }
    QString emptyText() const;
    DataRowsModel* rows() { return &m_rows; }
    bool grid() const;
    QString viewTooltip() const;
    QVariantList directions() const;
    bool directionHighlighted() const { return m_hub.direction() != HubDirection::all; }
    QVariantList sorts() const;
    bool sortHighlighted() const { return m_hub.effectiveSort() != HubSort::date; }
    bool anyVisible() const { return m_hub.countFor(m_hub.direction()) > 0; }
    QVariantMap voiceActions() const;
    QColor voiceColour() const;
    QColor linksColour() const;
    QColor pingsColour() const;
    QVariantList pingFilters() const;
    QVariantList pingOrders() const;
    bool pingFilterHighlighted() const;
    bool pingSortHighlighted() const;
    const QString& pingHandlesLine() const { return m_pingHandlesLine; }
    QStringList pingPicked() const { return m_pingPicked.values(); }
    const QVariantList& pingGroups() const { return m_pingGroups; }
    QString pingsEmptyText() const;
    QString pingFilterText() const { return pingFilterName(m_pingFilter); }
    const QString& highlightedPing() const { return m_highlightedPing; }
    QString highlightKey() const { return QStringLiteral("ping-highlight"); }

    DataHubController& hub() { return m_hub; }
    const DataLists& lists() const { return m_lists; }
    bool mediaIndexLoaded() const { return m_mediaIndex.has_value(); }

    // An item's tap: picks or unpicks while selecting, else opens it.
    Q_INVOKABLE void tap(const QString& messageId);
    // A long press picks it while nothing is picked.
    Q_INVOKABLE void longPress(const QString& messageId);
    // The heading's check box: picks the group, or unpicks it when all was picked.
    Q_INVOKABLE void pickGroup(int group);
    Q_INVOKABLE void clearPicks() { m_hub.clear(); }
    Q_INVOKABLE void setDirection(const QString& name);
    Q_INVOKABLE void setSort(const QString& name);
    Q_INVOKABLE void toggleView() { m_hub.toggleView(); }
    // "export", "share", "forward", "delete", "nuke".
    Q_INVOKABLE void run(const QString& action);
    // The globe button: asks, then shows all data again.
    Q_INVOKABLE void resetScope();
    Q_INVOKABLE void openLink(const QString& url);
    Q_INVOKABLE void buildPreview(const QString& messageId);
    // "rename", "forward", "share", "delete" on a voice card.
    Q_INVOKABLE void voiceAction(const QString& messageId, const QString& action);
    Q_INVOKABLE void setPingFilter(const QString& name);
    // A grouping name, or "soonest" / "latest".
    Q_INVOKABLE void setPingOrder(const QString& name);
    // The chats picker's answer: these chats' Pings only (none: every chat's).
    Q_INVOKABLE void setPingHandles(const QStringList& chatIds);
    Q_INVOKABLE void clearPingHandles();
    // A card's tap: the Ping's detail sheet over the page.
    Q_INVOKABLE void showPingDetail(const QString& pingId);
    // The message or chat the Ping was set on.
    Q_INVOKABLE void openPing(const QString& pingId);
    // The player row of a voice card, owned by `owner` (the card): it plays
    // a temporary plain copy, released when the row goes, and measures the
    // length from the decrypted header.
    Q_INVOKABLE QObject* voiceRow(QQuickItem* owner, const QString& messageId);

Q_SIGNALS:
    void changed();
    // After the frame that built the highlighted Ping's card.
    void scrollToPing(const QString& key);

private:
    AppState* state();
    void rebuild();
    void requestIndexes(AppState& state);
    QCoro::Task<> loadMediaIndex(QPointer<AppState> state);
    QCoro::Task<> loadLinkIndex(QPointer<AppState> state);
    void readScope(AppState& state);
    void takePingJump(AppState& state);
    void buildPings(AppState& state);
    QVariantMap pingCard(AppState& state, const Ping& ping, qint64 now, const QTimeZone& zone) const;
    const QList<HubItem>& sectionList() const;
    const HubItem* itemOf(const QString& messageId) const;
    std::optional<Conversation> chatOf(const HubItem& item);
    void open(const HubItem& item);
    void openPager(const HubItem& tapped);
    // The pager's delete: asks, deletes on this device and takes the item
    // out of the stored index while the tab is there; true when it went.
    static QCoro::Task<bool> deleteFromViewer(
        QPointer<FilesScreenState> self, QPointer<QQuickItem> page, PagerItem item);
    QCoro::Task<> confirmResetScope();
    QCoro::Task<> runBuildPreview(HubItem item);
    QCoro::Task<> renameVoice(HubItem item);
    QCoro::Task<> deleteVoice(HubItem item);
    QCoro::Task<> shareVoice(HubItem item);
    QColor colourOf(int kind) const;

    QPointer<QQuickItem> m_page;
    bool m_complete = false;
    bool m_building = false;
    int m_section = media;
    QString m_search;
    std::optional<QString> m_scope;
    std::optional<QString> m_lastScope;
    QString m_scopeName;
    QString m_scopeNickname;
    QString m_scopeAvatar;
    bool m_indexesRequested = false;
    std::optional<QList<HubItem>> m_mediaIndex;
    std::optional<QList<HubItem>> m_linkIndex;
    DataLists m_lists;
    QHash<QString, QString> m_names;
    qsizetype m_pingCount = 0;
    DataHubController m_hub;
    DataRowsModel m_rows;

    PingFilter m_pingFilter = PingFilter::upcoming;
    PingSort m_pingSort = PingSort::soonest;
    HubSort m_pingGrouping = HubSort::date;
    QSet<QString> m_pingPicked;
    QString m_pingHandlesLine;
    QVariantList m_pingGroups;
    bool m_anyPings = false;
    QString m_highlightedPing;
    std::unique_ptr<ScheduledCall> m_highlightEnd;
};

} // namespace velkani
