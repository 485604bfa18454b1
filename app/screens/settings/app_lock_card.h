#pragma once

// The Security hub's app lock card: whether opening Velkani asks for the
// user's proof, the app PIN (set, or changed after proving the owner), and
// locking at once while the lock is on. The lock cannot go on without a
// PIN: switching it on first runs the PIN set-up, and a set-up that saved
// nothing leaves the lock off.

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

namespace velkani {

class AppLockCardController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool lockOn READ lockOn NOTIFY changed)
    Q_PROPERTY(bool pinSet READ pinSet NOTIFY changed)
    Q_PROPERTY(QString pinSubtitle READ pinSubtitle NOTIFY changed)
public:
    explicit AppLockCardController(QObject* parent = nullptr);

    bool lockOn() const { return m_lockOn; }
    bool pinSet() const { return m_pinSet; }
    const QString& pinSubtitle() const { return m_pinSubtitle; }

    // The PIN row's subtitle: set with 6 digits, set with another length
    // (an older PIN), or not set.
    static QString pinSubtitleFor(bool set, int digits);

    // Switching the lock from the card; the flows show over `context`.
    Q_INVOKABLE void setLockOn(bool on, QQuickItem* context);
    // Changes the PIN when one exists (after proving the owner), else sets one.
    Q_INVOKABLE void choosePin(QQuickItem* context);
    Q_INVOKABLE void lockNow();

    void rebuild();

Q_SIGNALS:
    void changed();

private:
    static QCoro::Task<> switchLock(bool on, QPointer<QQuickItem> context);
    static QCoro::Task<> runPinFlow(QPointer<QQuickItem> context);

    bool m_lockOn = false;
    bool m_pinSet = false;
    QString m_pinSubtitle;
};

} // namespace velkani
