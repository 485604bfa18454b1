/*
 * Covers the app while a PIN reset waits for its due time, then lets the user choose the new PIN.
 * start() stores the context for notices, asks the state at once and begins a repeating tick that
 * refreshes the texts and now and then asks again. choose() hands the state an asker; when the
 * state calls it, askPage() signals for a page and waits on m_page until pinPageClosed() or the
 * destructor resolves it. Only one choice runs at a time, kept so by m_busy.
 */
#include "pin_reset_wait_cover.h"

#include "account_texts.h"
#include "app/diag/event_log.h"
#include "app/l10n/lang.h"
#include "app/state/account/account_family.h"
#include "app/state/app_scope.h"
#include "app/state/app_state.h"
#include "app/state/own_account/own_account_family.h"
#include "pin_ask_page.h"
#include "pin_flows.h"

#include <QDateTime>

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

// None stands both for no state and for no recorded due time.
std::optional<qint64> dueAtMs()
{
    const AppState* state = AppScope::instance().state();
    return state ? state->settings().account.pinResetDueAt : std::nullopt;
}

} // namespace

PinResetWaitCoverController::PinResetWaitCoverController(QObject* parent) : QObject(parent)
{
    AppScope::maybeOf(this, &PinResetWaitCoverController::changed);
}

PinResetWaitCoverController::~PinResetWaitCoverController()
{
    // A page still open answers nothing more to the state.
    if (m_page)
        m_page->resolve(PinCancelled {});
}

bool PinResetWaitCoverController::due() const
{
    const std::optional<qint64> at = dueAtMs();
    // No recorded time counts as due, and so does the exact moment: with a due time of 10000, 9999
    // still waits and 10000 does not.
    return !at || *at <= Clock::instance().nowMs();
}

QString PinResetWaitCoverController::title() const
{
    return due() ? tx(u"Choose your new Velkani PIN"_s) : tx(u"Your PIN reset is under way"_s);
}

QString PinResetWaitCoverController::text() const
{
    if (due())
        return tx(u"The 7 days are up. Choose your new PIN and Velkani carries on here."_s);
    const std::optional<qint64> at = dueAtMs();
    // due() was false, which it can only be when a time is recorded, so *at holds a value here.
    return tx(u"You can choose your new PIN here on "_s) + _when(QDateTime::fromMSecsSinceEpoch(*at))
        + tx(u". Velkani will remind you that day; nothing to remember. Every device of yours was told, and any of "
             u"them can cancel it."_s);
}

void PinResetWaitCoverController::start(QQuickItem* context)
{
    // Stored before the first check, because stillShown() fails on an empty context and the notice
    // would be dropped.
    m_context = context;
    check();
    m_ticker = Clock::instance().schedule(kTick, [this] { tick(); });
}

void PinResetWaitCoverController::tick()
{
    ++m_ticks;
    // The call that fired runs now: it is kept until the next tick.
    m_spent = std::move(m_ticker);
    m_ticker = Clock::instance().schedule(kTick, [this] { tick(); });
    // Sent on every tick, as the passing of the due time raises no signal of its own and the texts
    // depend on the clock.
    Q_EMIT changed();
    if (m_ticks % kCheckEvery == 0)
        check();
}

QCoro::Task<> PinResetWaitCoverController::check()
{
    QPointer<PinResetWaitCoverController> self = this;
    AppState* state = AppScope::instance().state();
    if (!state)
        co_return;
    auto asking = state->account().refreshResetWait();
    const std::optional<QString> sentence = co_await std::move(asking);
    // `self` is tested first, since m_context belongs to the controller.
    if (self && sentence && stillShown(m_context, state))
        flowNotice(m_context, *sentence, u"info"_s);
}

void PinResetWaitCoverController::choose()
{
    if (!due() || m_busy)
        return;
    runChoose();
}

QCoro::Task<> PinResetWaitCoverController::runChoose()
{
    QPointer<PinResetWaitCoverController> self = this;
    AppState* state = AppScope::instance().state();
    if (!state)
        co_return;
    // Set before the first wait, so a second choose() is turned away while this one runs.
    m_busy = true;
    Q_EMIT changed();
    // The state may call this after the cover is gone, so it looks at `self` and answers with a
    // cancel. A lambda coroutine reads its captures from the function object, which this local
    // keeps until the flow ends.
    const AccountPin::Asker ask = [self](PinAsk request) -> QCoro::Task<PinAnswer> {
        if (!self)
            co_return PinCancelled {};
        auto asking = self->askPage(std::move(request));
        const PinAnswer answer = co_await std::move(asking);
        co_return answer;
    };
    std::optional<QString> sentence;
    // An exception becomes a sentence, so the code below still clears m_busy and the user can try
    // again.
    try {
        auto finishing = state->ownAccount().completePinResetHere(ask);
        sentence = co_await std::move(finishing);
    } catch (const std::exception& error) {
        EventLog::instance().logError(u"pin_reset_choose_fail", error);
        sentence = tx(u"Something went wrong. Try again."_s);
    }
    if (!self)
        co_return;
    m_busy = false;
    Q_EMIT changed();
    if (sentence && *sentence != u"Cancelled."_s && stillShown(m_context, state))
        flowNotice(m_context, *sentence, u"error"_s);
}

QCoro::Task<PinAnswer> PinResetWaitCoverController::askPage(PinAsk ask)
{
    // Held here as well as in m_page, so the pending answer outlives the member being cleared when
    // the page closes.
    const auto page = std::make_shared<Pending<PinAnswer>>();
    // Set before the signal, so that a page closing straight from a handler finds the answer it
    // must resolve.
    m_page = page;
    Q_EMIT pinPageWanted(pinAskForPage(ask));
    const PinAnswer answer = co_await page->wait();
    co_return answer;
}

void PinResetWaitCoverController::pinPageClosed(const QString& answer, const QString& pin)
{
    // m_page is emptied before resolving: if the resumed flow asks for another page, that page's
    // pending answer is not wiped, and a repeated close finds nothing to resolve.
    if (const std::shared_ptr<Pending<PinAnswer>> page = std::exchange(m_page, nullptr))
        page->resolve(pinAnswerNamed(answer, pin).value_or(PinAnswer(PinCancelled {})));
}

} // namespace velkani
