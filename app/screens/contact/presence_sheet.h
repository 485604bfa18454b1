#pragma once

// The presence sheet of one chat's contact: whether the contact sees the
// user online, and when the user was last here, on top of the two general
// privacy settings. Each switch changes the contact's policy bits through
// the state, which tells the contact at once. Rebuilt from the state on
// every notification.

#include "app/screens/contact/presence_summary.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace velkani {

class PresenceSheetController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString contactId READ contactId WRITE setContactId NOTIFY changed)
    // The chat is a person's with an account.
    Q_PROPERTY(bool known READ known NOTIFY changed)
    Q_PROPERTY(bool onlineValue READ onlineValue NOTIFY changed)
    Q_PROPERTY(bool onlineEnabled READ onlineEnabled NOTIFY changed)
    Q_PROPERTY(QString onlineSubtitle READ onlineSubtitle NOTIFY changed)
    Q_PROPERTY(bool lastSeenValue READ lastSeenValue NOTIFY changed)
    Q_PROPERTY(bool lastSeenEnabled READ lastSeenEnabled NOTIFY changed)
    Q_PROPERTY(QString lastSeenSubtitle READ lastSeenSubtitle NOTIFY changed)
public:
    explicit PresenceSheetController(QObject* parent = nullptr);

    const QString& contactId() const { return m_contactId; }
    void setContactId(const QString& contactId);
    bool known() const { return !m_account.isEmpty(); }
    bool onlineValue() const { return m_choice.onlineValue; }
    bool onlineEnabled() const { return m_choice.onlineEnabled; }
    const QString& onlineSubtitle() const { return m_choice.onlineSubtitle; }
    bool lastSeenValue() const { return m_choice.lastSeenValue; }
    bool lastSeenEnabled() const { return m_choice.lastSeenEnabled; }
    const QString& lastSeenSubtitle() const { return m_choice.lastSeenSubtitle; }

    // "Show when I'm online" and "Show my last seen" turned to `shown`;
    // nothing while the row is disabled.
    Q_INVOKABLE void setOnlineShown(bool shown);
    Q_INVOKABLE void setLastSeenShown(bool shown);

Q_SIGNALS:
    void changed();

private:
    void rebuild();

    QString m_contactId;
    QString m_account;
    PresenceChoice m_choice;
};

} // namespace velkani
