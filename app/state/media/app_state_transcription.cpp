// The running transcription's texts and its stop: the facade over
// transcription_progress.h.
#include "app/state/app_state.h"

#include "app/state/media/transcription_progress.h"

namespace velkani {

// Creates the progress object on first use, so reporting, cancelling and setting a transcriber all
// work in whichever order they come.
TranscriptionProgress& AppState::transcription()
{
    if (!m_transcription)
        m_transcription = std::make_unique<TranscriptionProgress>();
    return *m_transcription;
}

QString AppState::transcriptionStatus() const
{
    // A const read does not create the object: before its first use the status is an empty string,
    // as are the words below.
    return m_transcription ? m_transcription->status() : QString();
}

QString AppState::transcriptionWords() const
{
    return m_transcription ? m_transcription->words() : QString();
}

void AppState::_setTranscriptionProgress(QString status, QString words)
{
    transcription().report(std::move(status), std::move(words));
    // Comes after the report, so listeners that read back see the new texts.
    notifyListeners();
}

void AppState::cancelTranscription()
{
    transcription().cancel();
}

void AppState::setTranscriber(Transcriber* transcriber)
{
    transcription().setTranscriber(transcriber);
}

} // namespace velkani
