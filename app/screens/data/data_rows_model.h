#pragma once

// The Data tab's grouped list as flat rows for one list view: a heading per
// group, then its items, three tiles to a row in the Media grid, else one
// item per row. Item facts are worked out when a row is drawn, so a long
// list costs only what is on screen. A rebuild that keeps every group and
// item in place (picking, a notice of the state) changes only the rows
// whose marks, labels or facts differ, so the delegates (a playing voice
// note among them) and the scroll position stay.

#include "app/screens/data/data_hub_controller.h"

#include <QAbstractListModel>
#include <QHash>
#include <QPointer>
#include <QTimeZone>
#include <QtQml/qqmlregistration.h>

namespace velkani {

class AppState;

class DataRowsModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the Data tab")
public:
    enum Role {
        KindRole = Qt::UserRole + 1, // "heading", "tiles" or "item"
        GroupRole, // index of the group
        LabelRole,
        ContactIdRole, // the group's chat when grouping by chat
        CountRole,
        AllPickedRole,
        ItemsRole, // [item facts], one or up to three tiles
        PickedRole, // [bool], one per item of the row
        // The stored profile photo of the heading's chat when grouping by
        // chat; "" when there is none.
        AvatarPathRole,
    };

    explicit DataRowsModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Rebuilds from the controller's groups; `names` are the chats'
    // display names by contact id. `tiles`: the Media grid; `linkCards`:
    // the Links section.
    void rebuild(
        AppState* state, const DataHubController& hub, QHash<QString, QString> names, bool tiles, bool linkCards);
    const QList<HubGroup>& groups() const { return m_groups; }
    QStringList groupIds(int group) const;
    // The item of that message id among the groups, in group order.
    const HubItem* find(const QString& messageId) const;
    // Every item in the order shown.
    QList<HubItem> shownItems() const;

private:
    struct Row {
        int group;
        int first; // -1 for a heading
        int count;
    };
    QVariantMap factsOf(const HubItem& item) const;
    QVariantList itemFacts(const Row& row) const;
    QVariantList pickedOf(const Row& row, const QSet<QString>& picked) const;
    bool allPicked(const HubGroup& group, const QSet<QString>& picked) const;
    QString labelOf(const HubGroup& group) const;
    // Same groups with the same items in the same order, drawn the same way.
    bool sameLayout(const QList<HubGroup>& groups, bool tiles, bool linkCards) const;
    // Takes the new groups over the same layout, telling which rows changed.
    void update(QList<HubGroup> groups, const QSet<QString>& picked, QHash<QString, QString> names);

    QPointer<AppState> m_state;
    QList<HubGroup> m_groups;
    QList<Row> m_rows;
    QSet<QString> m_picked;
    QHash<QString, QString> m_names;
    bool m_tiles = false;
    bool m_linkCards = false;
    qint64 m_nowMs = 0;
    // The facts handed out per item row, compared at an in-place rebuild.
    mutable QHash<int, QVariantList> m_handedFacts;
    QTimeZone m_zone = QTimeZone::systemTimeZone();
};

} // namespace velkani
