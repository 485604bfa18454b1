#pragma once

// The Account hub's rows that read the state: the picture, status, recovery
// phrase, linked devices and log-out subtitles, and the rows' actions that
// run in C++ (the devices' refresh, the ways out of the account).

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

class QQuickItem;

namespace velkani {

class AccountHubController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString handle READ handle NOTIFY changed)
    Q_PROPERTY(QString pictureSubtitle READ pictureSubtitle NOTIFY changed)
    Q_PROPERTY(QString statusSubtitle READ statusSubtitle NOTIFY changed)
    Q_PROPERTY(bool phrasePending READ phrasePending NOTIFY changed)
    Q_PROPERTY(QString devicesSubtitle READ devicesSubtitle NOTIFY changed)
    Q_PROPERTY(QString logOutSubtitle READ logOutSubtitle NOTIFY changed)
public:
    // The relay reports no device limit with the list: this one holds.
    static constexpr int kDeviceLimit = 5;

    explicit AccountHubController(QObject* parent = nullptr);

    QString handle() const { return m_handle; }
    QString pictureSubtitle() const { return m_pictureSubtitle; }
    QString statusSubtitle() const { return m_statusSubtitle; }
    bool phrasePending() const { return m_phrasePending; }
    QString devicesSubtitle() const { return m_devicesSubtitle; }
    QString logOutSubtitle() const { return m_logOutSubtitle; }

    // The status as the row shows it: as stored, the hint only when unset.
    static QString statusRowText(const std::optional<QString>& status);

    // Starts the device list's refresh without waiting for it.
    Q_INVOKABLE void refreshDevices();
    Q_INVOKABLE void logOut(QQuickItem* from);
    Q_INVOKABLE void deleteIdentity(QQuickItem* from);
    Q_INVOKABLE void deleteEverywhere(QQuickItem* from);

    void rebuild();

Q_SIGNALS:
    void changed();

private:
    QString m_handle;
    QString m_pictureSubtitle;
    QString m_statusSubtitle;
    bool m_phrasePending = false;
    QString m_devicesSubtitle;
    QString m_logOutSubtitle;
};

} // namespace velkani
