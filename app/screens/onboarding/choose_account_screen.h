#pragma once

// The chooser's logic behind ChooseAccountScreen.qml ("Who is this?"): the
// accounts this installation remembers, each entered once the user proved it
// on this device, or removed from it; and "Add account", which starts an
// empty slot. Entering or adding restarts the root.

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

class QQuickItem;

namespace velkani {

struct AccountEntry;

class ChooseAccountController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // [{"slot", "label"}] in the order the accounts were first remembered.
    Q_PROPERTY(QVariantList accounts READ accounts NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
public:
    explicit ChooseAccountController(QObject* parent = nullptr);

    QVariantList accounts() const;
    bool busy() const { return m_busy; }

    // A row's tap: the sign-in sheet of that account, over `context`'s window.
    Q_INVOKABLE void pick(QQuickItem* context, const QString& slot);
    // "Add account".
    Q_INVOKABLE void add();

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<> prove(QQuickItem* context, AccountEntry entry);
    QCoro::Task<> enter(QString slot);
    QCoro::Task<> whileBusy(QCoro::Task<> step, QString failure);

    bool m_busy = false;
};

} // namespace velkani
