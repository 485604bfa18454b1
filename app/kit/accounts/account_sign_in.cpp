/*
 * Checks a typed PIN against the records of one account slot and answers with a signal. A check
 * reads the slot's PIN record and failure count, decides, stores the count and only then signals;
 * the busy flag turns away further submits meanwhile.
 */
#include "app/kit/accounts/account_sign_in.h"

#include "app/data/app_pin.h"
#include "app/data/pin_limiter.h"
#include "app/data/secure_store.h"
#include "app/diag/event_log.h"
#include "app/l10n/lang.h"
#include "app/util/clock.h"

#include <QPointer>

namespace velkani {

AccountSignIn::AccountSignIn(QObject* parent) : QObject(parent)
{
}

void AccountSignIn::setSlot(const QString& slot)
{
    if (slot == m_slot)
        return;
    m_slot = slot;
    Q_EMIT slotChanged();
}

void AccountSignIn::submit(const QString& pin)
{
    if (m_busy)
        return;
    check(m_slot, pin);
}

void AccountSignIn::setBusy(bool busy)
{
    m_busy = busy;
    Q_EMIT busyChanged();
}

QCoro::Task<> AccountSignIn::check(QString slot, QString pin)
{
    // The object may be destroyed during any wait below, so the code after them works on locals
    // and this guarded pointer.
    QPointer<AccountSignIn> self = this;
    setBusy(true);
    const std::optional<QString> record = co_await SecureStore::readInSlot(slot, QStringLiteral("velkani.app_pin"));
    const std::optional<QString> limits
        = co_await SecureStore::readInSlot(slot, QStringLiteral("velkani.app_pin_fail"));
    PinLimiter limiter = PinLimiter::decode(limits);
    const qint64 now = Clock::instance().nowMs();
    limiter.observe(now);
    std::optional<QString> refusal;
    if (!record) {
        refusal = tx(QStringLiteral("This account has no PIN on this device."));
    } else if (const qint64 left = limiter.remainingMs(now); left > 0) {
        refusal = tx(QStringLiteral("Too many wrong PINs. Try again in {0}."))
                      .replace(QStringLiteral("{0}"), AppPin::countdown(left));
    } else if (co_await AppPin::verify(pin, record)) {
        limiter.reset();
    } else {
        // The clock is read again because verifying may have taken time since the first reading.
        limiter.fail(Clock::instance().nowMs());
        refusal = tx(QStringLiteral("Wrong PIN."));
    }
    // Stored before the test for a vanished object, so closing the view during a check does not
    // lose a counted failure.
    if (record)
        co_await SecureStore::writeInSlot(slot, limiter.encode());
    EventLog::instance().log(u"accounts", refusal ? u"sign_in_refused" : u"sign_in_proved");
    if (!self)
        co_return;
    // Cleared before the signals, so a handler may submit again at once.
    self->setBusy(false);
    if (refusal)
        Q_EMIT self->refused(*refusal);
    else
        Q_EMIT self->proved();
}

} // namespace velkani
