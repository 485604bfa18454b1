#pragma once

// A plain copy of a message's media in the user's Downloads folder. The
// name keeps only the last path component of the media name, without
// separators, "..", control characters or leading dots, and the file is
// created exclusively, trying "<base> (n)<ext>" while a name is taken: no
// name leaves the folder or replaces a file there. The temporary plain copy
// it is made from is disposed of in every case. Main thread; the copying
// runs on the worker pool.

#include "app/models/message.h"

#include <QString>

#include <optional>
#include <qcoro/qcorotask.h>

namespace velkani {

class AppState;

class MediaAccessDownloads {
public:
    // How many " (n)" names are tried before the copy gives up.
    static constexpr int kNameTries = 10000;

    explicit MediaAccessDownloads(AppState& state);

    // The copy's path; none when the sender denied saving, there is no
    // local file or no Downloads folder, or the copy failed (logged
    // "error"/"download_fail").
    QCoro::Task<std::optional<QString>> save(Message message);

    // The name as it may be used inside the folder; empty when nothing is left.
    static QString safeName(const QString& name);

private:
    // What the copying on the worker pool gives back.
    struct Outcome {
        std::optional<QString> path;
        QString err;
    };
    // Copies `source` into a file of `folder` created exclusively under `name`
    // or its first free " (n)" form; a partly written target is removed.
    static Outcome copyInto(const QString& source, const QString& folder, const QString& name);

    AppState& m_state;
};

} // namespace velkani
