/*
 * Streams samples into a file whose header can only be completed at the end. `open` writes a
 * header that announces no data, `append` adds samples behind it and counts the bytes, and
 * `finish` goes back to the start to write the header again with that count. A descriptor of -1
 * means that no file is open; `finish` then does nothing, which lets both `open` and the
 * destructor call it at any time.
 */
#include "host/wav_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace velkani::host {

namespace {

void putText(std::vector<unsigned char>& out, const char* text)
{
    out.insert(out.end(), text, text + 4);
}

void putLittle(std::vector<unsigned char>& out, std::uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back((value >> (8 * i)) & 0xFF);
}

bool writeAll(int fd, const void* data, std::size_t size)
{
    const auto* bytes = static_cast<const unsigned char*>(data);
    while (size > 0) {
        // One call may take only part of the bytes or be interrupted by a signal, so the loop goes
        // on from where the last one stopped.
        const ssize_t written = ::write(fd, bytes, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        bytes += written;
        size -= std::size_t(written);
    }
    return true;
}

} // namespace

std::vector<unsigned char> WavWriter::header(std::uint32_t dataBytes)
{
    std::vector<unsigned char> out;
    out.reserve(44);
    putText(out, "RIFF");
    // The RIFF size leaves out its own first 8 bytes: 32000 data bytes, one second, give 32036.
    putLittle(out, dataBytes + 36, 4);
    putText(out, "WAVE");
    putText(out, "fmt ");
    putLittle(out, 16, 4);
    putLittle(out, 1, 2); // PCM
    putLittle(out, 1, 2); // mono
    putLittle(out, sampleRate, 4);
    putLittle(out, sampleRate * 2, 4);
    putLittle(out, 2, 2);
    putLittle(out, 16, 2);
    putText(out, "data");
    putLittle(out, dataBytes, 4);
    return out;
}

WavWriter::~WavWriter()
{
    finish();
}

bool WavWriter::open(const QString& path)
{
    finish();
    const QByteArray native = path.toLocal8Bit();
    if (native.isEmpty())
        return false;
    m_fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (m_fd < 0)
        return false;
    // An existing file keeps its mode through O_CREAT: narrow it as well.
    ::fchmod(m_fd, S_IRUSR | S_IWUSR);
    m_dataBytes = 0;
    const std::vector<unsigned char> empty = header(0);
    if (!writeAll(m_fd, empty.data(), empty.size())) {
        ::close(m_fd);
        // Back to the closed state, so that a later `finish` does not touch a descriptor number
        // that may already belong to another file.
        m_fd = -1;
        ::unlink(native.constData());
        return false;
    }
    return true;
}

std::size_t WavWriter::append(const std::vector<std::int16_t>& samples)
{
    if (m_fd < 0)
        return 0;
    // Both byte counts are even, so the division loses nothing; samples beyond the room are
    // dropped and show in the answer.
    const std::size_t room = (maxDataBytes - m_dataBytes) / 2;
    const std::size_t count = std::min(room, samples.size());
    if (count == 0 || !writeAll(m_fd, samples.data(), count * 2))
        return 0;
    m_dataBytes += std::uint32_t(count * 2);
    return count;
}

void WavWriter::finish()
{
    if (m_fd < 0)
        return;
    const std::vector<unsigned char> final = header(m_dataBytes);
    if (::lseek(m_fd, 0, SEEK_SET) == 0)
        writeAll(m_fd, final.data(), final.size());
    ::close(m_fd);
    m_fd = -1;
}

} // namespace velkani::host
