/*
 * Mirrors the app lock and PIN settings for the card and runs the dialogs that change them. The
 * two coroutines are static and take the state and the item themselves, so they hold no pointer to
 * the controller and may outlive it. They write to the state only, and the card's own copies
 * change in the next rebuild.
 */
#include "app/screens/settings/app_lock_card.h"

#include "app/l10n/lang.h"
#include "app/screens/security/pin_flows.h"
#include "app/screens/settings/setting_save.h"
#include "app/state/app_scope.h"
#include "app/state/app_state.h"
#include "app/state/own_account/own_account_family.h"

using namespace Qt::StringLiterals;

namespace velkani {

AppLockCardController::AppLockCardController(QObject* parent) : QObject(parent)
{
    rebuild();
}

QString AppLockCardController::pinSubtitleFor(bool set, int digits)
{
    // The digits count only once a PIN is set: not set with 6 digits reads as not set, while set
    // with 4 digits asks for a new choice.
    if (!set)
        return tx(u"Not set \u00b7 6 digits of your own, not the "_s) + tx(u"device"_s) + tx(u"\u2019s passcode"_s);
    if (digits == 6)
        return tx(u"Set \u00b7 6 digits, also asked for on a new "_s) + tx(u"device"_s);
    return tx(u"PINs are now 6 digits \u00b7 tap to choose yours"_s);
}

void AppLockCardController::rebuild()
{
    const AppState* state = AppScope::maybeOf(this, &AppLockCardController::rebuild);
    const bool lockOn = state && state->values().appLock;
    const bool pinSet = state && state->settings().account.appPinSet;
    // Without a state the 6 is a mere filler, since pinSet is then false and picks the first text.
    const QString subtitle = pinSubtitleFor(pinSet, state ? state->settings().account.appPinDigits : 6);
    if (lockOn == m_lockOn && pinSet == m_pinSet && subtitle == m_pinSubtitle)
        return;
    m_lockOn = lockOn;
    m_pinSet = pinSet;
    m_pinSubtitle = subtitle;
    Q_EMIT changed();
}

void AppLockCardController::setLockOn(bool on, QQuickItem* context)
{
    switchLock(on, context);
}

QCoro::Task<> AppLockCardController::switchLock(bool on, QPointer<QQuickItem> context)
{
    AppState* state = AppScope::instance().state();
    if (!state)
        co_return;
    // Switching off, or switching on with a PIN in place, skips the set-up and goes straight to
    // the save.
    if (on && !state->settings().account.appPinSet) {
        auto choosing = runSetPinFlow(context, state);
        const bool saved = co_await std::move(choosing);
        // The wait can last as long as the user takes, and the state may be replaced meanwhile.
        // The old pointer is compared but not followed, and a mismatch ends the switch.
        if (!saved || AppScope::instance().state() != state)
            co_return;
    }
    co_await awaitSettingSave(state->ownAccount().setAppLockEnabled(on), u"app_lock"_s);
}

void AppLockCardController::choosePin(QQuickItem* context)
{
    runPinFlow(context);
}

QCoro::Task<> AppLockCardController::runPinFlow(QPointer<QQuickItem> context)
{
    AppState* state = AppScope::instance().state();
    if (!state || !context)
        co_return;
    // The choice is made on the stored setting, not on the card's copy, which may lag behind it.
    if (state->settings().account.appPinSet) {
        auto changing = runChangePinFlow(context, state);
        co_await std::move(changing);
    } else {
        auto choosing = runSetPinFlow(context, state);
        co_await std::move(choosing);
    }
}

void AppLockCardController::lockNow()
{
    if (AppState* state = AppScope::instance().state())
        awaitSettingSave(state->ownAccount().lockNow(), u"lock_now"_s);
}

} // namespace velkani
