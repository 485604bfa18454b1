/*
 * Links the note sheet to the state's call notes. The key m_noteId decides what happens: empty,
 * save adds a note and remove does nothing; set, both act on that note. The static helpers only
 * prepare text for display and store nothing.
 */
#include "app/screens/calls/call_note_editor.h"

#include "app/l10n/lang.h"
#include "app/state/app_scope.h"
#include "app/state/app_state.h"
#include "app/state/calls/calls_family.h"

namespace velkani {

namespace {

// Empty text becomes no value, so a note can be added without a call or a recording.
std::optional<QString> given(const QString& text)
{
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

} // namespace

QString CallNoteEditorController::startTitle(const QString& title, const QString& initialTitle)
{
    return (title.isEmpty() ? initialTitle : title).left(kTitleMax);
}

void CallNoteEditorController::save(const QString& title, const QString& body)
{
    AppState* state = AppScope::instance().state();
    if (!state)
        return;
    CallNotes& notes = state->calls().screen().notes();
    const QString trimmed = title.trimmed();
    if (m_noteId.isEmpty())
        notes.addCallNote(body, given(m_call), given(m_rec), trimmed.isEmpty() ? QStringLiteral("Call note") : trimmed);
    else
        notes.updateCallNote(m_noteId, body, trimmed);
}

void CallNoteEditorController::remove()
{
    if (AppState* state = AppScope::instance().state(); state && !m_noteId.isEmpty())
        state->calls().screen().notes().deleteCallNote(m_noteId);
}

QString CallNoteEditorController::rowTitle(const QString& title)
{
    const QString trimmed = title.trimmed();
    return trimmed.isEmpty() ? tx(QStringLiteral("Call note")) : trimmed;
}

QString CallNoteEditorController::rowText(const QString& body)
{
    // Trimming only decides whether the body is blank; a body with text is returned with its
    // spaces and line breaks.
    return body.trimmed().isEmpty() ? tx(QStringLiteral("No text yet — tap to add.")) : body;
}

} // namespace velkani
