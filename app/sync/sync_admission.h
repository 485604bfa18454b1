#pragma once

// What one device takes of another's sync delta. `syncWanted` is the one
// rule for whether a message travels: the sender applies it against the
// other device's manifest and the receiver again against its own state.
// `syncAdmit` filters an incoming delta document with that rule and moves
// it into this device's conversation and message ids. Pure: nothing here
// stores or sends anything.

#include "app/util/json.h"

#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <optional>

namespace velkani {

// A wrong-typed field in a delta ("contacts" not a list, "account" or "w"
// not text, a time not a number); its text names the field only.
class SyncAdmitError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Whether a message should travel to (or be taken by) a target device: not
// without a wire id, not view-once, not when the target holds or buried
// its wire id, not once expired ("exp" of 1 or more, not after now), and
// not when the target cleared the chat at or after its sent time. Times are
// milliseconds since the epoch.
bool syncWanted(std::optional<qint64> cleared, qint64 expiresAt, const QSet<QString>& held, qint64 now,
    std::optional<qint64> sentAt, const QSet<QString>& tombs, bool viewOnce, const QString& wireId);

// A device's manifest as this device reads it; values of another shape are
// passed over.
struct SyncPeer {
    // Sync key -> the wire ids held in that chat.
    std::map<QString, QSet<QString>> chats;
    QSet<QString> tombs;
    // Sync key -> when that chat was cleared.
    std::map<QString, qint64> cleared;
    QSet<QString> recordings;

    static SyncPeer parse(const Json& manifest);
};

struct SyncAdmitted {
    // The incoming document with "contacts" and "messages" replaced.
    Json document;
    // Local chat id -> new message id -> path of its extracted media file.
    std::map<QString, std::map<QString, QString>> media;
    // Extracted files that belong to no admitted message.
    QStringList discard;
    int kept = 0;
    int dropped = 0;
};

struct SyncLocalState {
    // Sync key -> when this device cleared that chat.
    QMap<QString, qint64> cleared;
    QSet<QString> tombs;
    // Sync key -> the wire ids this device holds there.
    std::map<QString, QSet<QString>> held;
    // Sync key -> this device's chat id.
    std::map<QString, QString> localIds;
};

// The document's chat id -> its message id -> extracted media path.
using SyncMediaPaths = std::map<QString, std::map<QString, QString>>;

// Admits `document` against this device's `local` state. Chats whose
// contact is missing or has no sync key, the official account's, and groups
// this device does not hold are refused whole. Admitted messages get fresh
// ids from `newMessageId`; a chat without a local counterpart one from
// `newChatId`. Throws SyncAdmitError.
SyncAdmitted syncAdmit(const Json& document, const SyncLocalState& local, const SyncMediaPaths* mediaPaths,
    const std::function<QString()>& newChatId, const std::function<QString()>& newMessageId, qint64 now);

} // namespace velkani
