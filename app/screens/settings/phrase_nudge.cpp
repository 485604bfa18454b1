/*
 * Stores that the recovery-words nudge was closed, in a task that nobody awaits, so a failure ends
 * in the event log.
 */
#include "app/screens/settings/phrase_nudge.h"

#include "app/diag/event_log.h"
#include "app/state/app_scope.h"
#include "app/state/app_state.h"
#include "app/state/own_account/own_account_family.h"

namespace velkani {

void PhraseNudge::dismiss()
{
    dismissing();
}

QCoro::Task<> PhraseNudge::dismissing()
{
    try {
        AppState* state = AppScope::instance().state();
        // Without a state there is nothing to store into, and the call does nothing.
        if (!state)
            co_return;
        auto storing = state->ownAccount().dismissPhraseNudge();
        co_await std::move(storing);
    } catch (const std::exception& error) {
        EventLog::instance().logError(u"dismiss_phrase_nudge", error);
    }
}

} // namespace velkani
