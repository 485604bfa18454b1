/*
 * Runs the two ways out of the welcome-back page: recovering the account on this device, or giving
 * that up after a confirmation. Both public methods do nothing while m_busy is set and otherwise
 * start a coroutine that does the work.
 */
#include "welcome_back_screen.h"

#include "app/kit/sheets/kit_routes.h"
#include "app/l10n/lang.h"
#include "app/state/app_scope.h"
#include "app/state/boot/welcome_back.h"

#include <QPointer>
#include <QQuickItem>

using namespace Qt::StringLiterals;

namespace velkani {

void WelcomeBackController::unlock()
{
    if (!m_busy)
        recovering();
}

// Clears the old error before the attempt, then takes over its result: an empty refusal leaves no
// error, a sentence is shown. Busy ends either way, so the user can try again.
QCoro::Task<> WelcomeBackController::recovering()
{
    QPointer<WelcomeBackController> self = this;
    AppState* state = AppScope::instance().state();
    if (!state)
        co_return;
    m_busy = true;
    m_error.reset();
    Q_EMIT changed();
    auto recovering = WelcomeBack::recoverOnThisDevice(state);
    const std::optional<QString> refusal = co_await std::move(recovering);
    if (!self)
        co_return;
    m_busy = false;
    m_error = refusal;
    Q_EMIT changed();
}

void WelcomeBackController::startFresh(QQuickItem* context)
{
    if (!m_busy)
        freshStart(context);
}

QCoro::Task<> WelcomeBackController::freshStart(QQuickItem* context)
{
    QPointer<WelcomeBackController> self = this;
    ConfirmArgs confirm;
    confirm.title = tx(u"Start fresh?"_s);
    confirm.body = tx(u"This forgets the way back into the Velkani that was on this "_s) + tx(u"device"_s)
        + tx(u". You could still restore it later with its 12-word recovery phrase, a recovery code, or your "
             u"trusted contacts."_s);
    confirm.confirmLabel = tx(u"Start fresh"_s);
    confirm.cancelLabel = tx(u"Keep"_s);
    confirm.icon = u"unarchive"_s;
    confirm.danger = true;
    auto asking = velkaniConfirm(context, std::move(confirm));
    const bool confirmed = co_await std::move(asking);
    // Fetched after the question, not before it, because the answer can take any length of time.
    AppState* state = AppScope::instance().state();
    if (!confirmed || !self || !state)
        co_return;
    // Busy begins only after the confirmation, so "Keep" leaves the page unchanged. Nothing of the
    // page is touched after the last wait, so it may be gone by then.
    m_busy = true;
    Q_EMIT changed();
    auto starting = WelcomeBack::startFreshInstead(state);
    co_await std::move(starting);
}

} // namespace velkani
