#pragma once

// A minute of espeak-ng speech in a WAV file, for the transcription
// benchmarks, and the seconds of audio in a WAV file as the host's
// transcriber reads it.

#include "host/wav_reader.h"
#include "tests/support/speech.h"

#include <QString>
#include <QTemporaryDir>

#include <cstdint>
#include <vector>

namespace velkani::bench {

inline double speechSeconds(const QString& path)
{
    host::WavReader reader;
    if (reader.open(path) != host::WavReader::OpenResult::Ok)
        return 0;
    std::vector<std::int16_t> samples;
    while (reader.next(samples)) { }
    return double(samples.size()) / 16000.0;
}

// The file in `dir`; empty when espeak-ng cannot speak.
inline QString minuteOfSpeech(const QTemporaryDir& dir)
{
    const QString sentence
        = QStringLiteral("the quick brown fox jumps over the lazy dog while the weather stays warm. ");
    QString words;
    const QString path = dir.filePath(QStringLiteral("minute.wav"));
    do {
        words += sentence.repeated(4);
        if (!test::speakInto(path, words))
            return {};
    } while (speechSeconds(path) < 60.0);
    return path;
}

} // namespace velkani::bench
