#pragma once

// The relay's JSON-lines log: the newest lines in memory, within a line cap
// and a byte cap (the oldest go first), and every line appended to the
// optional file. What goes in is already redacted (log_redaction.h).

#include "app/util/json.h"

#include <QFile>
#include <QString>

#include <deque>
#include <memory>
#include <vector>

namespace velkani::relay {

class RelayLog {
public:
    void setCaps(qsizetype lines, qint64 bytes);
    // Appends to `path` from now on; false when it cannot be opened.
    bool setFile(const QString& path);

    // Stamps the line with the time and keeps it.
    void append(Json line);

    const std::deque<Json>& lines() const { return m_lines; }
    std::vector<Json> linesOf(const QString& kind) const;
    qint64 bytes() const { return m_bytes; }

private:
    void trim();

    std::deque<Json> m_lines;
    std::deque<qint64> m_sizes; // each line's length as written
    qint64 m_bytes = 0;
    qsizetype m_maxLines = 10000;
    qint64 m_maxBytes = 8LL * 1024 * 1024;
    std::unique_ptr<QFile> m_file;
};

} // namespace velkani::relay
