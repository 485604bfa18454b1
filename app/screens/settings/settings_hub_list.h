#pragma once

// What the settings hub list shows: the profile header (initials, picture,
// handle, status line, account id), whether the recovery words are still
// pending, and the seven doors with their subtitles and dots. The about
// door follows the update service's ready build by itself.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

class QQuickItem;

namespace velkani {

class SettingsHubList : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString initials READ initials NOTIFY changed)
    Q_PROPERTY(QString handle READ handle NOTIFY changed)
    Q_PROPERTY(QString avatarPath READ avatarPath NOTIFY changed)
    // The trimmed status; empty when there is none to show.
    Q_PROPERTY(QString status READ status NOTIFY changed)
    Q_PROPERTY(QString accountId READ accountId NOTIFY changed)
    // Onboarded with the one-tap start's words not yet confirmed.
    Q_PROPERTY(bool phrasePending READ phrasePending NOTIFY changed)
    // One map per door: hub, title, icon, subtitle, dot, accent ("brand" or "violet").
    Q_PROPERTY(QVariantList doors READ doors NOTIFY changed)
public:
    explicit SettingsHubList(QObject* parent = nullptr);

    QString initials() const { return m_initials; }
    QString handle() const { return m_handle; }
    QString avatarPath() const { return m_avatarPath; }
    QString status() const { return m_status; }
    QString accountId() const { return m_accountId; }
    bool phrasePending() const { return m_phrasePending; }
    QVariantList doors() const { return m_doors; }

    // The doors for the pending words and the update service's ready build.
    static QVariantList doorsFor(bool phrasePending, std::optional<int> readyBuild);

    Q_INVOKABLE void openAddContact(QQuickItem* from);
    // My live Flashes in the viewer, else the Flash composer.
    Q_INVOKABLE void openMyFlashes(QQuickItem* from);

    void rebuild();

Q_SIGNALS:
    void changed();

private:
    QString m_initials = QStringLiteral("V");
    QString m_handle;
    QString m_avatarPath;
    QString m_status;
    QString m_accountId;
    bool m_phrasePending = false;
    QVariantList m_doors;
};

} // namespace velkani
