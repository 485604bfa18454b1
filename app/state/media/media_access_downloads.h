#pragma once

// A plain copy of a message's media in the user's Downloads folder. The
// name keeps only the last path component of the media name, without
// separators, "..", control characters or leading dots, and the file is
// created exclusively, trying "<base> (n)<ext>" while a name is taken: no
// name leaves the folder or replaces a file there. The temporary plain copy
// it is made from is disposed of in every case. Main thread; the copying
// runs on the worker pool.

#include "app/models/message.h"
#include "app/state/common/life_token.h"

#include <QFile>
#include <QString>

#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

namespace velkani {

class MediaTmpCopies;

class MediaAccessDownloads {
public:
    // How many " (n)" names are tried before the copy gives up.
    static constexpr int kNameTries = 10000;

    MediaAccessDownloads(MediaTmpCopies& copies, const LifeToken& life);

    // The copy's path; none when the sender denied saving, there is no
    // local file or no Downloads folder, or the copy failed (logged
    // "error"/"download_fail").
    QCoro::Task<std::optional<QString>> save(Message message);

    // The name as it may be used inside the folder; empty when nothing is left.
    static QString safeName(const QString& name);

    // The user's Downloads folder, made when the user has none yet; none
    // without one.
    static std::optional<QString> downloadsFolder();

    // What writing a file into the folder gives back: its path, else the
    // reason ("create_fail", "write_fail", "no_free_name", ...).
    struct Outcome {
        std::optional<QString> path;
        QString err;
    };
    // Creates `base` + `extension` in `folder` exclusively, or the first free
    // `base` + " (n)" + `extension`, and lets `fill` write it (false: failed);
    // a partly written file is removed.
    static Outcome createFree(
        const QString& folder, const QString& base, const QString& extension, const std::function<bool(QFile&)>& fill);

private:
    // Copies `source` into a file of `folder` created exclusively under `name`
    // or its first free " (n)" form; a partly written target is removed.
    static Outcome copyInto(const QString& source, const QString& folder, const QString& name);

    MediaTmpCopies& m_copies;
    const LifeToken& m_life;
};

} // namespace velkani
