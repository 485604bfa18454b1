#pragma once

// What one client may ask of the local relay: sizes and times past which a
// request or a socket is refused or closed, so a slow or oversized client
// cannot hold memory or a connection for everyone else. Settable on
// RelayServer and from the program's flags.

#include <QtGlobal>

namespace velkani::relay {

struct RelayLimits {
    // The request line and headers together; more is refused with 431.
    qint64 maxHeadBytes = 64 * 1024;
    // A request body; a larger declared or received body is refused with 413
    // before it is read. Room for the largest v1 blob (200 MB) in base64 JSON.
    qint64 maxBodyBytes = 300LL * 1024 * 1024;
    // One WebSocket frame and one whole (possibly fragmented) message.
    qint64 maxFrameBytes = 16LL * 1024 * 1024;
    qint64 maxMessageBytes = 16LL * 1024 * 1024;
    // A connection with no request under way, or a WebSocket with no frame
    // in either direction, is closed after this long.
    int idleMs = 120 * 1000;
    // From a request's first byte to the end of its headers.
    int headMs = 30 * 1000;
    // From the end of the headers to the end of the body.
    int bodyMs = 300 * 1000;
    // The in-memory log keeps its newest lines within both caps.
    qsizetype logLines = 10000;
    qint64 logBytes = 8LL * 1024 * 1024;
};

} // namespace velkani::relay
