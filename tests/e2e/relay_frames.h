#pragma once

// The local relay's live and lane frames as its log records them, handed to
// a test while the relay handles them: a frame that came in is seen before
// the relay acts on it, one going out just before it is written.

#include "app/util/json.h"

#include <QMetaObject>
#include <QString>

#include <functional>

namespace velkani::relay {
class RelayServer;
}

namespace velkani::test {

struct RelayFrame {
    bool incoming = false;
    // The frame parsed back from the log's text (secrets redacted there).
    Json frame;

    QString topic() const;
    std::string event() const;
    const Json& payload() const;
    // The items a send frame ("message:send", "sealed:send" and their
    // batches) carries; empty for any other frame.
    Json sentItems() const;
    // Whether it sends `account` an item woken as a message ("wake": "msg"),
    // as texts are and controls are not.
    bool sendsMessageTo(const QString& account) const;
};

class RelayFrameWatch {
public:
    using Seen = std::function<void(const RelayFrame&)>;

    RelayFrameWatch(relay::RelayServer& server, Seen seen);
    ~RelayFrameWatch();
    RelayFrameWatch(const RelayFrameWatch&) = delete;
    RelayFrameWatch& operator=(const RelayFrameWatch&) = delete;

private:
    QMetaObject::Connection m_connection;
};

} // namespace velkani::test
