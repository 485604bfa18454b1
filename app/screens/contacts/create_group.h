#pragma once

// The create group page's logic: the contacts that may join, the ones the
// search shows (the model's rows), the picked account ids, whether the
// selection is full, whether the group can be created, and the create
// action, which hands over to the new group's conversation or shows the
// state's refusal. Recomputed on every notification of the application state
// and on every change of the name, the search or the selection.

#include "app/state/groups/group_creation.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include <vector>

namespace velkani {

class CreateGroupController : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    // The name field's text as typed.
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY changed)
    // The search field's text as typed.
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY changed)
    Q_PROPERTY(int eligibleCount READ eligibleCount NOTIFY changed)
    Q_PROPERTY(int shownCount READ shownCount NOTIFY changed)
    // The picked account ids, in the order they were picked.
    Q_PROPERTY(QStringList selection READ selection NOTIFY changed)
    // With the creator the group holds its most members: no more picks.
    Q_PROPERTY(bool full READ full NOTIFY changed)
    Q_PROPERTY(bool canCreate READ canCreate NOTIFY changed)
    // Set while the state is creating the group.
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    // The line under the search box and the no-matches sentence, translated.
    Q_PROPERTY(QString infoLine READ infoLine NOTIFY changed)
    Q_PROPERTY(QString noMatchesLine READ noMatchesLine NOTIFY changed)
public:
    // A group's members include its creator.
    static constexpr int kMaxMembers = GroupCreation::kMaxMembers;
    static constexpr int kMaxPicks = kMaxMembers - 1;

    enum Role {
        AccountIdRole = Qt::UserRole + 1,
        DisplayRole,
        InitialsRole,
        AvatarPathRole,
        SelectedRole,
        // Not selected while the selection is full: dimmed and inert.
        SelectableRole,
    };

    explicit CreateGroupController(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    const QString& name() const { return m_name; }
    void setName(const QString& name);
    const QString& searchText() const { return m_searchText; }
    void setSearchText(const QString& text);
    int eligibleCount() const { return int(m_eligible.size()); }
    int shownCount() const { return int(m_shown.size()); }
    const QStringList& selection() const { return m_selection; }
    bool full() const { return m_selection.size() + 1 >= kMaxMembers; }
    bool canCreate() const;
    bool busy() const { return m_busy; }
    QString infoLine() const;
    QString noMatchesLine() const;

    // Picks the contact, or unpicks it when picked; a pick while full does nothing.
    Q_INVOKABLE void toggle(const QString& accountId);
    // Creates the group from `page`: on success the page is replaced with the
    // group's conversation, else an error notice shows over it. Nothing while
    // the group cannot be created, a creation is under way, or one is made.
    Q_INVOKABLE void create(QQuickItem* page);

Q_SIGNALS:
    void changed();

private:
    struct Candidate {
        QString accountId;
        QString display;
        QString initials;
        QString avatarPath;
    };

    void rebuild();
    // The eligible contacts the search shows, as the model's rows.
    void refreshShown();
    void setBusy(bool busy);
    QCoro::Task<> run(QPointer<QQuickItem> page, QString name, QStringList accountIds);

    QString m_name;
    QString m_searchText;
    std::vector<Candidate> m_eligible;
    std::vector<Candidate> m_shown;
    QStringList m_selection;
    bool m_busy = false;
};

} // namespace velkani
