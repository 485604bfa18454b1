#pragma once

// What the recordings list shows of the running transcription: the status
// line and the words recognised most recently, both empty while none runs.
// The stop request goes to the host's transcriber through the state. Main
// thread only.

#include <QString>

namespace velkani {

class TranscriptionProgress {
public:
    const QString& status() const { return m_status; }
    const QString& words() const { return m_words; }
    // Replaces both texts.
    void report(QString status, QString words);

private:
    QString m_status;
    QString m_words;
};

} // namespace velkani
