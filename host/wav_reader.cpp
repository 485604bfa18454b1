/*
 * Walks the chunks of a RIFF file up to the sample data, then hands that data out in blocks of
 * about a tenth of a second, converted on the way. `open` settles the source format, the frame
 * size and the bytes left, and leaves the file position at the first sample; `next` relies on all
 * of these, so it may only follow an `open` that answered Ok. The count of bytes left ends the
 * reading, so chunks behind the samples are not taken for sound.
 */
#include "host/wav_reader.h"

#include <QtEndian>

#include <cstring>

namespace velkani::host {

namespace {

constexpr std::uint16_t formatPcm = 1;
constexpr std::uint16_t formatExtensible = 0xFFFE;

std::uint16_t le16(const char* bytes)
{
    return qFromLittleEndian<std::uint16_t>(bytes);
}

std::uint32_t le32(const char* bytes)
{
    return qFromLittleEndian<std::uint32_t>(bytes);
}

} // namespace

WavReader::OpenResult WavReader::open(const QString& path)
{
    m_file.setFileName(path);
    if (!m_file.open(QIODevice::ReadOnly))
        return OpenResult::Unreadable;
    const QByteArray riff = m_file.read(12);
    if (riff.size() != 12 || !riff.startsWith("RIFF") || riff.mid(8, 4) != "WAVE")
        return OpenResult::Unreadable;
    bool haveFormat = false;
    SourceFormat format;
    for (;;) {
        const QByteArray chunk = m_file.read(8);
        if (chunk.size() != 8)
            return OpenResult::Unreadable;
        const std::uint32_t size = le32(chunk.constData() + 4);
        if (chunk.startsWith("fmt ")) {
            // Chunks are padded to an even length: a size of 17 takes 18 bytes from the file.
            const QByteArray body = m_file.read(size + (size & 1));
            if (size < 16 || body.size() < qsizetype(size))
                return OpenResult::Unreadable;
            std::uint16_t tag = le16(body.constData());
            // An extensible header names its coding by the first two bytes of its subformat.
            if (tag == formatExtensible && size >= 40)
                tag = le16(body.constData() + 24);
            format.channels = le16(body.constData() + 2);
            format.rate = le32(body.constData() + 4);
            format.bits = le16(body.constData() + 14);
            format.isFloat = false;
            if (tag != formatPcm || (format.bits != 16 && format.bits != 32) || format.channels == 0
                || format.rate == 0)
                return OpenResult::NotPcm;
            haveFormat = true;
        } else if (chunk.startsWith("data")) {
            if (!haveFormat)
                return OpenResult::Unreadable;
            // A size field larger than the file is limited to the bytes really there.
            m_dataLeft = std::min<qint64>(size, m_file.size() - m_file.pos());
            break;
        } else if (!m_file.seek(m_file.pos() + size + (size & 1))) {
            return OpenResult::Unreadable;
        }
    }
    m_converter.open(format);
    m_frameBytes = std::uint32_t(format.channels) * (format.bits / 8);
    // Stereo 16-bit sound at 44100 Hz has 4-byte frames and blocks of 4410 frames; the minimum of
    // 1 keeps a rate below 10 from ending the reading at once.
    m_blockFrames = std::max<std::uint32_t>(1, format.rate / 10);
    return OpenResult::Ok;
}

bool WavReader::next(std::vector<std::int16_t>& out)
{
    const qint64 wanted = std::min<qint64>(m_dataLeft, qint64(m_blockFrames) * m_frameBytes);
    // With 4-byte frames and 10 bytes left, 8 are read; the next call rounds the last 2 down to 0
    // and ends.
    const qint64 whole = wanted - wanted % m_frameBytes;
    if (whole <= 0)
        return false;
    const QByteArray block = m_file.read(whole);
    const qint64 frames = block.size() / m_frameBytes;
    if (frames <= 0)
        return false;
    m_dataLeft -= block.size();
    m_converter.convert(block.constData(), std::size_t(frames), false, out);
    return true;
}

} // namespace velkani::host
