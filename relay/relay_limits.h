#pragma once

// What one client may ask of the local relay: sizes and times past which a
// request or a socket is refused or closed, so a slow or oversized client
// cannot hold memory or a connection for everyone else. Settable on
// RelayServer and from the program's flags.

#include <QtGlobal>

#include <cstddef>

namespace velkani::relay {

struct RelayLimits {
    // The request line and headers together; more is refused with 431.
    qint64 maxHeadBytes = 64 * 1024;
    // A request body; a larger declared or received body is refused with 413
    // before it is read. Room for the largest v1 blob (200 MB) in base64 JSON.
    qint64 maxBodyBytes = 300LL * 1024 * 1024;
    // The body of a request whose credentials name no account (when the
    // server can tell, see RelayServer::setSignedIn) to a route without a
    // body limit of its own: logins and the like, all far smaller.
    qint64 maxAnonymousBodyBytes = 2LL * 1024 * 1024;
    // What anonymous requests with a body may cost per client address
    // (anonymous_budget.h): each costs its declared length plus
    // anonymousRequestCost. The largest abuse report, or a thousand
    // registrations (about 15 kB each), fit in the burst; a flood is held to
    // the rate.
    qint64 anonymousBytesPerSecond = 1LL * 1024 * 1024;
    qint64 anonymousBurstBytes = 32LL * 1024 * 1024;
    qint64 anonymousRequestCost = 8 * 1024;
    // One WebSocket frame and one whole (possibly fragmented) message.
    qint64 maxFrameBytes = 16LL * 1024 * 1024;
    qint64 maxMessageBytes = 16LL * 1024 * 1024;
    // One message on the anonymous sealed lane: 600 sealed items of a few
    // kilobytes each fit many times over.
    qint64 maxAnonymousMessageBytes = 8LL * 1024 * 1024;
    // Open connections (HTTP and WebSocket) from one client address, and in
    // all. The total is held below the process's descriptor limit as well,
    // leaving room for the database, the log and the listening sockets. An
    // app keeps a handful open; tests run dozens of apps on one address.
    int maxConnectionsPerAddress = 256;
    int maxConnections = 4096;
    // A connection with no request under way, or a WebSocket with no frame
    // in either direction, is closed after this long.
    int idleMs = 120 * 1000;
    // From a request's first byte to the end of its headers.
    int headMs = 10 * 1000;
    // From the end of the headers to the end of the body.
    int bodyMs = 300 * 1000;
    // A body that brings fewer than minBodyBytesPerStall bytes within
    // bodyStallMs is closed: a client trickling a byte a second holds its
    // connection for seconds, not for the whole bodyMs.
    int bodyStallMs = 10 * 1000;
    qint64 minBodyBytesPerStall = 16 * 1024;
    // The in-memory log keeps its newest lines within both caps.
    qsizetype logLines = 10000;
    qint64 logBytes = 8LL * 1024 * 1024;
};

// Items in one send batch of a signed-in live socket: a message to a group
// of 64 members with several devices each is a few hundred.
inline constexpr size_t kMaxLiveBatchItems = 2000;
// Items in one batch of the anonymous sealed lane: the app sends at most 600.
inline constexpr size_t kMaxLaneBatchItems = 600;

} // namespace velkani::relay
