#include "app/state/media/transcription_progress.h"

#include "app/platform/transcriber.h"

namespace velkani {

void TranscriptionProgress::report(QString status, QString words)
{
    m_status = std::move(status);
    m_words = std::move(words);
}

void TranscriptionProgress::setTranscriber(Transcriber* transcriber)
{
    m_transcriber = transcriber;
}

void TranscriptionProgress::cancel()
{
    if (m_transcriber)
        m_transcriber->cancel();
}

} // namespace velkani
