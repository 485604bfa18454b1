#pragma once

// The whole-text rules for the names of reaction packs: ids of packs,
// characters, templates and references, and the picture files of a pack.
// Whole text means no trailing line feed either, so a name that passes
// never carries one into a path.

#include <QRegularExpression>
#include <QString>

namespace velkani {

// "[a-z0-9_]{1,40}"
bool mmIdOk(const QString& text);
// "[a-z0-9_]{1,48}\.webp"
bool mmFileOk(const QString& text);
// "#" and six hexadecimal digits.
bool mmColourOk(const QString& text);
// Whether the whole of `text` matches `pattern` (written without anchors).
bool mmWholeMatch(const QRegularExpression& pattern, const QString& text);
// `pattern` anchored at both ends of the text.
QRegularExpression mmWholePattern(const QString& pattern);

} // namespace velkani
