#pragma once

// The failures of the transport layer. Every socket, TLS, HTTP and WebSocket
// failure below the relay client is a NetError with a fixed text per kind; the
// texts are part of the interface (reachability classification and the
// WebSocket refusal check read them), so change none of them lightly.

#include <QString>

#include <stdexcept>
#include <string>

namespace velkani {

class NetError : public std::runtime_error {
public:
    enum class Kind {
        HostLookup, // "failed host lookup"
        Refused, // "connection refused"
        Reset, // "connection reset by peer"
        TimedOut, // "timed out"
        Tls, // "tls handshake failed: <fixed library reason>"
        Closed, // "connection closed before the response ended"
        Protocol, // "malformed http message"
        BadRequest, // "request not sendable"
        Cancelled, // "request cancelled"
        NotUpgraded, // "connection was not upgraded to websocket, status code: NNN"
        WsProtocol, // "websocket protocol error"
        Other, // "network error" or "relay connect failed"
    };

    NetError(Kind kind, std::string text) : std::runtime_error(std::move(text)), m_kind(kind) { }

    static NetError of(Kind kind);
    // A TLS failure with the TLS library's reason (a fixed library sentence).
    static NetError tls(const QString& reason);
    static NetError notUpgraded(int status);

    Kind kind() const { return m_kind; }
    bool isTls() const { return m_kind == Kind::Tls; }
    int status() const { return m_status; }

private:
    Kind m_kind;
    int m_status = 0;
};

} // namespace velkani
