#pragma once

// The Ping editor: a new Ping on a chat or one of its messages, or an
// existing Ping changed. It holds the due time (local, to the minute) with
// its boxes and summary, the three quick times and the box pickers, and
// saves through the state once a name or an action is given and the time
// lies ahead. `showPingSheet` opens it as a sheet and answers the saved Ping.

#include "app/models/ping.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>
#include <qcoro/qcorotask.h>

namespace velkani {

class PingEditor : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString contactId READ contactId WRITE setContactId NOTIFY inputsChanged)
    Q_PROPERTY(QString messageId READ messageId WRITE setMessageId NOTIFY inputsChanged)
    // The Ping edited; empty for a new one.
    Q_PROPERTY(QString pingId READ pingId WRITE setPingId NOTIFY inputsChanged)
    Q_PROPERTY(bool editing READ editing NOTIFY inputsChanged)
    // "On: " and the message's preview; empty without a message.
    Q_PROPERTY(QString quote READ quote NOTIFY inputsChanged)
    Q_PROPERTY(QString initialName READ initialName NOTIFY inputsChanged)
    Q_PROPERTY(QString initialAction READ initialAction NOTIFY inputsChanged)
    // The boxes: day, full month name, year, hour 1 to 12, two-digit minute, "AM" or "PM".
    Q_PROPERTY(int day READ day NOTIFY atChanged)
    Q_PROPERTY(QString month READ month NOTIFY atChanged)
    Q_PROPERTY(int year READ year NOTIFY atChanged)
    Q_PROPERTY(int hour READ hour NOTIFY atChanged)
    Q_PROPERTY(QString minute READ minute NOTIFY atChanged)
    Q_PROPERTY(QString ampm READ ampm NOTIFY atChanged)
    // When it is due and how far ahead that is.
    Q_PROPERTY(QString summary READ summary NOTIFY atChanged)
    Q_PROPERTY(QString error READ error NOTIFY errorChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
public:
    explicit PingEditor(QObject* parent = nullptr);

    const QString& contactId() const { return m_contactId; }
    void setContactId(const QString& id);
    const QString& messageId() const { return m_messageId; }
    void setMessageId(const QString& id);
    const QString& pingId() const { return m_pingId; }
    void setPingId(const QString& id);
    bool editing() const { return !m_pingId.isEmpty(); }
    QString quote() const;
    const QString& initialName() const { return m_initialName; }
    const QString& initialAction() const { return m_initialAction; }

    const QDateTime& at() const { return m_at; }
    int day() const { return m_at.date().day(); }
    QString month() const;
    int year() const { return m_at.date().year(); }
    int hour() const;
    QString minute() const;
    QString ampm() const;
    QString summary() const;
    const QString& error() const { return m_error; }
    bool busy() const { return m_busy; }

    // "hour" (in 1 hour), "evening" (this evening) or "morning" (tomorrow 9 AM).
    Q_INVOKABLE void quick(const QString& which);
    // A box's picker ("day", "month", "year", "hour", "minute", "ampm"):
    // its values as {value, label} and the one now chosen (-1: none).
    Q_INVOKABLE QVariantList choices(const QString& box) const;
    Q_INVOKABLE int current(const QString& box) const;
    // The picked value of a box becomes that part of the due time.
    Q_INVOKABLE void pick(const QString& box, int value);
    // Checks and saves; `saved` follows with the Ping's id.
    Q_INVOKABLE void save(const QString& name, const QString& action);
    QCoro::Task<std::optional<Ping>> saveNow(QString name, QString action);

Q_SIGNALS:
    void inputsChanged();
    void atChanged();
    void errorChanged();
    void busyChanged();
    void saved(const QString& pingId);

private:
    void setAt(const QDateTime& at);
    void setError(const QString& error);

    QString m_contactId;
    QString m_messageId;
    QString m_pingId;
    QString m_initialName;
    QString m_initialAction;
    QDateTime m_at;
    QString m_error;
    bool m_busy = false;
};

// Opens the editor over `from`, titled "Ping" for a new Ping on the
// message (none: on the chat), "Edit Ping" for the Ping of `pingId`; the
// saved Ping, or none when the sheet was dismissed.
QCoro::Task<std::optional<Ping>> showPingSheet(
    QPointer<QQuickItem> from, QString contactId, QString messageId, QString pingId = {});

} // namespace velkani
