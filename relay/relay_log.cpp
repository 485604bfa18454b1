/*
 * Keeps a bounded tail of JSON log lines in memory and copies each line to a file when one is set.
 * Appending stamps the line, writes it out, stores it beside its byte length in a second queue,
 * then trims from the front; the two queues must grow and shrink together, or the byte total
 * drifts. Trimming leaves the file alone.
 */
#include "relay/relay_log.h"

#include <QDateTime>

namespace velkani::relay {

void RelayLog::setCaps(qsizetype lines, qint64 bytes)
{
    m_maxLines = std::max<qsizetype>(lines, 1);
    m_maxBytes = std::max<qint64>(bytes, 1);
    trim();
}

// The current file is replaced only once the new one is open, so a failed call leaves logging as
// it was.
bool RelayLog::setFile(const QString& path)
{
    auto file = std::make_unique<QFile>(path);
    if (!file->open(QIODevice::Append | QIODevice::WriteOnly))
        return false;
    m_file = std::move(file);
    return true;
}

void RelayLog::append(Json line)
{
    line["t"] = QDateTime::currentMSecsSinceEpoch();
    const QByteArray text = QByteArray::fromStdString(line.dump()) + '\n';
    if (m_file) {
        m_file->write(text);
        m_file->flush();
    }
    m_lines.push_back(std::move(line));
    m_sizes.push_back(text.size());
    m_bytes += text.size();
    trim();
}

void RelayLog::trim()
{
    // The newest line stays even when it alone is over the byte cap.
    while (m_lines.size() > 1 && (qsizetype(m_lines.size()) > m_maxLines || m_bytes > m_maxBytes)) {
        m_bytes -= m_sizes.front();
        m_lines.pop_front();
        m_sizes.pop_front();
    }
}

std::vector<Json> RelayLog::linesOf(const QString& kind) const
{
    const std::string wanted = kind.toStdString();
    std::vector<Json> out;
    for (const Json& line : m_lines) {
        if (line["kind"] == wanted)
            out.push_back(line);
    }
    return out;
}

} // namespace velkani::relay
