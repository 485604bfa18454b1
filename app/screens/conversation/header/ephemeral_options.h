#pragma once

// EphemeralOptions: the sheets behind the composer's burn clock and the
// chat menu's timer entry. It reads the chat's disappearing timer once,
// when the sheet opens, offers the timer choices (the next-message lifetime
// never a week), changes the chat's timer and says what happened, and
// switches the state's no-save arming.

#include <QObject>
#include <QQuickItem>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>
#include <qcoro/qcorotask.h>

namespace velkani {

class EphemeralOptions : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString contactId READ contactId WRITE setContactId NOTIFY changed)
    // Seconds, 0 = off, as read when the contact id was set.
    Q_PROPERTY(qint64 chatTimer READ chatTimer NOTIFY changed)
    Q_PROPERTY(QString chatTimerLabel READ chatTimerLabel NOTIFY changed)
    Q_PROPERTY(bool noSave READ noSave NOTIFY changed)
public:
    explicit EphemeralOptions(QObject* parent = nullptr);

    const QString& contactId() const { return m_contactId; }
    void setContactId(const QString& id);
    qint64 chatTimer() const { return m_chatTimer; }
    QString chatTimerLabel() const;
    bool noSave() const;

    // { label, seconds } in order; the week only for the chat's timer.
    Q_INVOKABLE static QVariantList choices(bool chatTimer);
    Q_INVOKABLE static QString labelOf(qint64 seconds);

    // The notice the choice shows; none when it equals the timer read at
    // opening (nothing changes then).
    QCoro::Task<std::optional<QString>> setChatTimer(qint64 seconds);
    // Runs setChatTimer and shows its notice beside `from`.
    Q_INVOKABLE void chooseChatTimer(QQuickItem* from, qint64 seconds);
    Q_INVOKABLE void toggleNoSave();

Q_SIGNALS:
    void changed();

private:
    void rebuild() { Q_EMIT changed(); }

    QString m_contactId;
    qint64 m_chatTimer = 0;
};

} // namespace velkani
