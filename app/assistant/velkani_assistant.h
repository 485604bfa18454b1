#pragma once

// VelkaniAssistant: answers the user's questions to the official account on
// the device, without sending them anywhere. A built-in table of answers,
// each found by weighted keywords; newer answers from the relay's corpus lay
// over built-in ones, but only where written against the same built-in text.
// Process-wide state (overlay, counters); main thread only. Never throws.

#include "app/assistant/corpus_entry.h"

#include <QString>

#include <map>
#include <optional>

namespace velkani {

struct AssistantAnswer {
    QString hit; // the chosen entry's id, or "fallback"
    QString text;
};

class VelkaniAssistant {
public:
    VelkaniAssistant() = delete;

    // The best-scoring entry (the earliest among equals), or the fallback
    // when nothing scores 3 or more.
    static AssistantAnswer answer(const QString& question);

    // Replaces the overlay with the entries that fit (a known id, the
    // current base hash, a non-empty answer whose only placeholder is the
    // web origin) and records `version`; answers how many were taken.
    static int applyOverlay(qint64 version, const std::map<QString, CorpusEntry>& entries);
    static void clearOverlay();
    static qint64 overlayVersion();
    static qint64 answeredCount();
    static qint64 missedCount();

    // "${kWebOrigin}" and "$kWebOrigin" become the web origin; none when
    // another placeholder ("${", or "$" before a letter or "_") remains.
    static std::optional<QString> expandPlaceholders(const QString& text);
    // 64-bit FNV-1a over the UTF-8 bytes, 16 lower-case hex digits.
    static QString fnv1a64Hex(const QString& text);

private:
    static QString _norm(const QString& question);
};

} // namespace velkani
