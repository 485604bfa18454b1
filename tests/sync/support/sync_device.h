#pragma once

// One device of a sync test: its manifest, the delta it sends (written to a
// file of its own when asked for), what it imports, and everything the
// session told it. The device's folder holds the produced delta under
// "out" and the received ones under "in".

#include "app/sync/sync_session.h"

#include <QTemporaryDir>

#include <memory>
#include <optional>
#include <vector>

namespace velkani::test {

struct SyncOutcome {
    bool done = false;
    std::optional<SyncResult> result;
    std::optional<QString> failure;
};

class SyncDevice {
public:
    SyncDevice();

    Json manifest = Json { { "v", 1 } };
    // The delta this device sends; none when it has nothing to send.
    std::optional<QByteArray> delta;
    // What the import answers; by default the number of bytes it read.
    std::optional<std::optional<qint64>> importAnswer;

    std::optional<Json> otherManifest;
    bool imported = false;
    QByteArray importedBytes;
    std::vector<SyncStage> stages;
    std::vector<std::pair<QString, Json>> events;
    qint64 progressReceived = 0;

    std::shared_ptr<SyncSession> session(std::shared_ptr<SyncTransport> transport);
    QString receivedFolder() const;
    // Files left in either folder.
    QStringList leftovers() const;

private:
    QTemporaryDir m_dir;
};

// Starts the run; the outcome fills in when it ends.
std::shared_ptr<SyncOutcome> startRun(std::shared_ptr<SyncSession> session);

} // namespace velkani::test
