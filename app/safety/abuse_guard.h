#pragma once

// AbuseGuard: tells whether a text is abusive or threatens self-harm, from
// fixed word lists after undoing common spelling tricks (look-alike digits
// and signs, stretched letters). A verdict only informs: it never blocks or
// reports anything. Process-wide, main thread only.

#include <QHash>
#include <QString>

namespace velkani {

class AbuseGuard {
public:
    static AbuseGuard& instance();

    // False for an empty text and for one longer than 4,000 UTF-16 code
    // units, which are not examined. Verdicts are remembered per text.
    bool flags(const QString& text);

private:
    static QString _normalize(const QString& text);
    static bool _evaluate(const QString& text);

    // Keyed by the text itself, so two texts never share a verdict.
    QHash<QString, bool> m_memo;
};

} // namespace velkani
