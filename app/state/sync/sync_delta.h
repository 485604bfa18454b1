#pragma once

// What this device holds and what another device lacks of it, for a sync
// run between two devices of the account. The manifest names every chat
// that takes part (by its sync key) with the wire ids it holds, the wire
// ids this device buried, when it cleared chats and the recordings it
// keeps. The delta is a sealed archive in the backup layout of exactly the
// messages, media files and recordings the other device's manifest lacks,
// under the phrase-only backup key whatever PIN share this device holds,
// so that the other device opens it with the phrase alone. Main thread
// only.

#include "app/models/conversation.h"
#include "app/state/backup/backup_collect.h"
#include "app/util/json.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

namespace velkani {

class MessageStore;

struct SyncDeltaHooks {
    // The inbox in list order; none before the database loaded it.
    std::function<const QList<Conversation>*()> conversations;
    // Every chat's whole history in inbox order.
    std::function<QCoro::Task<ChatHistory>()> fullHistory;
    std::function<MessageStore&()> messageStore;
    // The stored recovery phrase; none without one.
    std::function<QCoro::Task<std::optional<QString>>()> phrase;
};

class SyncDelta {
public:
    explicit SyncDelta(SyncDeltaHooks hooks) : m_hooks(std::move(hooks)) { }

    // This device's name in manifests and invites.
    static QString myDeviceLabel();
    // The sync key of a chat that takes part in a sync: none for a chat
    // without one, a Focus collection and the official account's chat.
    static std::optional<QString> takingPartKey(const Conversation& chat);

    // {"v": 1, "dev", "chats", "tomb", "cleared", "rec"}.
    QCoro::Task<Json> syncManifest();
    // The path of a delta archive in the temporary folder for the other
    // device's manifest; none when nothing travels ("delta_empty"), without
    // a recovery phrase or when the archive cannot be written.
    QCoro::Task<std::optional<QString>> syncDeltaFor(Json manifest);
    // Writes `document` sealed under `key` without padding, then `files` in
    // order, rounded up to the archive's size step, as
    // "tmp/sync-delta-<µs>.velkani"; the path, or none (logged
    // "archive_fail") without a data root or on any failure.
    static QCoro::Task<std::optional<QString>> _writeSealedArchive(Json document, QStringList files, QString key);

private:
    SyncDeltaHooks m_hooks;
};

} // namespace velkani
