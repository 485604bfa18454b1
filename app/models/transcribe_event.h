#pragma once

// One event of the host's speech recogniser (immutable): its progress,
// recognised texts and how a run ended.

#include <QString>

#include <optional>

namespace velkani {

struct TranscribeEvent {
    QString type = QStringLiteral("error"); // partial, final, done, error, cancelled, download, progress
    std::optional<QString> text;
    std::optional<QString> code;
    std::optional<QString> message;
    std::optional<QString> state;
    std::optional<qint64> bytes;
    std::optional<qint64> chunk;
    std::optional<qint64> chunks;
    std::optional<QString> mode;
    std::optional<double> fraction;

    // Ends a run: done, error or cancelled.
    bool isFinal() const { return type == u"done" || type == u"error" || type == u"cancelled"; }

    bool operator==(const TranscribeEvent&) const = default;
};

} // namespace velkani
