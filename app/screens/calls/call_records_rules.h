#pragma once

// The Records view's reading of the call recordings: which ones a search
// keeps, a row's who text, date and length pill, and its options menu.

#include "app/util/json.h"

#include <QString>
#include <QVariantList>

#include <optional>
#include <utility>
#include <vector>

namespace velkani {

class AppState;

// What a recording row's menu depends on.
struct RecordingFacts {
    bool hasNotes = false;
    bool hasTranscript = false;
    bool hasTranslation = false;
    // The translation's language name; none when it names none.
    std::optional<QString> translationLanguage;
    bool recordOnly = false;
};

class CallRecordsRules {
public:
    CallRecordsRules() = delete;

    // The recordings newest first whose linked chat's label holds the
    // trimmed, lower-cased search; an empty search keeps every one.
    static std::vector<std::pair<QString, Json>> filtered(AppState& state, const QString& search);
    // The trimmed label, else the linked chat's label, else "Former :Handle".
    static QString whoOf(AppState& state, const Json& entry);
    // "DD/MM/YYYY HH:MM" in local time.
    static QString dateText(qint64 tsMs);
    // "MM:SS" with at least two digits each; none below 1 ms.
    static std::optional<QString> lengthPill(qint64 ms);
    // The options menu: [{value, label, danger}] in menu order.
    static QVariantList menuItems(const RecordingFacts& facts);
};

} // namespace velkani
