#pragma once

// The history transfer between two devices of the account, on screen.
// `TransferScreenController` (behind TransferScreen.qml) offers the other
// devices to send to or get from and then follows the state's transfer
// engine of this direction: its line, its bar and its last button.
// `TransferInviteController` (behind TransferInviteSheet.qml) words the
// other device's pending request and answers it. Both hold no state of
// their own: they follow the application state.

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace velkani {

class AppState;
class TransferEngine;

class TransferScreenController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool sending READ sending WRITE setSending NOTIFY changed)
    // Choosing the device rather than following a transfer.
    Q_PROPERTY(bool picking READ picking NOTIFY changed)
    // {deviceId, label, icon} of each other device of the account.
    Q_PROPERTY(QVariantList siblings READ siblings NOTIFY changed)
    Q_PROPERTY(QString line READ line NOTIFY changed)
    // "done", "failed" or "working".
    Q_PROPERTY(QString outcome READ outcome NOTIFY changed)
    // 0..1 while transferring, 1 at the end, -1 for a moving bar.
    Q_PROPERTY(double progress READ progress NOTIFY changed)
public:
    explicit TransferScreenController(QObject* parent = nullptr);

    bool sending() const { return m_sending; }
    void setSending(bool sending);
    bool picking() const;
    QVariantList siblings() const;
    QString line() const;
    QString outcome() const;
    double progress() const;

    // A laptop for a label with "mac" or "pc" in it, else a phone.
    static QString iconFor(const QString& label);
    // The engine's line for this side.
    static QString lineOf(const TransferEngine& engine);

    // The row of `deviceId` was tapped: starts sending there or asks it.
    Q_INVOKABLE void pick(const QString& deviceId);
    // "Linked devices": the list is fetched again.
    Q_INVOKABLE void refreshDevices();
    Q_INVOKABLE void cancel();
    // "Done": the engine goes back to idle.
    Q_INVOKABLE void finish();

Q_SIGNALS:
    void changed();

private:
    const TransferEngine* followed() const;

    bool m_sending = false;
};

class TransferInviteController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // The other device asks this one to send ("pull").
    Q_PROPERTY(bool pull READ pull NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString sentence READ sentence NOTIFY changed)
public:
    explicit TransferInviteController(QObject* parent = nullptr);

    bool pull() const;
    QString title() const;
    QString sentence() const;

    Q_INVOKABLE void accept();
    Q_INVOKABLE void reject();

Q_SIGNALS:
    void changed();
};

} // namespace velkani
