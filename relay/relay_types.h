#pragma once

// Requests and answers of the local relay server.

#include "app/util/json.h"

#include <QByteArray>
#include <QHostAddress>
#include <QString>
#include <QUrlQuery>

#include <map>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

namespace velkani::relay {

struct RelayRequest {
    QByteArray method;
    QString path;
    QUrlQuery query;
    std::map<QByteArray, QByteArray> headers; // lower-case names
    QByteArray body;
    QHostAddress localAddress;
    quint16 localPort = 0;
    QHostAddress peerAddress;
    int count = 0; // how many requests for this method and path came before, plus one

    std::optional<QByteArray> header(const QByteArray& name) const;
};

struct RelayResponse {
    int status = 200;
    std::vector<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;

    static RelayResponse json(int status, const Json& body);
    static RelayResponse text(int status, QByteArray body, QByteArray type = "text/plain; charset=utf-8");
    static RelayResponse empty(int status);
};

// Thrown by a handler that refuses a request: the server answers `status`
// with {"error": word}. The word is a fixed text, never request data.
class RequestRefused : public std::runtime_error {
public:
    explicit RequestRefused(const char* word, int status = 400) : std::runtime_error(word), m_status(status) { }
    int status() const { return m_status; }

private:
    int m_status;
};

// What a test hook makes of a request (HTTP or WebSocket upgrade).
struct HookAction {
    enum class Kind {
        answer, // send `response` instead of the route's answer (a refusal for an upgrade)
        delay, // answer normally after `delayMs`
        hold, // never answer
        drop, // close the connection without an answer
    };
    Kind kind = Kind::answer;
    RelayResponse response;
    int delayMs = 0;

    static HookAction answer(RelayResponse response) { return { Kind::answer, std::move(response), 0 }; }
    static HookAction refuse(int status) { return answer(RelayResponse::empty(status)); }
    static HookAction delay(int ms) { return { Kind::delay, {}, ms }; }
    static HookAction hold() { return { Kind::hold, {}, 0 }; }
    static HookAction drop() { return { Kind::drop, {}, 0 }; }
};

} // namespace velkani::relay
