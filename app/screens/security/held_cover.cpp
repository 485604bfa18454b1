/*
 * Words the cover of a cut-off device and starts the cancelling of a lost report. The title, the
 * text and cancelReport() each ask blocked() first, so a device both blocked and reported reads as
 * blocked and cannot start the cancel flow. Anything not blocked is worded as reported lost.
 */
#include "held_cover.h"

#include "account_flows.h"
#include "account_texts.h"
#include "app/l10n/lang.h"
#include "app/state/app_scope.h"
#include "app/state/app_state.h"

#include <QDateTime>

using namespace Qt::StringLiterals;

namespace velkani {

HeldCoverController::HeldCoverController(QObject* parent) : QObject(parent)
{
    AppScope::maybeOf(this, &HeldCoverController::changed);
}

bool HeldCoverController::blocked() const
{
    const AppState* state = AppScope::instance().state();
    return state && state->values().deviceBlocked;
}

QString HeldCoverController::title() const
{
    return blocked() ? tx(u"This device was blocked"_s) : tx(u"This device was reported lost"_s);
}

QString HeldCoverController::text() const
{
    if (blocked())
        return tx(u"It was blocked from the account on another device of the account\u2019s owner. It receives "
                  u"nothing more."_s);
    const AppState* state = AppScope::instance().state();
    // The erase time is in milliseconds since the epoch; as a QDateTime it can go through _when,
    // which shows it in local time.
    const std::optional<qint64> at = state ? state->eraseAtMs() : std::nullopt;
    const std::optional<QDateTime> eraseAt
        = at ? std::optional<QDateTime>(QDateTime::fromMSecsSinceEpoch(*at)) : std::nullopt;
    return tx(u"It is cut off from the account and erases itself on "_s) + _when(eraseAt)
        + tx(u", unless the report is cancelled. If this is your device, cancel it with your Velkani PIN."_s);
}

void HeldCoverController::cancelReport(QQuickItem* context)
{
    AppState* state = AppScope::instance().state();
    if (!state || blocked())
        return;
    // The flow starts at once and goes on after its handle is dropped, so the click handler
    // returns without waiting.
    auto cancelling = runCancelLostFlow(context, state, alertCancelLostWords());
    Q_UNUSED(cancelling);
}

} // namespace velkani
