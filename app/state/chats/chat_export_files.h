#pragma once

// What the exports share: the private temporary folder they write into
// (private_tmp.h, swept of what a lost hand-off leaves) and the forms of
// their names and times.

#include <QByteArray>
#include <QString>

#include <optional>
#include <stdexcept>

namespace velkani {

// An export's file could not be written; the partial file is gone.
class ExportWriteError : public std::runtime_error {
public:
    ExportWriteError() : std::runtime_error("export write failed") { }
};

class ExportFiles {
public:
    ExportFiles() = delete;

    // The private temporary folder, owner-only; none when it cannot be had.
    static std::optional<QString> tmpFolder();
    // Writes `bytes` as `folder` + "/" + `name` (replacing a file of that
    // name), owner-only and flushed; answers the path. On failure the file
    // is removed and ExportWriteError thrown.
    static QString write(const QString& folder, const QString& name, const QByteArray& bytes);
    // The text with every character outside A-Z, a-z, 0-9 and `extra`
    // replaced by "_".
    static QString keepOnly(const QString& text, QStringView extra);
    // keepOnly(label, "_-").
    static QString safeLabel(const QString& label);
    // Local time of `ms` as "2026-12-13 21:40".
    static QString localMinute(qint64 ms);
};

} // namespace velkani
