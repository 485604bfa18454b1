#pragma once

// The linked devices page's logic behind DevicesScreen.qml: the account's
// device registry as the relay keeps it (this device tagged and without
// actions, blocked devices marked and without actions, unlabelled ones
// called "Device"), the first ten recent security changes, the devices
// signed out when this one registered, a pull to refresh and the revoke
// of another device after a confirmation. Nothing is kept here: every
// change of the state rebuilds it, and opening it fetches nothing.

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

namespace velkani {

class DevicesScreenController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // {deviceId, label, primary, thisDevice, blocked, times, actions}
    Q_PROPERTY(QVariantList devices READ devices NOTIFY changed)
    Q_PROPERTY(QStringList noticeLines READ noticeLines NOTIFY changed)
    // Empty when no device was signed out at this device's registration.
    Q_PROPERTY(QString signedOutTitle READ signedOutTitle NOTIFY changed)
    Q_PROPERTY(bool refreshing READ refreshing NOTIFY changed)
public:
    static constexpr int kNoticeLines = 10;

    explicit DevicesScreenController(QObject* parent = nullptr);

    QVariantList devices() const;
    QStringList noticeLines() const;
    QString signedOutTitle() const;
    // The signed-out card's title for `n` devices; empty for none.
    static QString signedOutTitleFor(qsizetype n);
    bool refreshing() const { return m_refreshing; }

    // The pull: the list is fetched again; `refreshing` until it answered.
    Q_INVOKABLE void refresh();
    // The menu of another device, over `context`.
    Q_INVOKABLE void openActions(QQuickItem* context, const QString& deviceId, const QString& label);

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<> runRefresh();
    QCoro::Task<> runActions(QPointer<QQuickItem> context, QString deviceId, QString label);

    bool m_refreshing = false;
};

// The confirmation and the revoke; the state's refusal as an error notice.
QCoro::Task<> _confirmRevoke(QQuickItem* context, QString deviceId, QString label);

} // namespace velkani
