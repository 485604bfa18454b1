/*
 * Keeps the pill in step with the call engine's session. Construction, a language change and a
 * one-second tick all lead to rebuild, which reads everything anew and emits changed even when
 * nothing differs. A tick schedules its successor before it rebuilds, so the chain runs on whether
 * or not there is a call.
 */
#include "app/screens/calls/call_pill.h"

#include "app/calls/call_engine.h"
#include "app/l10n/lang.h"
#include "app/screens/calls/call_overlay_rules.h"
#include "app/screens/calls/call_screen_facts.h"
#include "app/state/app_scope.h"
#include "app/state/app_state.h"
#include "app/state/calls/calls_family.h"

namespace velkani {

CallPillController::CallPillController(QObject* parent) : QObject(parent)
{
    connect(&Lang::instance(), &Lang::revisionChanged, this, &CallPillController::rebuild);
    rebuild();
    m_ticker = Clock::instance().schedule(kTick, [this] { tick(); });
}

void CallPillController::tick()
{
    // The assignment destroys the ticker spent one tick earlier; the one running now moves into
    // its place and lives until the next tick.
    m_spentTicker = std::exchange(m_ticker, Clock::instance().schedule(kTick, [this] { tick(); }));
    rebuild();
}

void CallPillController::rebuild()
{
    AppState* state = AppScope::maybeOf(this, &CallPillController::rebuild);
    const CallSessionPtr call = state ? state->callEngine().session() : nullptr;
    m_shown = call != nullptr;
    if (call) {
        const QString name = callContactLabel(*state, call->peer).value_or(tx(QStringLiteral("Velkani call")));
        m_label = call->connectedAt ? name + QStringLiteral(" · ")
                + callDuration(Clock::instance().nowMs() - call->connectedAt->toMSecsSinceEpoch())
                                    : name + tx(QStringLiteral(" · connecting…"));
        m_icon = call->video ? QStringLiteral("videocam") : QStringLiteral("phone");
    }
    Q_EMIT changed();
}

void CallPillController::restore()
{
    if (AppState* state = AppScope::instance().state())
        state->calls().screens().setCallMinimized(false);
}

} // namespace velkani
