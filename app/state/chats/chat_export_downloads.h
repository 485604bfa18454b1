#pragma once

// Any text written as a file into the user's Downloads folder, for the media
// and data screens. The name keeps only letters, digits, "_", ".", "-" and
// blanks (everything else becomes "_", so no name leaves the folder); a
// name without an extension (or only a leading dot) gets ".txt"; a taken
// name becomes "<stem> (n)<extension>", and no file there is replaced.
// Main thread; the writing runs on the worker pool.

#include "app/state/common/life_token.h"

#include <QString>

#include <optional>
#include <qcoro/qcorotask.h>

namespace velkani {

class DownloadsText {
public:
    DownloadsText() = delete;

    // The file's path; none without a Downloads folder or when the writing
    // failed (logged "error"/"export_text_fail"). Logs "data"/"export_text_ok".
    static QCoro::Task<std::optional<QString>> write(LifeToken::Watch life, QString fileName, QString text);

private:
    // The stem and the extension (with its dot) of the cleaned name.
    static std::pair<QString, QString> nameParts(const QString& fileName);
};

} // namespace velkani
