#pragma once

// The fetch of received media from the relay: held on a metered link or
// over the size cap, v1 blobs downloaded whole and proved by opening them,
// v2 blobs downloaded by ranges into a ".part" file that resumes and is
// checked by its root hash before it takes its final name. The files stay
// sealed as they came. A message is marked gone only after three failed
// attempts whose last one showed the blob lost (the relay answered 404 or
// 416, or the bytes did not open or match their root) while the live
// channel is joined; a local failure (no token, storage, network) never
// marks it. Main thread only.

#include "app/crypto/media/media_v2_key.h"
#include "app/models/conversation.h"
#include "app/state/common/completion.h"
#include "app/state/common/life_token.h"

#include <QString>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <utility>

namespace velkani {

class HeldMedia;
struct MediaHooks;

// The ".part" file a v2 download writes and the final path it becomes.
struct V2Paths {
    QString part;
    QString path;
};

class MediaFetch {
public:
    static constexpr int kAttempts = 3;
    // The pauses after the first and the second failed attempt.
    static constexpr std::chrono::milliseconds kV1Pauses[] = { std::chrono::seconds(1), std::chrono::seconds(2) };
    static constexpr std::chrono::milliseconds kV2Pauses[] = { std::chrono::seconds(2), std::chrono::seconds(4) };

    MediaFetch(const MediaHooks& hooks, const HeldMedia& held, const LifeToken& life);

    // Fetches now, or logs "media"/"held_on_data" and leaves it held.
    QCoro::Task<> download(Conversation conversation, Message message, QString key);
    // The local path of the message's file, fetched when needed; none when
    // it could not be had. Never fails.
    QCoro::Task<std::optional<QString>> fetch(Conversation conversation, Message message, QString key);
    // A second fetch of a message while one runs joins it.
    QCoro::Task<std::optional<QString>> fetchV2(
        Conversation conversation, Message message, QString blobId, MediaV2Key key);
    QCoro::Task<std::optional<QString>> fetchV2Once(
        Conversation conversation, Message message, QString blobId, MediaV2Key key);
    // None without a valid blob id or before the file store is ready.
    static std::optional<V2Paths> v2PathsFor(const Message& message);

    bool heldOnData(const Message& message) const;
    bool overMyCap(const Message& message) const;

    // The folder of a received message's file: "files" for files, else "media".
    static QString folderOf(const Message& message);
    // ".m4a" for voice, the file name's extension for files, else empty.
    static QString extensionOf(const Message& message);
    // The lower-case extension of a file name with its dot: none for a first
    // or last dot, ten characters or more, or a "/" in it.
    static QString extOf(const QString& name);

private:
    struct Running;
    // How an attempt failed: whether it showed the blob lost at the relay.
    struct Failure {
        QString err;
        bool lost = false;
    };
    static Failure failureOf(const std::exception& error);

    // Sets the path (and the key when the message had none), clears a gone
    // mark, stores both, tells the Focus copies and notifies.
    void adoptPath(const QString& contactId, const QString& messageId, const QString& path, const QString& key);
    // After the last failed attempt.
    void markGoneIfLost(const QString& contactId, const QString& messageId, const Failure& last, bool v2);
    Message* find(const QString& contactId, const QString& messageId);

    const MediaHooks& m_hooks;
    const HeldMedia& m_held;
    const LifeToken& m_life;
    std::map<QString, std::shared_ptr<Running>> m_running;
};

} // namespace velkani
