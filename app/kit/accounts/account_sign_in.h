#pragma once

// AccountSignIn: the proof that the user may open another remembered
// account, by that account's app PIN. Wrong PINs count against the slot's own
// PIN limiter, so switching accounts is no way around a lockout.

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

namespace velkani {

class AccountSignIn : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString slot READ slot WRITE setSlot NOTIFY slotChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
public:
    explicit AccountSignIn(QObject* parent = nullptr);

    QString slot() const { return m_slot; }
    void setSlot(const QString& slot);
    bool busy() const { return m_busy; }

    // Checks `pin` against the slot's app PIN: `proved`, else `refused`.
    Q_INVOKABLE void submit(const QString& pin);

Q_SIGNALS:
    void slotChanged();
    void busyChanged();
    void proved();
    // A user-facing sentence.
    void refused(const QString& sentence);

private:
    QCoro::Task<> check(QString slot, QString pin);
    void setBusy(bool busy);

    QString m_slot;
    bool m_busy = false;
};

} // namespace velkani
