/*
 * Takes six typed digits through one of two paths, picked by `choosing`: a new PIN typed twice, or
 * one entry checked against the account's PIN. `typed` keeps the first entry in `m_first`, and
 * only a matching second one, or a single entry in confirm mode, reaches `save`, which awaits the
 * own-account family and turns its refusal sentence into `m_error`. Title and text are worked out
 * from the app state on each read, so `changed` has to follow whatever alters them.
 */
#include "pin_setup_gate.h"

#include "app/data/app_pin.h"
#include "app/kit/sheets/notice_slot.h"
#include "app/l10n/lang.h"
#include "app/state/account/account_family.h"
#include "app/state/app_scope.h"
#include "app/state/app_state.h"
#include "app/state/own_account/own_account_family.h"

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

QString device()
{
    return tx(u"device"_s);
}

} // namespace

PinSetupGateController::PinSetupGateController(QObject* parent) : QObject(parent)
{
    AppScope::maybeOf(this, &PinSetupGateController::changed);
}

bool PinSetupGateController::choosing() const
{
    const AppState* state = AppScope::instance().state();
    if (!state)
        return true;
    // Any one of three reasons is enough to choose: the user asked to, the state demands a change,
    // or the account has no PIN to confirm. Without a state the gate also counts as choosing.
    return m_chooseInstead || state->values().pinMustChange || !state->account().accountControl().accountPinSet();
}

QString PinSetupGateController::title() const
{
    // The order decides which title wins: a pending repeat comes before the forced change, and the
    // forced change before the note about the old PIN length.
    if (!choosing())
        return tx(u"Enter your Velkani PIN"_s);
    if (m_first)
        return tx(u"Enter it again"_s);
    const AppState* state = AppScope::instance().state();
    if (state && state->values().pinMustChange)
        return tx(u"Choose a new Velkani PIN"_s);
    const AccountSettings* account = state ? &state->settings().account : nullptr;
    if (account && account->appPinSet && account->appPinDigits != 6)
        return tx(u"PINs are now 6 digits"_s);
    return tx(u"Choose your Velkani PIN"_s);
}

QString PinSetupGateController::text() const
{
    const AppState* state = AppScope::instance().state();
    if (!choosing())
        return tx(u"Your account has a Velkani PIN, set on another device. Type it once here: from now on it opens "
                  u"Velkani on this "_s)
            + device() + tx(u" too."_s);
    if (state && state->values().pinMustChange)
        return tx(u"You opened Velkani without your PIN. Choose a new one now: it replaces the old one, on this "_s)
            + device() + tx(u" and for your account. Write it down, but never beside your 12 words."_s);
    const AccountSettings* account = state ? &state->settings().account : nullptr;
    if (account && account->appPinSet && account->appPinDigits != 6)
        return tx(u"One PIN opens Velkani and protects your account. Choose six digits: they replace your 4-digit "
                  u"PIN, and a new "_s)
            + device() + tx(u" will ask for them with your 12 words."_s);
    return tx(u"Six digits of your own, not your "_s) + device()
        + tx(u"\u2019s passcode. They open Velkani, and a new "_s) + device()
        + tx(u" asks for them with your 12 words, so your words alone can no longer take your account. Write it "
             u"down, but never beside your 12 words."_s);
}

QString PinSetupGateController::savedText(qint64 queuedS)
{
    if (queuedS <= 0)
        return tx(u"Saved."_s);
    // Rounds up to whole hours, so the wait is never understated: 3600 s gives 1 and the "within
    // an hour" sentence, 3601 s gives 2 and "in 2 hours".
    const qint64 hours = (queuedS + 3599) / 3600;
    if (hours > 1)
        return tx(u"Saved. Your new PIN opens Velkani here now, and your account takes it in "_s)
            + QString::number(hours) + tx(u" hours (this device joined it recently)."_s);
    return tx(u"Saved. Your new PIN opens Velkani here now, and your account takes it within an hour (this device "
              u"joined it recently)."_s);
}

void PinSetupGateController::typed(QQuickItem* from, const QString& digits)
{
    if (m_busy)
        return;
    const bool choose = choosing();
    // First entry of a new PIN. `m_attempts` goes up even when the digits are accepted, because
    // the pad must be empty for the repeat; a refused entry leaves `m_first` unset, so the next
    // one is again a first entry.
    if (choose && !m_first) {
        m_error = AppPin::validate(digits);
        ++m_attempts;
        if (!m_error)
            m_first = digits;
        Q_EMIT changed();
        return;
    }
    // A mismatch drops the first entry too, since either of the two may hold the typo; the user
    // starts over with both.
    if (choose && digits != *m_first) {
        m_first.reset();
        m_error = tx(kMismatch);
        ++m_attempts;
        Q_EMIT changed();
        return;
    }
    save(NoticeSlot::messengerOf(from), digits, choose);
}

QCoro::Task<> PinSetupGateController::save(QPointer<QQuickItem> messenger, QString digits, bool choose)
{
    // The gate can be destroyed while the save is awaited, so members are touched afterwards only
    // through this check. The arguments are taken by value for the same reason: they live in the
    // coroutine, not with the caller.
    QPointer<PinSetupGateController> self = this;
    AppState* state = AppScope::instance().state();
    if (!state)
        co_return;
    m_busy = true;
    m_error.reset();
    Q_EMIT changed();
    OwnAccountFamily& own = state->ownAccount();
    auto saving = choose ? own.setVelkaniPin(digits) : own.confirmVelkaniPin(digits);
    const std::optional<QString> refusal = co_await std::move(saving);
    // An answer that belongs to a state since replaced is dropped and shows neither an error nor a
    // notice.
    if (!self || AppScope::instance().state() != state)
        co_return;
    m_busy = false;
    m_error = refusal;
    ++m_attempts;
    // Whatever the answer, the next entry is a first one again, so a refused new PIN has to be
    // typed twice once more.
    m_first.reset();
    const bool offline = !state->channelLive() || own.tooNewWaitS() > 0;
    // "Not now" needs a refusal and is withheld while the PIN must change. A dead channel or a
    // remaining too-new wait is enough by itself; otherwise the refusal's wording decides, so
    // changing those sentences can change when the button appears.
    m_offerLater = !state->values().pinMustChange && refusal
        && (offline || refusal->contains(u"online"_s) || refusal->contains(u"connection"_s));
    Q_EMIT changed();
    if (!refusal)
        NoticeSlot::instance()->messengerBrandSnack(
            messenger, savedText(state->account().accountControl().pinChangeWaitS()), u"success"_s);
}

void PinSetupGateController::chooseInstead()
{
    // Nothing sets this back, so the gate stays in choosing mode for its lifetime. The error and
    // any half-finished entry belong to the earlier mode and go.
    m_chooseInstead = true;
    m_error.reset();
    m_first.reset();
    Q_EMIT changed();
}

void PinSetupGateController::notNow()
{
    if (AppState* state = AppScope::instance().state())
        state->ownAccount().deferPinSetup();
}

} // namespace velkani
