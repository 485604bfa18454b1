#pragma once

// The Notifications hub's card: when message banners may appear, the
// ringtone, the caller tune my contacts hear while my phone rings, and what
// a notification shows (message text, the sender's picture). A view over the
// state: it reads the current values on every change and calls its setters.

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace velkani {

class NotificationsCardController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // "all", "bg" or "off".
    Q_PROPERTY(QString policy READ policy NOTIFY changed)
    Q_PROPERTY(QString ringtoneSubtitle READ ringtoneSubtitle NOTIFY changed)
    Q_PROPERTY(QString callerTuneSubtitle READ callerTuneSubtitle NOTIFY changed)
    Q_PROPERTY(bool messagePreviews READ messagePreviews NOTIFY changed)
    Q_PROPERTY(bool notifAvatars READ notifAvatars NOTIFY changed)
public:
    explicit NotificationsCardController(QObject* parent = nullptr);

    const QString& policy() const { return m_policy; }
    const QString& ringtoneSubtitle() const { return m_ringtoneSubtitle; }
    const QString& callerTuneSubtitle() const { return m_callerTuneSubtitle; }
    bool messagePreviews() const { return m_messagePreviews; }
    bool notifAvatars() const { return m_notifAvatars; }

    // The ringtone's label, the device's own one named as the phone's ringtone.
    static QString ringtoneLabel(const QString& ringtone);
    // "Standard ringback" without a tune, else the tune's label.
    static QString callerTuneLabel(const std::optional<QString>& tune);

    Q_INVOKABLE void setPolicy(const QString& policy);
    Q_INVOKABLE void setMessagePreviews(bool on);
    Q_INVOKABLE void setNotifAvatars(bool on);
    // Open the sound picker over the window of `context`; every choice is stored at once.
    Q_INVOKABLE void pickRingtone(QQuickItem* context);
    Q_INVOKABLE void pickCallerTune(QQuickItem* context);

    void rebuild();

Q_SIGNALS:
    void changed();

private:
    QString m_policy = QStringLiteral("all");
    QString m_ringtoneSubtitle;
    QString m_callerTuneSubtitle;
    bool m_messagePreviews = true;
    bool m_notifAvatars = true;
};

} // namespace velkani
