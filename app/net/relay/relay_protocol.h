#pragma once

// The relay protocol version this build speaks and the optional features it
// understands, sent on every HTTP request and in both sockets' joins, and the
// features the relay announced back. One state per process.

#include "app/net/transport/http_types.h"
#include "app/util/json.h"

#include <QSet>
#include <QString>
#include <QStringList>

namespace velkani {

class RelayProtocol {
public:
    static constexpr int kVersion = 1;

    // This build's capabilities, in their fixed order.
    static const QStringList& capabilities();
    // "1;caps=send_batch,ephemeral,…": the value of "x-velkani-proto".
    static QByteArray header();
    // {"v": 1, "caps": [...]}: the "proto" entry of a socket join.
    static Json joinPayload();
    // Takes the "proto" entry of a join reply: a "caps" list replaces the
    // relay's set; anything else leaves it as it was.
    static void noteJoin(const Json& proto);
    // Takes the headers of an HTTP response. The relay's version headers are
    // informational; the relay enforces versions itself.
    static void noteHeaders(const HttpHeaders& headers);
    // True only when both this build and the relay know the capability.
    static bool has(const QString& capability);
    static void reset();

private:
    static QSet<QString>& relayCaps();
};

} // namespace velkani
