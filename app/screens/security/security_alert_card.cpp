/*
 * Turns the account's current security notice or, failing that, a relay that wants the PIN into
 * the text and buttons of one card, and carries out the button pressed. No copy of the notice is
 * kept: the getters read the app state afresh, and changed makes QML read them again. press()
 * answers a dismissal on the spot and hands longer work to act(), which holds m_busy until the
 * answer, or to runFlow(), which leaves m_busy alone.
 */
#include "security_alert_card.h"

#include "account_flows.h"
#include "account_texts.h"
#include "app/diag/event_log.h"
#include "app/l10n/lang.h"
#include "app/state/account/account_family.h"
#include "app/state/account/security_texts.h"
#include "app/state/app_scope.h"
#include "app/state/app_state.h"
#include "app/state/backup/backup_family.h"
#include "app/state/own_account/own_account_family.h"
#include "app/state/relay/relay_family.h"
#include "pin_flows.h"

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

const std::optional<Json>& currentNotice(const AppState* state)
{
    // The function returns a reference, so the empty value for a null state has to outlive the
    // call.
    static const std::optional<Json> none;
    return state ? state->account().accountControl().securityAlert() : none;
}

bool signedOut(const AppState* state)
{
    return state && state->relay().relayPinNeeded();
}

} // namespace

SecurityAlertCardController::SecurityAlertCardController(QObject* parent) : QObject(parent)
{
    AppScope::maybeOf(this, &SecurityAlertCardController::changed);
}

bool SecurityAlertCardController::shown() const
{
    const AppState* state = AppScope::instance().state();
    return currentNotice(state).has_value() || signedOut(state);
}

QString SecurityAlertCardController::title() const
{
    const AppState* state = AppScope::instance().state();
    if (const std::optional<Json>& notice = currentNotice(state))
        return securityNoticeTitle(*notice);
    // Reached whenever there is no notice, even if the relay wants no PIN, so the text is only
    // meaningful while shown() is true.
    return tx(u"Signed out of your account"_s);
}

QString SecurityAlertCardController::line() const
{
    const AppState* state = AppScope::instance().state();
    if (const std::optional<Json>& notice = currentNotice(state))
        return securityNoticeLine(*notice);
    return tx(u"The PIN was changed, or "_s) + u"\""_s + tx(u"Not me"_s) + u"\""_s
        + tx(u" was used, on another device. Enter your Velkani PIN to reconnect."_s);
}

QVariantList SecurityAlertCardController::buttons() const
{
    const AppState* state = AppScope::instance().state();
    const std::optional<Json>& notice = currentNotice(state);
    QList<AlertButton> shownButtons;
    // currentNotice() gives nothing without a state, so a notice here means state is not null. It
    // also comes before the signed-out case: with both present, the notice's buttons show and
    // "Enter PIN" does not.
    if (notice)
        shownButtons = alertButtons(*notice, state->account().accountControl().oldBackupsAt().has_value());
    else if (signedOut(state))
        shownButtons = { { u"enter_pin"_s, tx(u"Enter PIN"_s), false } };
    QVariantList out;
    for (const AlertButton& button : shownButtons)
        out.append(
            QVariantMap { { u"key"_s, button.key }, { u"label"_s, button.label }, { u"danger"_s, button.danger } });
    return out;
}

void SecurityAlertCardController::press(const QString& key, QQuickItem* context)
{
    AppState* state = AppScope::instance().state();
    // The card's actions run only unlocked.
    if (!state || m_busy || state->locked())
        return;
    if (key == u"dismiss") {
        state->account().dismissSecurityAlert();
    } else if (key == u"devices") {
        // Going to the devices page counts as answering the notice, so it is dismissed here too.
        state->account().dismissSecurityAlert();
        Q_EMIT devicesWanted();
    } else if (key == u"cancel_reset") {
        // The returned task is dropped on purpose: a QCoro task runs on without being awaited, so
        // press() returns at the first wait.
        act(context, [](AppState* s) { return s->ownAccount().cancelPinReset(); });
    } else if (key == u"keep_closed") {
        act(context, [](AppState* s) { return s->backup().cancelOldBackups(); });
    } else if (key == u"enter_pin") {
        act(context, [](AppState* s) -> QCoro::Task<std::optional<QString>> {
            auto signingIn = s->ownAccount().signInAgainWithPin();
            // The outcome of the sign-in is not passed on as a refusal; from here only an
            // exception leads to an error notice.
            co_await std::move(signingIn);
            co_return std::nullopt;
        });
    } else if (key == u"not_me" || key == u"cancel_report") {
        runFlow(context, key);
    }
}

QCoro::Task<> SecurityAlertCardController::act(QPointer<QQuickItem> context, Action action)
{
    QPointer<SecurityAlertCardController> self = this;
    AppState* state = AppScope::instance().state();
    // Set before the signal, so bindings that read busy again already see true; press() ignores
    // further keys until it is cleared.
    m_busy = true;
    Q_EMIT changed();
    std::optional<QString> refusal;
    try {
        auto acting = action(state);
        refusal = co_await std::move(acting);
    } catch (const std::exception& error) {
        EventLog::instance().logError(u"security_card_fail", error);
        // A failure becomes an ordinary refusal, so the code below still clears m_busy. Otherwise
        // the buttons would stay disabled.
        refusal = tx(u"Something went wrong. Try again."_s);
    }
    // The card may have been destroyed during the wait, so this comes before any member or signal
    // is touched.
    if (!self)
        co_return;
    m_busy = false;
    Q_EMIT changed();
    if (refusal && stillShown(context, state))
        flowNotice(context, *refusal, u"error"_s);
}

QCoro::Task<> SecurityAlertCardController::runFlow(QPointer<QQuickItem> context, QString key)
{
    AppState* state = AppScope::instance().state();
    if (key == u"cancel_report") {
        auto cancelling = runCancelLostFlow(context, state, alertCancelLostWords());
        co_await std::move(cancelling);
        co_return;
    }
    // The id and label are taken from the notice before the flow starts, because the state may
    // replace the notice while the flow waits. A notice without a device id opens nothing.
    const std::optional<Json>& notice = currentNotice(state);
    const std::optional<QString> deviceId = notice ? noticeDeviceId(*notice) : std::nullopt;
    if (!deviceId)
        co_return;
    auto blocking = runNotMeFlow(context, state, *deviceId, noticeDeviceLabel(*notice));
    co_await std::move(blocking);
}

} // namespace velkani
