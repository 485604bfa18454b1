/*
 * Swaps in both texts of the running transcription together, by moving them.
 */
#include "app/state/media/transcription_progress.h"

namespace velkani {

void TranscriptionProgress::report(QString status, QString words)
{
    m_status = std::move(status);
    m_words = std::move(words);
}

} // namespace velkani
