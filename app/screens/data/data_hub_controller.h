#pragma once

// The Data tab's grouped lists: the current section's items, the direction
// filter, the grouping, the grid or list view of Media and the picked
// message ids, and the bulk actions over them. The tab configures it on
// every build; it notifies on the user's changes only.

#include "app/screens/data/hub_item.h"
#include "app/screens/data/hub_sort.h"

#include <QList>
#include <QObject>
#include <QQuickItem>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimeZone>

#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

namespace velkani {

class AppState;
struct ConfirmArgs;

enum class HubView { grid, list };
enum class HubDirection { all, sent, received };

struct HubGroup {
    QString id;
    QString label;
    // Set only when grouping by chat.
    std::optional<Contact> contact;
    QList<HubItem> items;
};

class DataHubController : public QObject {
    Q_OBJECT
public:
    explicit DataHubController(QObject* parent = nullptr);

    // A new noun (another section) empties the picks; does not notify.
    void configure(bool media, QList<HubItem> items, QString noun, std::function<void()> onChanged);
    void setAcrossAllChats(bool across) { m_acrossAllChats = across; }
    // Empties the picks without notifying (the scope changed).
    void dropPicksQuietly() { m_picked.clear(); }

    HubView view() const { return m_view; }
    HubDirection direction() const { return m_direction; }
    HubSort sort() const { return m_sort; }
    HubSort effectiveSort() const { return velkani::effectiveSort(m_sort, m_acrossAllChats); }
    bool acrossAllChats() const { return m_acrossAllChats; }
    bool media() const { return m_media; }
    const QString& noun() const { return m_noun; }
    const QList<HubItem>& items() const { return m_items; }
    const QSet<QString>& picked() const { return m_picked; }
    bool selecting() const { return !m_picked.isEmpty(); }
    bool isPicked(const QString& messageId) const { return m_picked.contains(messageId); }

    // The items the direction keeps, in item order.
    QList<HubItem> visible() const;
    // How many items a direction keeps.
    qsizetype countFor(HubDirection direction) const;
    // The visible items grouped by the effective sort, against today in `zone`.
    QList<HubGroup> groups(qint64 nowMs, const QTimeZone& zone) const;
    // Against the process clock in the system zone.
    QList<HubGroup> groups() const;
    // The items whose ids are picked, in item order.
    QList<HubItem> pickedItems() const;
    // Date, week, month, year; handle only across all chats.
    QList<HubSort> sorts() const;

    void clear();
    void toggle(const QString& messageId);
    void setPicked(const QStringList& messageIds, bool on);
    void setSort(HubSort sort);
    void setDirExact(HubDirection direction);
    // Switches grid and list in Media; elsewhere sets grid.
    void toggleView();

    // "Sent Docs", "Received Voice notes", "All Media" (translated).
    QString dirLabel(HubDirection direction) const;
    // The body of "Delete everything" for `count` items of the section.
    QString nukeMessage(qsizetype count) const;
    // Every web link of every item's text, one per line.
    static QString linksText(const QList<HubItem>& items);
    // Runs the bulk action "export", "share", "forward", "delete" or "nuke"
    // (delete everything shown), reporting over `context`; other names do
    // nothing. Deletions are from this device only and final.
    QCoro::Task<> run(QQuickItem* context, AppState* state, QString action);
    // The body of a delete question of the Data tab outside a section.
    static QString removedHereOnlyText();
    // The questions before deleting `count` picked items and before
    // deleting all `count` shown ones.
    ConfirmArgs deleteQuestion(qsizetype count) const;
    ConfirmArgs nukeQuestion(qsizetype count) const;

Q_SIGNALS:
    void changed();

private:
    void notify();
    // The picked items `allows` keeps, in item order; an information notice
    // over `context` tells how many were left out and could not be `verb`.
    QList<HubItem> allowedPicks(
        QQuickItem* context, const std::function<bool(const Message&)>& allows, const QString& verb) const;
    // Deletes the items from this device at once, each without its album.
    void deleteHere(AppState& state, const QList<HubItem>& items);

    HubView m_view = HubView::grid;
    HubDirection m_direction = HubDirection::all;
    HubSort m_sort = HubSort::date;
    bool m_acrossAllChats = true;
    QSet<QString> m_picked;
    QList<HubItem> m_items;
    QString m_noun = QStringLiteral("Media");
    bool m_media = false;
    std::function<void()> m_onChanged = [] {};
};

} // namespace velkani
