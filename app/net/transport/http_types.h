#pragma once

// Values of one HTTP exchange: headers (names case-insensitive, kept in
// lower case and in insertion order) and a request.

#include "app/net/transport/net_limits.h"
#include "app/net/transport/pending.h"

#include <QByteArray>
#include <QUrl>

#include <chrono>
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

struct HttpRequest {
    QByteArray method = "GET";
    QUrl url;
    HttpHeaders headers;
    QByteArray body;
    // From the start of the request until its response headers have arrived.
    std::chrono::milliseconds timeout = net_limits::kRequest;
    // Optional: cancelling it abandons the request and its body.
    std::shared_ptr<Cancel> cancel;
};

} // namespace velkani
