/*
 * Builds the label and the call name of a minimised call's pill, at construction and again when
 * the language changes.
 */
#include "app/screens/calls/group_call_pill.h"

#include "app/calls/group_call_engine.h"
#include "app/l10n/lang.h"
#include "app/state/app_scope.h"
#include "app/state/app_state.h"

namespace velkani {

GroupCallPillController::GroupCallPillController(QObject* parent) : QObject(parent)
{
    connect(&Lang::instance(), &Lang::revisionChanged, this, &GroupCallPillController::rebuild);
    rebuild();
}

void GroupCallPillController::rebuild()
{
    AppState* state = AppScope::maybeOf(this, &GroupCallPillController::rebuild);
    if (!state)
        return;
    m_callName = state->values().groupCallName;
    // The legs leave out this device, so one is added: with two legs the label counts 3.
    m_label = QStringLiteral("::") + m_callName + QStringLiteral(" · ")
        + QString::number(state->groupCallEngine().legs().size() + 1) + tx(QStringLiteral(" in the call"));
    Q_EMIT changed();
}

} // namespace velkani
