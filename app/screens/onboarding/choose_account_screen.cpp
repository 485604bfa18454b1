/*
 * Lists the remembered accounts for QML and turns a tapped row into a proof on the sign-in sheet,
 * followed by a switch of the app state to that slot. Adding an account needs no proof. The switch
 * and the addition both run through one wrapper that holds the busy flag meanwhile and logs a
 * failure.
 */
#include "choose_account_screen.h"

#include "account_sign_in_ways.h"
#include "app/data/account_slots.h"
#include "app/diag/event_log.h"
#include "app/state/app_scope.h"
#include "app/state/app_state.h"
#include "app/state/own_account/own_account_family.h"

#include <QPointer>
#include <QQuickItem>
#include <QVariantMap>

using namespace Qt::StringLiterals;

namespace velkani {

ChooseAccountController::ChooseAccountController(QObject* parent) : QObject(parent)
{
}

QVariantList ChooseAccountController::accounts() const
{
    QVariantList rows;
    for (const AccountEntry& entry : AccountSlots::entries())
        rows.append(QVariantMap { { u"slot"_s, entry.s }, { u"label"_s, entry.label() } });
    return rows;
}

void ChooseAccountController::pick(QQuickItem* context, const QString& slot)
{
    if (m_busy)
        return;
    for (const AccountEntry& entry : AccountSlots::entries())
        if (entry.s == slot) {
            // Dropping the returned task does not stop it: a QCoro coroutine starts when called
            // and runs on without its handle.
            prove(context, entry);
            return;
        }
}

QCoro::Task<> ChooseAccountController::prove(QQuickItem* context, AccountEntry entry)
{
    QPointer<ChooseAccountController> self = this;
    const auto remove = [self, entry]() -> QCoro::Task<> {
        auto removing = OwnAccountFamily::removeAccountFromPhone(entry);
        co_await std::move(removing);
        if (self)
            Q_EMIT self->changed();
    };
    auto verifying = AccountSignInWays::verify(context, entry, remove);
    const bool proved = co_await std::move(verifying);
    if (proved && self)
        co_await self->enter(entry.s);
}

QCoro::Task<> ChooseAccountController::enter(QString slot)
{
    AppState* state = AppScope::instance().state();
    // The busy flag is not held while the sheet is open, so another step may have begun since the
    // tap.
    if (m_busy || !state)
        co_return;
    auto switching = whileBusy(state->switchToAccount(slot), u"account_enter_fail"_s);
    co_await std::move(switching);
}

void ChooseAccountController::add()
{
    AppState* state = AppScope::instance().state();
    if (m_busy || !state)
        return;
    // The state goes in as a parameter, not a capture: the lambda object is gone after this
    // statement while its coroutine may still be suspended.
    auto adding = whileBusy(
        [](AppState* s) -> QCoro::Task<> {
            auto starting = s->addAccount();
            co_await std::move(starting);
        }(state),
        u"account_add_fail"_s);
    Q_UNUSED(adding);
}

// The root restarts when the step succeeds; a failure leaves the chooser
// usable again.
QCoro::Task<> ChooseAccountController::whileBusy(QCoro::Task<> step, QString failure)
{
    QPointer<ChooseAccountController> self = this;
    m_busy = true;
    Q_EMIT changed();
    try {
        co_await std::move(step);
    } catch (const std::exception& error) {
        EventLog::instance().logError(failure, error);
    }
    // The step may restart the root and destroy this controller, so no member is touched before
    // this check.
    if (!self)
        co_return;
    m_busy = false;
    Q_EMIT changed();
}

} // namespace velkani
