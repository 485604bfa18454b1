#pragma once

// Reads a PCM WAV file block by block as 16 kHz mono 16-bit samples, through
// the recorder's converter, whatever its rate and channel count.

#include "host/source_converter.h"

#include <QFile>

#include <cstdint>
#include <vector>

namespace velkani::host {

class WavReader {
public:
    enum class OpenResult { Ok, Unreadable, NotPcm };

    // Unreadable: missing, not a RIFF/WAVE file, or without its chunks.
    // NotPcm: a WAV file of another coding (float, compressed, 8 or 24 bits).
    OpenResult open(const QString& path);
    // Appends the next block (about 100 ms) of samples; false at the end.
    bool next(std::vector<std::int16_t>& out);

private:
    QFile m_file;
    SourceConverter m_converter;
    std::uint32_t m_frameBytes = 0;
    std::uint32_t m_blockFrames = 0;
    qint64 m_dataLeft = 0;
};

} // namespace velkani::host
