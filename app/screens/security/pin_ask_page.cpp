/*
 * Turns a PIN request of the state into a map for the page, runs the pad for it, and turns the
 * page's closing answer back into a typed one. setAsk() comes first and resets the entry; typed()
 * then either keeps a first entry, refuses, or emits answered(). The lock is worked out from the
 * request's end time at each read, and tick() only makes the page read it again.
 */
#include "pin_ask_page.h"

#include "app/data/app_pin.h"
#include "app/l10n/lang.h"
#include "pin_setup_gate.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace velkani {

namespace {

QString pinAskKindName(PinAskKind kind)
{
    switch (kind) {
    case PinAskKind::choose:
        return u"choose"_s;
    case PinAskKind::restore:
        return u"restore"_s;
    case PinAskKind::confirm:
        break;
    }
    // Confirm shares this return with values outside the enum, so the function has a result on
    // every path.
    return u"confirm"_s;
}

} // namespace

QVariantMap pinAskForPage(const PinAsk& ask)
{
    // Optional fields are left out rather than set to a default: a missing "lockedUntil" reads as
    // no lock, a missing "triesLeft" as no hint.
    QVariantMap page { { u"kind"_s, pinAskKindName(ask.kind) } };
    if (ask.message)
        page.insert(u"message"_s, *ask.message);
    if (ask.triesLeft)
        page.insert(u"triesLeft"_s, *ask.triesLeft);
    if (ask.lockedUntilMs)
        page.insert(u"lockedUntil"_s, *ask.lockedUntilMs);
    return page;
}

std::optional<PinAnswer> pinAnswerNamed(const QString& answer, const QString& pin)
{
    if (answer == u"typed")
        return PinTyped { pin };
    if (answer == u"forgot")
        return PinForgot {};
    if (answer == u"forgot_passkey")
        return PinForgotPasskey {};
    // An unknown name is no answer; PinResetWaitCoverController::pinPageClosed() turns that into a
    // cancel.
    return std::nullopt;
}

PinAskController::PinAskController(QObject* parent) : QObject(parent)
{
}

PinAskController::~PinAskController() = default;

void PinAskController::setAsk(const QVariantMap& ask)
{
    m_ask = ask;
    m_kind = ask.value(u"kind"_s).toString();
    const QString message = ask.value(u"message"_s).toString();
    m_error = message.isEmpty() ? std::nullopt : std::optional<QString>(message);
    // A first entry made for the previous request must not be matched against digits typed for
    // this one.
    m_first.reset();
    Q_EMIT changed();
    tick();
}

qint64 PinAskController::lockMs() const
{
    const QVariant until = m_ask.value(u"lockedUntil"_s);
    if (!until.isValid())
        return 0;
    // Clamped so that a past end reads as unlocked: an end of 5000 at time 8000 gives 0, not
    // -3000.
    return std::max<qint64>(0, until.toLongLong() - Clock::instance().nowMs());
}

// Rebuilds every second while the lock lasts, and once more as it ends.
void PinAskController::tick()
{
    m_ticker.reset();
    if (!locked())
        return;
    m_ticker = Clock::instance().schedule(1s, [this] {
        Q_EMIT changed();
        tick();
    });
}

QString PinAskController::title() const
{
    if (!choosing())
        return tx(u"Enter your Velkani PIN"_s);
    return m_first ? tx(u"Enter it again"_s) : tx(u"Choose a new Velkani PIN"_s);
}

QString PinAskController::text() const
{
    if (choosing())
        return tx(u"Six digits of your own, not your "_s) + tx(u"device"_s) + tx(u"\u2019s passcode."_s);
    if (m_kind == u"restore")
        return tx(u"Your 12 words are right. This account also has a Velkani PIN, the six digits that open Velkani "
                  u"on your other devices."_s);
    return tx(u"Your account needs your Velkani PIN to sign in on this device again: the PIN was changed or "
              u"\"Not me\" was used on another device, or Velkani was installed again here."_s);
}

QString PinAskController::errorText() const
{
    // During a lock the hint carries the countdown, so the error gives way and returns when the
    // lock ends.
    return locked() ? QString() : m_error.value_or(QString());
}

QString PinAskController::hintText() const
{
    if (locked())
        return tx(u"Too many wrong PINs. Try again in "_s) + AppPin::countdown(lockMs());
    const int tries = m_ask.value(u"triesLeft"_s, 0).toInt();
    // An error takes precedence over the count of tries; a missing count reads as 0 and shows
    // nothing.
    if (!m_error && tries >= 1)
        return QString::number(tries) + tx(u" tries left"_s);
    return QString();
}

void PinAskController::typed(const QString& digits)
{
    if (locked())
        return;
    if (choosing() && !m_first) {
        m_error = AppPin::validate(digits);
        // Raised for a good entry too, since the pad must be empty for the second one. A refused
        // entry leaves m_first unset, so the first step repeats.
        ++m_attempts;
        if (!m_error)
            m_first = digits;
        Q_EMIT changed();
        return;
    }
    // A mismatch starts over from the first entry: 135790 followed by 135791 drops both, and the
    // next digits count as a first entry again.
    if (choosing() && digits != *m_first) {
        m_first.reset();
        m_error = tx(PinSetupGateController::kMismatch);
        ++m_attempts;
        Q_EMIT changed();
        return;
    }
    // Reached at once when confirming or restoring, and when choosing only after two equal
    // entries.
    Q_EMIT answered(u"typed"_s, digits);
}

} // namespace velkani
