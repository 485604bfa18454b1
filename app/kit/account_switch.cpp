/*
 * Lists the remembered accounts besides the active one and switches to a chosen one. A switch runs
 * as a coroutine that nobody awaits, so its failures end in the log.
 */
#include "app/kit/account_switch.h"

#include "app/data/account_slots.h"
#include "app/diag/event_log.h"
#include "app/kit/other_accounts.h"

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
    // Without this the QML engine would own the shared instance and delete it along with itself.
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
    _switch(slot);
}

QCoro::Task<> AccountSwitch::_switch(QString slot)
{
    try {
        // Awaited before the restart, so the root comes back in the new slot; if it throws, no
        // restart happens.
        co_await AccountSlots::setActive(slot, true);
        EventLog::instance().log(u"accounts", u"switch_account");
        if (m_restart) {
            // The local copy keeps the function's captures alive until its task ends, even if
            // setRestart replaces the member.
            Restart restart = m_restart;
            auto task = restart();
            co_await std::move(task);
        }
    } catch (const std::exception& error) {
        EventLog::instance().logError(u"switch_account", error);
    }
}

} // namespace velkani
