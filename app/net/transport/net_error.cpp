/*
 * Builds the transport's errors with a fixed text for each kind, so that code which only sees the
 * text can still tell failures apart. The TLS and upgrade factories add a detail to theirs.
 */
#include "app/net/transport/net_error.h"

namespace velkani {

NetError NetError::of(Kind kind)
{
    switch (kind) {
    case Kind::HostLookup:
        return { kind, "failed host lookup" };
    case Kind::Refused:
        return { kind, "connection refused" };
    case Kind::Reset:
        return { kind, "connection reset by peer" };
    case Kind::TimedOut:
        return { kind, "timed out" };
    case Kind::Tls:
        return { kind, "tls handshake failed" };
    case Kind::Closed:
        return { kind, "connection closed before the response ended" };
    case Kind::Protocol:
        return { kind, "malformed http message" };
    case Kind::BadRequest:
        return { kind, "request not sendable" };
    case Kind::Cancelled:
        return { kind, "request cancelled" };
    // No status is known here, so the text ends in "status code: 0".
    case Kind::NotUpgraded:
        return notUpgraded(0);
    case Kind::WsProtocol:
        return { kind, "websocket protocol error" };
    case Kind::Other:
        break;
    }
    // Reached through the break above, and also by a value outside the enum.
    return { Kind::Other, "network error" };
}

NetError NetError::tls(const QString& reason)
{
    if (reason.isEmpty())
        return of(Kind::Tls);
    return { Kind::Tls, "tls handshake failed: " + reason.toStdString() };
}

NetError NetError::notUpgraded(int status)
{
    NetError error(
        Kind::NotUpgraded, "connection was not upgraded to websocket, status code: " + std::to_string(status));
    // The constructor leaves the status at 0; only this factory sets it.
    error.m_status = status;
    return error;
}

} // namespace velkani
