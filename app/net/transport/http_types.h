#pragma once

// Values of one HTTP exchange: headers (names case-insensitive, kept in
// lower case and in insertion order) and a request.

#include "app/net/transport/net_limits.h"
#include "app/net/transport/pending.h"

#include <QByteArray>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace velkani {

class HttpHeaders {
public:
    using Item = std::pair<QByteArray, QByteArray>;

    // Replaces every value of `name`.
    void set(const QByteArray& name, const QByteArray& value);
    void add(const QByteArray& name, const QByteArray& value);
    void remove(const QByteArray& name);
    // The first value of `name`.
    std::optional<QByteArray> get(const QByteArray& name) const;
    bool has(const QByteArray& name) const { return get(name).has_value(); }
    const std::vector<Item>& items() const { return m_items; }

private:
    std::vector<Item> m_items;
};

// A request body read piece by piece as the socket takes it, so a large
// body is never held whole.
struct HttpBodySource {
    qint64 length = 0;
    // Up to `max` bytes from `offset`; none when they cannot be read, which
    // fails the request.
    std::function<std::optional<QByteArray>(qint64 offset, qint64 max)> read;
    // The bytes of the body written to the connection so far.
    std::function<void(qint64 sent)> sent;
};

struct HttpRequest {
    QByteArray method = "GET";
    QUrl url;
    HttpHeaders headers;
    QByteArray body;
    // In place of `body` when set.
    std::shared_ptr<HttpBodySource> source;
    // From the start of the request until its response headers have arrived.
    std::chrono::milliseconds timeout = net_limits::kRequest;
    // Optional: cancelling it abandons the request and its body.
    std::shared_ptr<Cancel> cancel;
};

} // namespace velkani
