#pragma once

// AccountSwitch (QML singleton): what the account switcher menu lists, and
// the moves into another remembered account once it was proved, or into a
// new one. The moves are the application state's; the app widget hands
// them over while its state lives.

#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include <functional>

class QJSEngine;
class QQmlEngine;

namespace velkani {

class AccountSwitch : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    struct Moves {
        // Leaves the signed-in account and restarts the app in the slot.
        std::function<QCoro::Task<>(QString)> switchTo;
        // Leaves the signed-in account and restarts the app in a fresh slot.
        std::function<QCoro::Task<>()> addAccount;
    };

    static AccountSwitch* instance();
    static AccountSwitch* create(QQmlEngine*, QJSEngine*);

    // The other accounts as {slot, label} maps, read afresh on every call.
    Q_INVOKABLE QVariantList others() const;
    // Moves into `slot`, whose account was proved.
    Q_INVOKABLE void switchTo(const QString& slot);
    // Moves into a new account; the user confirmed.
    Q_INVOKABLE void addAccount();

    // Empty moves (no state) do nothing.
    void setMoves(Moves moves) { m_moves = std::move(moves); }

private:
    AccountSwitch() = default;
    static QCoro::Task<> run(QString action, QCoro::Task<> move);

    Moves m_moves;
};

} // namespace velkani
