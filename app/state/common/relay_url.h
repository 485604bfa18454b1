#pragma once

// Which relay base URL is in force and which relay homes a move may name.
// Pure rules over texts and the deployment's host names; no state.

#include <QString>

#include <optional>

namespace velkani {

class RelayUrl {
public:
    RelayUrl() = delete;

    // The stored relay URL trimmed, or the deployment's default when it is
    // empty, not https, or points at a loopback or emulator address, a
    // tunnelling service, the infrastructure host or the main relay host.
    static QString effective(const std::optional<QString>& stored);
    // The first label of the URL's host that begins with "cell"; else the host.
    static QString cellOf(const QString& url);
    // The host a move endpoint names: no scheme, nothing from the first "/",
    // lower case (a port stays).
    static QString movedHost(const QString& endpoint);
    // The cell of `host` when it is a known relay home: a label "cell1" to
    // "cell9999" whose deployment host name is exactly `host`.
    static std::optional<QString> knownCell(const QString& host);
    // Whether a socket error means the relay refused the handshake: "not
    // upgraded to websocket" with status 401, 403 or no status at all.
    static bool handshakeRefused(const std::optional<QString>& message);
    // A UUID in text form, after trimming.
    static bool isValidAccountId(const QString& text);
};

} // namespace velkani
