#pragma once

// Bringing two of the user's devices to the same history, on screen.
// `DeviceSyncController` (behind DeviceSyncScreen.qml) offers the linked
// devices and the local-network code, then follows the state's shown sync
// run: its line, its bar, its code and its last button.
// `SyncInviteController` (behind SyncInviteSheet.qml) words the other
// device's pending invite and answers it. Neither holds state of its own.

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace velkani {

struct DeviceSyncState;

class DeviceSyncController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // A run is shown (the progress card) rather than the choices.
    Q_PROPERTY(bool following READ following NOTIFY changed)
    // {deviceId, label, icon} of each device a run can invite.
    Q_PROPERTY(QVariantList siblings READ siblings NOTIFY changed)
    Q_PROPERTY(QString line READ line NOTIFY changed)
    // "done", "failed" or "working".
    Q_PROPERTY(QString outcome READ outcome NOTIFY changed)
    // 0..1 while bytes move, 1 at the end, -1 for a moving bar.
    Q_PROPERTY(double progress READ progress NOTIFY changed)
    // The code to show while waiting for the other device; empty otherwise.
    Q_PROPERTY(QString code READ code NOTIFY changed)
public:
    explicit DeviceSyncController(QObject* parent = nullptr);

    bool following() const;
    QVariantList siblings() const;
    QString line() const;
    QString outcome() const;
    double progress() const;
    QString code() const;

    // A laptop for a label with "mac", "pc" or "windows" in it, else a phone.
    static QString iconFor(const QString& label);
    static QString lineOf(const DeviceSyncState& state);
    static double progressOf(const DeviceSyncState& state);

    Q_INVOKABLE void syncWith(const QString& deviceId, const QString& label);
    // "Show a sync code".
    Q_INVOKABLE void showCode();
    // A pasted code: blank text starts nothing.
    Q_INVOKABLE void join(const QString& text);
    Q_INVOKABLE void copyCode();
    Q_INVOKABLE void refreshDevices();
    Q_INVOKABLE void cancel();
    // "Done": the choices come back.
    Q_INVOKABLE void finish();

Q_SIGNALS:
    void changed();
};

class SyncInviteController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString sentence READ sentence NOTIFY changed)
public:
    explicit SyncInviteController(QObject* parent = nullptr);

    QString title() const;
    QString sentence() const;

    Q_INVOKABLE void accept();
    Q_INVOKABLE void reject();

Q_SIGNALS:
    void changed();
};

} // namespace velkani
