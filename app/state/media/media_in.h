#pragma once

// A received media message: stored at once without its file, answered with
// the delivered receipt, notified (an album once, with its preview), and
// then fetched by the automatic-download rules. A duplicate wire id stores
// nothing and is answered again; a media object whose blob id could not be
// a relay blob stores nothing and is answered delivered, so its sender
// stops redriving it. Never fails outward. Main thread only.

#include "app/models/conversation.h"
#include "app/state/common/life_token.h"
#include "app/state/wire/message_payload_reader.h"

#include <QString>

#include <QSet>
#include <list>
#include <optional>
#include <qcoro/qcorotask.h>

namespace velkani {

class IncomingPosters;
class MediaFetch;
class MediaPermissions;
struct MediaHooks;

class MediaIn {
public:
    // Album keys kept against a second notification.
    static constexpr size_t kNotifiedAlbums = 200;

    MediaIn(const MediaHooks& hooks, MediaPermissions& permissions, IncomingPosters& posters, MediaFetch& fetch,
        const LifeToken& life);

    QCoro::Task<> handle(QString from, ReceivedPayload payload, std::optional<qint64> relayAtMs);

    // True but for a member of a valid album whose key was already notified
    // (the key is noted).
    bool albumShouldNotify(const Conversation& conversation, const Message& message);
    // What the notification of a single media message says; none for view-once.
    static std::optional<QString> previewOf(const Message& message);

    static bool inValidAlbum(const Message& message);

private:
    static std::optional<QString> albumKey(const Conversation& conversation, const Message& message);
    Message build(const ReceivedPayload& payload, const Json& media, std::optional<qint64> relayAtMs, qint64 bits);

    const MediaHooks& m_hooks;
    MediaPermissions& m_permissions;
    IncomingPosters& m_posters;
    MediaFetch& m_fetch;
    const LifeToken& m_life;
    // Oldest first.
    std::list<QString> m_notifiedOrder;
    QSet<QString> m_notified;
};

} // namespace velkani
