#include "app/state/support/support_pass.h"

#include "app/l10n/lang.h"
#include "app/state/app_state.h"
#include "app/state/weak_state.h"
#include "app/util/clock.h"

#include <exception>

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

SupportPassError unreachable()
{
    return SupportPassError(tx(u"Could not reach the support board. Check the connection and try again."_s));
}

SupportPassError refused(const QString& code)
{
    return SupportPassError(
        tx(u"The support board could not confirm this ticket (%1). Try again in a moment."_s).arg(code));
}

} // namespace

SupportPass::SupportPass(AppState& state) : m_state(&state)
{
}

bool SupportPass::offerCode(const QString& code, const std::optional<QString>& gate)
{
    if (!m_wait || m_wait->done.finished())
        return false;
    if (gate && m_wait->gate && *gate != *m_wait->gate)
        return false;
    m_wait->code = code;
    m_wait->done.finish();
    return true;
}

QCoro::Task<QString> SupportPass::passForTicket(BoardApi api)
{
    const QPointer<AppState> state = m_state;
    AppState& s = *state;
    if (m_pass && m_usesLeft > 0 && m_expiryMs - Clock::instance().nowMs() > kReuseMarginMs) {
        --m_usesLeft;
        const QString pass = *m_pass;
        co_return pass;
    }
    const std::optional<QString> account = s.values().accountId;
    if (!account || account->isEmpty() || !s.channelLive() || s.values().duressActive) {
        s._log(u"support"_s, u"pass_offline"_s, Json::object());
        throw SupportPassError(tx(u"Velkani is not connected right now, so it cannot confirm this ticket comes from "_s
                                  u"you. Connect to the internet, wait a moment for Velkani to connect, then tap "_s
                                  u"Send again."_s));
    }
    // A newer call replaces the wait; each call clears only its own.
    const auto wait = std::make_shared<CodeWait>();
    m_wait = wait;
    std::exception_ptr failure;
    QString pass;
    try {
        auto making = newPass(std::move(api), wait, *account);
        pass = co_await std::move(making);
    } catch (...) {
        failure = std::current_exception();
    }
    if (state && m_wait == wait)
        m_wait.reset();
    if (failure)
        std::rethrow_exception(failure);
    co_return pass;
}

QCoro::Task<QString> SupportPass::newPass(BoardApi api, std::shared_ptr<CodeWait> wait, QString account)
{
    const QPointer<AppState> state = m_state;
    QString gate;
    try {
        auto starting = api.gateStart(account);
        gate = co_await std::move(starting);
    } catch (const BoardError& error) {
        alive(state);
        if (error.code().startsWith(u"wait:"))
            throw SupportPassError(
                tx(u"A confirmation was asked for a moment ago. Wait %1 seconds, then tap Send again."_s)
                    .arg(error.code().mid(5)));
        throw refused(error.code());
    } catch (const std::exception&) {
        alive(state);
        throw unreachable();
    }
    wait->gate = gate;

    auto waiting = wait->done.wait(kCodeWait);
    const bool arrived = co_await std::move(waiting);
    if (!arrived || !wait->code) {
        alive(state)._log(u"support"_s, u"pass_code_timeout"_s, Json::object());
        throw SupportPassError(
            tx(u"The confirmation did not reach Velkani. Check that Velkani is connected, then tap Send again."_s));
    }
    alive(state);

    BoardPass got;
    try {
        auto confirming = api.gateConfirm(gate, *wait->code);
        got = co_await std::move(confirming);
    } catch (const BoardError& error) {
        alive(state);
        throw refused(error.code());
    } catch (const std::exception&) {
        alive(state);
        throw unreachable();
    }
    AppState& s = alive(state);
    m_pass = got.pass;
    m_expiryMs = got.untilMs.value_or(Clock::instance().nowMs() + kDefaultLifeMs);
    m_usesLeft = got.uses - 1;
    s._log(u"support"_s, u"pass_ok"_s, Json { { "uses", got.uses } });
    const QString pass = got.pass;
    co_return pass;
}

} // namespace velkani
