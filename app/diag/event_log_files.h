#pragma once

// The file work of the event log. Each function runs on the log's file queue,
// swallows every failure and never throws.

#include <QByteArray>
#include <QString>

#include <optional>

namespace velkani::event_log_files {

// Session files kept in the diagnostics folder, the new one included.
inline constexpr int kKeptSessionFiles = 20;
// Lines of the previous session shown in the export.
inline constexpr int kTailLines = 250;

struct OpenedSession {
    QString file; // empty when the header could not be written
    std::optional<QString> tail; // the previous session's tail, when there was one
};

// Creates the folder (moving an old "velkani_diag" folder's files into it),
// captures the previous session's tail, writes the header into
// "session_<sessionId>.log" and prunes the oldest session files.
OpenedSession openSession(
    const QString& appSupportDir, const QString& dir, const QString& sessionId, const QByteArray& header);

// Appends `text` and flushes it to disk.
void append(const QString& file, const QByteArray& text);

// Replaces the file's content with `text`, flushed to disk.
bool replace(const QString& file, const QByteArray& text);

// Writes `text` as the whole file, atomically.
bool writeAtomically(const QString& file, const QByteArray& text);

} // namespace velkani::event_log_files
