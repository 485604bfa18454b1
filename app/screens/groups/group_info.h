#pragma once

// The group information sheet's logic for the group of `contactId`: the
// header, description, member rows (the model's rows), the poll rule and
// the footer as the user's roles allow, and the flows its controls start.
// Everything is recomputed on every notification of the application state,
// so a change made from the sheet shows at once.

#include "app/models/conversation.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

namespace velkani {

class AppState;

class GroupInfoController : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString contactId READ contactId WRITE setContactId NOTIFY changed)
    // The contact id names a loaded group conversation.
    Q_PROPERTY(bool known READ known NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString initials READ initials NOTIFY changed)
    Q_PROPERTY(QString avatarPath READ avatarPath NOTIFY changed)
    // "<n> members · end-to-end encrypted", translated.
    Q_PROPERTY(QString countLine READ countLine NOTIFY changed)
    Q_PROPERTY(bool admin READ admin NOTIFY changed)
    Q_PROPERTY(bool member READ member NOTIFY changed)
    Q_PROPERTY(bool ended READ ended NOTIFY changed)
    Q_PROPERTY(QString description READ description NOTIFY changed)
    Q_PROPERTY(bool showDescription READ showDescription NOTIFY changed)
    Q_PROPERTY(bool showPollRule READ showPollRule NOTIFY changed)
    Q_PROPERTY(bool pollsAdminsOnly READ pollsAdminsOnly NOTIFY changed)
    // "ended", "gone" (no longer a member) or "leave".
    Q_PROPERTY(QString footer READ footer NOTIFY changed)
public:
    enum Role {
        AccountIdRole = Qt::UserRole + 1,
        LabelRole,
        InitialRole,
        AvatarPathRole,
        AdminRole,
        // The row shows the "more" icon and opens the member sheet.
        OpenableRole,
    };

    explicit GroupInfoController(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    const QString& contactId() const { return m_contactId; }
    void setContactId(const QString& contactId);
    bool known() const { return m_group.has_value(); }
    const QString& title() const { return m_title; }
    QString initials() const;
    QString avatarPath() const;
    QString countLine() const;
    bool admin() const { return m_admin; }
    bool member() const { return m_member; }
    bool ended() const { return m_group && m_group->ended(); }
    QString description() const { return m_group ? m_group->description() : QString(); }
    bool showDescription() const { return m_group && (m_admin || !m_group->description().isEmpty()); }
    bool showPollRule() const { return m_group && !m_group->ended() && (m_admin || m_group->pollsAdminsOnly()); }
    bool pollsAdminsOnly() const { return m_group && m_group->pollsAdminsOnly(); }
    QString footer() const;

    // The member sheet of that member: maps of key ("promote", "demote",
    // "remove", "report"), label and danger, in order.
    Q_INVOKABLE QVariantList memberEntries(const QString& accountId) const;
    Q_INVOKABLE QString memberLabel(const QString& accountId) const;
    // Carries out the member sheet's entry `key` from `page`.
    Q_INVOKABLE void memberAction(QQuickItem* page, const QString& accountId, const QString& key);
    // The contacts the add-members sheet offers: maps of accountId, display,
    // initials and avatarPath. None: the info notice is shown over `page`.
    Q_INVOKABLE QVariantList addCandidates(QQuickItem* page) const;
    Q_INVOKABLE void addPicked(QQuickItem* page, const QStringList& accountIds);
    Q_INVOKABLE void rename(QQuickItem* page);
    Q_INVOKABLE void describe(QQuickItem* page);
    Q_INVOKABLE void pickPhoto(QQuickItem* page);
    Q_INVOKABLE void setPollRule(QQuickItem* page, bool on);
    Q_INVOKABLE void end(QQuickItem* page);
    // The leave question; the page pops once the user left.
    Q_INVOKABLE void leave(QQuickItem* page);
    // Picks an Echo the whole group attunes to (for the group actions sheet).
    Q_INVOKABLE void attune(QQuickItem* page);

Q_SIGNALS:
    void changed();

private:
    struct Row {
        QString accountId;
        QString label;
        QString initial;
        QString avatarPath;
        bool admin = false;
        bool openable = false;
    };

    void rebuild();
    // A copy of the shown conversation; none when it is gone.
    std::optional<Conversation> shown() const;
    QCoro::Task<> runMember(QPointer<QQuickItem> page, QString accountId, QString key);
    QCoro::Task<> runAdd(QPointer<QQuickItem> page, QStringList accountIds);
    QCoro::Task<> runRename(QPointer<QQuickItem> page);
    QCoro::Task<> runDescribe(QPointer<QQuickItem> page);
    QCoro::Task<> runPhoto(QPointer<QQuickItem> page);
    QCoro::Task<> runPollRule(QPointer<QQuickItem> page, bool on);
    QCoro::Task<> runEnd(QPointer<QQuickItem> page);
    QCoro::Task<> runLeave(QPointer<QQuickItem> page);

    QPointer<AppState> m_state;
    QString m_contactId;
    std::optional<Group> m_group;
    QString m_title;
    QString m_me;
    bool m_admin = false;
    bool m_member = false;
    std::vector<Row> m_rows;
};

} // namespace velkani
