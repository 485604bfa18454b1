#pragma once

// The lost-device screens' logic. `LostDeviceCodeController` (behind
// LostDeviceCodeScreen.qml) reads the account's lost-device code once per
// visit, reports every other device of the account lost after a
// confirmation and cancels an open report, with the PIN when the state
// knows the account has one; the page holds the window's capture
// protection while it lives, and the code is shown only there, never
// logged. `LostCoverController` (behind LostCover.qml) words the phase of
// this device's own lost-device procedure.

#include "app/platform/screen_security.h"

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <qcoro/qcorotask.h>

namespace velkani {

class LostDeviceCodeController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    // Empty when the device holds no recovery phrase.
    Q_PROPERTY(QString code READ code NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(QString supportAddress READ supportAddress CONSTANT)
public:
    explicit LostDeviceCodeController(QObject* parent = nullptr);
    ~LostDeviceCodeController() override;

    bool loading() const { return m_loading; }
    QString code() const { return m_code; }
    bool busy() const { return m_busy; }
    // The maker's support page: its web origin with "/support.html".
    static QString supportAddress();

    // The page is laid out: the code is read once.
    Q_INVOKABLE void load();
    // "Report my other devices lost", over `context`.
    Q_INVOKABLE void reportOthers(QQuickItem* context);
    // "I found it: cancel a report", over `context`.
    Q_INVOKABLE void cancel(QQuickItem* context);

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<> readCode();
    QCoro::Task<> runReport(QPointer<QQuickItem> context);
    QCoro::Task<> runCancel(QPointer<QQuickItem> context);

    std::unique_ptr<SecureScreenState> m_secure;
    bool m_loading = true;
    bool m_reading = false;
    QString m_code;
    bool m_busy = false;
};

class LostCoverController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString icon READ icon NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString text READ text NOTIFY changed)
    Q_PROPERTY(bool working READ working NOTIFY changed)
public:
    explicit LostCoverController(QObject* parent = nullptr);

    QString icon() const { return working() ? QStringLiteral("phonelink_lock") : QStringLiteral("verified_user"); }
    QString title() const;
    QString text() const;
    // Securing: backing up before the erase.
    bool working() const;

Q_SIGNALS:
    void changed();
};

} // namespace velkani
