#pragma once

// Writes a recording as a canonical 44-byte-header WAV file: 16 kHz, mono,
// signed 16-bit PCM. The header is written with no data first and rewritten
// with the true sizes at `finish`. The file is readable by the user alone,
// since it holds a call in the clear until the app seals it.

#include <QString>

#include <cstdint>
#include <vector>

namespace velkani::host {

class WavWriter {
public:
    static constexpr std::uint32_t sampleRate = 16000;
    // The size fields are 32-bit: the data stops growing before the RIFF size
    // (data bytes + 36) would overflow, keeping the header true.
    static constexpr std::uint32_t maxDataBytes = (0xFFFFFFFFU - 36U) & ~1U;

    WavWriter() = default;
    ~WavWriter();
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;

    // Creates or truncates the file and writes the empty header.
    bool open(const QString& path);
    // Appends what still fits; the answer is the number of samples written.
    std::size_t append(const std::vector<std::int16_t>& samples);
    // Rewrites the header with the data written, and closes the file.
    void finish();

    // The 44 header bytes for `dataBytes` bytes of samples.
    static std::vector<unsigned char> header(std::uint32_t dataBytes);

private:
    int m_fd = -1;
    std::uint32_t m_dataBytes = 0;
};

} // namespace velkani::host
