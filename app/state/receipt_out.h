#pragma once

// Delivery and read receipts for a peer's messages: one sealed "rcpt"
// control per call, sent at once. Nothing goes to a blocked peer or to a
// pending contact request. Main thread only.

#include "app/models/conversation.h"
#include "app/util/json.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

namespace velkani {

struct ReceiptOutPorts {
    std::function<bool(const QString& peer)> blocked;
    std::function<bool(const QString& peer)> isRequest;
    // The conversation with the peer's account, when there is one.
    std::function<std::optional<Conversation>(const QString& peer)> connected;
    // Sends a one-to-one control without waking the peer's devices.
    std::function<QCoro::Task<>(Conversation to, Json ctl)> sendControl;
};

class ReceiptOut {
public:
    explicit ReceiptOut(ReceiptOutPorts ports);

    // Receipts of one kind ("delivered", "read") for the peer's messages of
    // these wire ids; returns once the send has started. A failed send is
    // logged and dropped.
    void batch(const QString& peer, const QStringList& wires, const QString& kind);

private:
    ReceiptOutPorts m_ports;
};

} // namespace velkani
