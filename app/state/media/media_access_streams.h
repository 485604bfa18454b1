#pragma once

// The loopback stream addresses of chunked videos: one registration with the
// process's stream server per message local id, replaced when the same
// message registers again and dropped on release or when the state ends, so
// no address outlives the account that opened it. Main thread only.

#include "app/models/message.h"
#include "app/state/common/life_token.h"

#include <QHash>
#include <QString>

#include <optional>

namespace velkani {

struct MediaHooks;

class MediaAccessStreams {
public:
    MediaAccessStreams(const MediaHooks& hooks, const LifeToken& life);
    ~MediaAccessStreams();
    MediaAccessStreams(const MediaAccessStreams&) = delete;
    MediaAccessStreams& operator=(const MediaAccessStreams&) = delete;

    // A video under a chunked key whose sealed file is here or whose blob is
    // still fetchable (a blob id and no gone mark).
    bool canStream(const Message& message) const;
    // The address that serves the video from its sealed file, its partial
    // download or the relay, in that order per chunk; none when it cannot
    // stream or the server cannot listen. Logged "media"/"stream_open".
    std::optional<QString> open(const Message& message);
    void release(const Message& message);

private:
    const MediaHooks& m_hooks;
    const LifeToken& m_life;
    // Message local id to the server's registration id.
    QHash<QString, QString> m_registrations;
};

} // namespace velkani
