/*
 * Hands out a support pass, either the kept one or a new one earned through a gate and its code.
 * passForTicket puts a CodeWait in m_wait, newPass opens the gate and suspends on that wait, and
 * offerCode, called meanwhile from outside, fills in the code and finishes it. The code may come
 * before or after the gate's id is known, and both orders end in the same wait.
 */
#include "app/state/support/support_pass.h"

#include "app/l10n/lang.h"
#include "app/state/common/state_log.h"
#include "app/state/support/support_hooks.h"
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

SupportPass::SupportPass(const SupportHooks& hooks) : m_hooks(hooks)
{
}

bool SupportPass::offerCode(const QString& code, const std::optional<QString>& gate)
{
    // Once a wait has finished, later codes are turned away, so the code already taken is not
    // overwritten.
    if (!m_wait || m_wait->done.finished() || !gate || gate->isEmpty())
        return false;
    if (!m_wait->gate) {
        // The oldest goes first: with codes for gates A, B, C and D held, one for E leaves B, C, D
        // and E.
        if (m_wait->held.size() >= kHeldCodes)
            m_wait->held.erase(m_wait->held.begin());
        m_wait->held.emplace_back(*gate, code);
        return true;
    }
    if (*gate != *m_wait->gate)
        return false;
    m_wait->code = code;
    m_wait->done.finish();
    return true;
}

QCoro::Task<QString> SupportPass::passForTicket(BoardApi api)
{
    const LifeToken::Watch life = m_life.watch();
    // A pass with exactly 30'000 ms left is not reused, one with 30'001 is. The use is counted
    // when the pass is handed out, whatever becomes of the post.
    if (m_pass && m_usesLeft > 0 && m_expiryMs - Clock::instance().nowMs() > kReuseMarginMs) {
        --m_usesLeft;
        const QString pass = *m_pass;
        co_return pass;
    }
    const std::optional<QString> account = m_hooks.accountId();
    if (!account || account->isEmpty() || !m_hooks.channelLive() || m_hooks.decoySession()) {
        logState(u"support", u"pass_offline", Json::object());
        throw SupportPassError(tx(u"Velkani is not connected right now, so it cannot confirm this ticket comes from "_s
                                  u"you. Connect to the internet, wait a moment for Velkani to connect, then tap "_s
                                  u"Send again."_s));
    }
    // A newer call replaces the wait; each call clears only its own.
    const auto wait = std::make_shared<CodeWait>();
    m_wait = wait;
    // The failure is kept and thrown again after the cleanup, so the wait is cleared on success
    // and failure alike.
    std::exception_ptr failure;
    QString pass;
    try {
        auto making = newPass(std::move(api), wait, *account);
        pass = co_await std::move(making);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!life.gone() && m_wait == wait)
        m_wait.reset();
    if (failure)
        std::rethrow_exception(failure);
    co_return pass;
}

QCoro::Task<QString> SupportPass::newPass(BoardApi api, std::shared_ptr<CodeWait> wait, QString account)
{
    const LifeToken::Watch life = m_life.watch();
    QString gate;
    try {
        auto starting = api.gateStart(account);
        gate = co_await std::move(starting);
    } catch (const BoardError& error) {
        life.check();
        // The seconds follow the five characters of the prefix: "wait:45" puts 45 into the
        // sentence.
        if (error.code().startsWith(u"wait:"))
            throw SupportPassError(
                tx(u"A confirmation was asked for a moment ago. Wait %1 seconds, then tap Send again."_s)
                    .arg(error.code().mid(5)));
        throw refused(error.code());
    } catch (const std::exception&) {
        life.check();
        throw unreachable();
    }
    // Nothing suspends between setting the gate and searching the held codes, so no code can slip
    // through between the two. If two held codes name this gate, the later one is used.
    wait->gate = gate;
    for (const auto& [heldGate, heldCode] : wait->held) {
        if (heldGate == gate) {
            wait->code = heldCode;
            wait->done.finish();
        }
    }
    wait->held.clear();

    // The gate is open: from here the relay's code is waited for.
    logState(u"support", u"pass_code_wait", Json::object());
    auto waiting = wait->done.wait(kCodeWait);
    const bool arrived = co_await std::move(waiting);
    if (!arrived || !wait->code) {
        life.check();
        logState(u"support", u"pass_code_timeout", Json::object());
        throw SupportPassError(
            tx(u"The confirmation did not reach Velkani. Check that Velkani is connected, then tap Send again."_s));
    }
    life.check();

    BoardPass got;
    try {
        auto confirming = api.gateConfirm(gate, *wait->code);
        got = co_await std::move(confirming);
    } catch (const BoardError& error) {
        life.check();
        throw refused(error.code());
    } catch (const std::exception&) {
        life.check();
        throw unreachable();
    }
    life.check();
    m_pass = got.pass;
    // Without an end from the board the pass counts as good for 25 minutes, and is reused while
    // more than the margin is left, so for just under 24.5 minutes.
    m_expiryMs = got.untilMs.value_or(Clock::instance().nowMs() + kDefaultLifeMs);
    // The caller takes one use at once: a pass with 3 uses leaves 2, and one with a single use
    // leaves 0, so the next call opens a new gate.
    m_usesLeft = got.uses - 1;
    logState(u"support", u"pass_ok", Json { { "uses", got.uses } });
    const QString pass = got.pass;
    co_return pass;
}

} // namespace velkani
