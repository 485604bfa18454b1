/*
 * Lists the remembered accounts besides the active one and starts the moves it was given. Each
 * move is a task handed to run, which awaits it and logs a failure under the action's name.
 */
#include "app/kit/accounts/account_switch.h"

#include "app/data/account_slots.h"
#include "app/diag/event_log.h"
#include "app/kit/accounts/other_accounts.h"

#include <QJSEngine>
#include <QVariantMap>

namespace velkani {

AccountSwitch* AccountSwitch::instance()
{
    static AccountSwitch* accounts = new AccountSwitch;
    return accounts;
}

AccountSwitch* AccountSwitch::create(QQmlEngine*, QJSEngine*)
{
    AccountSwitch* accounts = instance();
    // The instance is shared and outlives any engine, so the engine must not take ownership and
    // delete it.
    QJSEngine::setObjectOwnership(accounts, QJSEngine::CppOwnership);
    return accounts;
}

QVariantList AccountSwitch::others() const
{
    QVariantList rows;
    for (const AccountEntry& entry : otherAccounts(AccountSlots::entries(), AccountSlots::active()))
        rows.append(QVariantMap { { QStringLiteral("slot"), entry.s }, { QStringLiteral("label"), entry.label() } });
    return rows;
}

void AccountSwitch::switchTo(const QString& slot)
{
    if (m_moves.switchTo)
        run(QStringLiteral("switch_account"), m_moves.switchTo(slot));
}

void AccountSwitch::addAccount()
{
    if (m_moves.addAccount)
        run(QStringLiteral("add_account"), m_moves.addAccount());
}

// Nobody awaits the result, so an exception has to be caught here. The action and the task are
// taken by value because the caller returns while the move is still running.
QCoro::Task<> AccountSwitch::run(QString action, QCoro::Task<> move)
{
    try {
        co_await std::move(move);
    } catch (const std::exception& error) {
        EventLog::instance().logError(action, error);
    }
}

} // namespace velkani
