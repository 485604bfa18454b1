#pragma once

// The logic of one backup place's page, behind PlaceScreen.qml: the place
// and its last outcome, its switch, the backups kept there (listed when
// the page opens and on "Look again"), deleting one, and removing the place
// (its backups stay at the place).

#include "app/backup/backup_destination.h"

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

namespace velkani {

class PlaceScreenController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString placeId READ placeId WRITE setPlaceId NOTIFY changed)
    // False once the place was removed (or never was).
    Q_PROPERTY(bool exists READ exists NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString detail READ detail NOTIFY changed)
    Q_PROPERTY(QString icon READ icon NOTIFY changed)
    Q_PROPERTY(bool on READ on NOTIFY changed)
    Q_PROPERTY(QString statusLine READ statusLine NOTIFY changed)
    Q_PROPERTY(bool failing READ failing NOTIFY changed)
    // E-mail places keep no list.
    Q_PROPERTY(bool lists READ lists NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    // Whether a listing has answered; [{name, when, size}] in the listing's order.
    Q_PROPERTY(bool listed READ listed NOTIFY changed)
    Q_PROPERTY(QVariantList backups READ backups NOTIFY changed)
public:
    explicit PlaceScreenController(QObject* parent = nullptr);

    const QString& placeId() const { return m_placeId; }
    void setPlaceId(const QString& id);
    bool exists() const { return m_exists; }
    const QString& title() const { return m_title; }
    const QString& detail() const { return m_detail; }
    const QString& icon() const { return m_icon; }
    bool on() const { return m_on; }
    const QString& statusLine() const { return m_statusLine; }
    bool failing() const { return m_failing; }
    bool lists() const { return m_lists; }
    bool busy() const { return m_busy; }
    const QString& error() const { return m_error; }
    bool listed() const { return m_listed.has_value(); }
    QVariantList backups() const;

    Q_INVOKABLE void setOn(bool on);
    // Fetches the list again (also when the page first shows).
    Q_INVOKABLE void look();
    // Asks over `page`, then deletes the listed backup `name` (every file of its chain).
    Q_INVOKABLE void deleteOne(QQuickItem* page, const QString& name);
    // Asks over `page`, then removes the place; `removed` follows.
    Q_INVOKABLE void remove(QQuickItem* page);

Q_SIGNALS:
    void changed();
    void removed();

private:
    void rebuild();
    QCoro::Task<> runLook();
    QCoro::Task<> runDelete(QPointer<QQuickItem> page, RemoteBackup backup);
    QCoro::Task<> runRemove(QPointer<QQuickItem> page);

    QString m_placeId;
    bool m_exists = false;
    QString m_title;
    QString m_detail;
    QString m_icon;
    QString m_kind;
    bool m_on = false;
    QString m_statusLine;
    bool m_failing = false;
    bool m_lists = false;
    bool m_busy = false;
    QString m_error;
    std::optional<std::vector<RemoteBackup>> m_listed;
};

} // namespace velkani
