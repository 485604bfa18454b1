/*
 * Copies the transcription's status and partial words from the app state for the row to show, and
 * passes its Cancel back to that state.
 */
#include "app/kit/labels/transcribing_row.h"

#include "app/state/app_scope.h"
#include "app/state/app_state.h"
#include "app/state/calls/calls_family.h"

namespace velkani {

TranscribingRowController::TranscribingRowController(QObject* parent) : QObject(parent)
{
    rebuild();
}

void TranscribingRowController::cancel()
{
    if (AppState* state = AppScope::instance().state())
        state->calls().transcripts().cancelTranscription();
}

void TranscribingRowController::rebuild()
{
    // Hands this method to the scope as the callback, so changes lead back here; without a state
    // both strings become empty.
    const AppState* state = AppScope::maybeOf(this, &TranscribingRowController::rebuild);
    QString status = state ? state->calls().transcripts().transcribeStatus() : QString();
    QString words = state ? state->calls().transcripts().transcribePartial() : QString();
    // State changes that touch neither string stop here and do not wake the row's bindings.
    if (status == m_status && words == m_words)
        return;
    m_status = std::move(status);
    m_words = std::move(words);
    Q_EMIT changed();
}

} // namespace velkani
