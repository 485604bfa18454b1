#pragma once

// What a peer program does for the backup requests of its tests: a history
// written into its own database (synthetic chats and groups with messages
// and media files in the data folder, so a run has real bytes to seal), a
// folder place added, a run started without waiting or run to its end, and
// where a place's chain state is kept. Main thread only.

#include "app/util/json.h"

#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>
#include <string>

namespace velkani {
class AppState;
}

namespace velkani::test {

// A file sealed as the app keeps media: its key text and the SHA-256 hex of
// the sealed and of the plain bytes.
struct SeededMedia {
    QString key;
    std::string sealed;
    std::string plain;
};

class PeerBackupOps {
public:
    explicit PeerBackupOps(AppState& state) : m_state(&state) { }

    static bool handles(const std::string& op);
    QCoro::Task<Json> answer(Json request);
    // `bytes` random bytes sealed in chunks into `sealedPath`; nothing when
    // the file could not be written.
    static QCoro::Task<std::optional<SeededMedia>> sealedRandomFile(QString sealedPath, qint64 bytes);

private:
    // {"messages": n, "media": [sha256 hex of each sealed file], "plain":
    // [sha256 hex of each file's content]} once `chats` chats (every fifth a
    // group) of `perChat` messages were stored, `media` of them carrying a
    // file sealed as received media are: photos, voice notes and files of
    // `mediaBytes` each, the first a video of `videoBytes`. Read by the next
    // start.
    QCoro::Task<Json> seedHistory(Json request);
    // {"place": id} of a new folder place at `path`.
    QCoro::Task<Json> addFolderPlace(QString path);
    // {"ok": whether some place was served} once a run ended.
    QCoro::Task<Json> runNow();

    QPointer<AppState> m_state;
};

} // namespace velkani::test
