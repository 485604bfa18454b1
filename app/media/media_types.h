#pragma once

// The registered content types of media files, by file extension: what the
// viewer hands to the clipboard and to other programs, and how a received
// file is judged before it is opened outside the app.

#include <QString>

namespace velkani {

// The type registered for `extension` (lower case, no dot); empty when the
// table does not know it.
QString mimeForExtension(const QString& extension);

// The extension of a file named `name`: the text after its last ".", in
// lower case; empty without a dot.
QString fileExtension(const QString& name);

// The type of a file named `name`: its extension looked up in the table;
// else empty.
QString mimeForFileName(const QString& name);

// Extensions that make a file run or install something when opened
// ("desktop", "sh", "exe", ...); compared in lower case, no dot.
bool isExecutableExtension(const QString& extension);

} // namespace velkani
