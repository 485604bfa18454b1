#pragma once

// What the recordings list shows of the running transcription: the status
// line and the words recognised most recently, both empty while none runs,
// and the stop request to the host's transcriber. Main thread only.

#include <QPointer>
#include <QString>

namespace velkani {

class Transcriber;

class TranscriptionProgress {
public:
    const QString& status() const { return m_status; }
    const QString& words() const { return m_words; }
    // Replaces both texts.
    void report(QString status, QString words);

    void setTranscriber(Transcriber* transcriber);
    // The transcriber logs a refused "cancel" itself; without one there is
    // nothing to stop.
    void cancel();

private:
    QString m_status;
    QString m_words;
    QPointer<Transcriber> m_transcriber;
};

} // namespace velkani
