/*
 * Builds the open-source term, runs the start behind the accept button and forwards the smaller
 * actions to the app state. The start runs as a detached coroutine that reports through a shared
 * outcome, while the waiting coroutine keeps the busy display up for a minimum time and stops
 * waiting at a limit. Without an app state the actions do nothing.
 */
#include "eula_screen.h"

#include "app/data/account_slots.h"
#include "app/l10n/lang.h"
#include "app/state/account/account_family.h"
#include "app/state/app_scope.h"
#include "app/state/app_state.h"
#include "app/state/common/completion.h"
#include "app/util/clock.h"

#include <QPointer>

#include <memory>

using namespace Qt::StringLiterals;

namespace velkani {

EulaController::EulaController(QObject* parent) : QObject(parent)
{
    AppScope::maybeOf(this, &EulaController::changed);
}

bool EulaController::freshStartNotice() const
{
    const AppState* state = AppScope::instance().state();
    return state && state->account().freshStartNotice();
}

bool EulaController::hasRememberedAccounts() const
{
    return !AccountSlots::entries().isEmpty();
}

QString EulaController::openCoreText(const QString& licence, const QString& sourceUrl)
{
    QString text = u"Velkani\u2019s core, the app and the relay, is open source under the "_s + licence;
    text += sourceUrl.isEmpty() ? u"."_s : u", published at "_s + sourceUrl + u"."_s;
    return text
        + u" Anyone can check, line by line, that its design collects no personal data. "
          u"An independent security audit of the full product is in progress."_s;
}

QString EulaController::openCoreText()
{
    return openCoreText(QStringLiteral(VELKANI_LICENCE), QStringLiteral(VELKANI_SOURCE_URL));
}

void EulaController::go()
{
    if (!m_busy)
        runGo();
}

QCoro::Task<> EulaController::runGo()
{
    QPointer<EulaController> self = this;
    AppState* state = AppScope::instance().state();
    if (!state)
        co_return;
    // Behind the welcome-back gate only the terms are accepted; no quick start runs and the busy
    // flag stays down.
    if (state->values().welcomeBackGate) {
        auto accepting = state->account().acceptEula();
        co_await std::move(accepting);
        co_return;
    }
    m_busy = true;
    m_error.reset();
    Q_EMIT changed();

    // The outcome travels through a completion: the wait below may give up
    // on the start, which goes on by itself.
    struct Outcome {
        Completion done;
        std::optional<QString> failure;
    };
    // Shared ownership keeps the outcome alive for a start that finishes after this coroutine has
    // given up and returned.
    const auto outcome = std::make_shared<Outcome>();
    [](AppState* on, std::shared_ptr<Outcome> into) -> QCoro::Task<> {
        auto starting = on->account().quickStart();
        into->failure = co_await std::move(starting);
        into->done.finish();
    }(state, outcome);
    auto minimum = delayFor(kMinimumBusy);
    co_await std::move(minimum);
    // The minimum is already spent, so 24,300 ms remain and the whole wait is limited to 25 s.
    auto waiting = outcome->done.wait(kStartLimit - kMinimumBusy);
    const bool finished = co_await std::move(waiting);
    if (!self)
        co_return;
    // On success the busy flag stays set, so go() ignores further taps until the screen is
    // replaced.
    if (finished && !outcome->failure) {
        Q_EMIT started();
        co_return;
    }
    m_busy = false;
    // The failure text is read only after a finished start; after a timeout the start may still be
    // running.
    m_error = finished ? *outcome->failure : tx(kTimedOut);
    Q_EMIT changed();
}

void EulaController::dismissFreshStartNotice()
{
    if (AppState* state = AppScope::instance().state())
        state->account().dismissFreshStartNotice();
}

void EulaController::acceptEula()
{
    if (AppState* state = AppScope::instance().state())
        state->account().acceptEula();
}

void EulaController::signInToRemembered()
{
    runSignIn();
}

QCoro::Task<> EulaController::runSignIn()
{
    AppState* state = AppScope::instance().state();
    if (!state)
        co_return;
    auto signingOut = AccountSlots::setActive(AccountSlots::active(), false);
    co_await std::move(signingOut);
    // The state may have been replaced during the wait, so the old pointer is compared before it
    // is used.
    if (AppScope::instance().state() == state && state->restartRoot) {
        auto restarting = state->restartRoot();
        co_await std::move(restarting);
    }
}

} // namespace velkani
