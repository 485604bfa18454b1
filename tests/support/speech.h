#pragma once

// Spoken test audio: espeak-ng reads words into a WAV file (mono, 16-bit,
// at its own rate), for the recognizer and the recorder's tests.

#include <QProcess>
#include <QString>
#include <QStringList>

namespace velkani::test {

// False when espeak-ng is missing or fails. `options` go before the words
// (a voice, a speed).
inline bool speakInto(const QString& wavPath, const QString& words, const QStringList& options = {})
{
    QProcess espeak;
    espeak.start(QStringLiteral("espeak-ng"), options + QStringList { QStringLiteral("-w"), wavPath, words });
    return espeak.waitForFinished(60000) && espeak.exitStatus() == QProcess::NormalExit && espeak.exitCode() == 0;
}

} // namespace velkani::test
