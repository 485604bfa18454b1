#pragma once

// Typing indicators out. One-to-one: a sealed-sender peer gets an ephemeral
// "typing" control ("on" at most once in 4 s, "off" always), any other peer
// the relay's typing event. A group of at most 16 members gets "on" only,
// at most once in 4 s. Nothing goes to a pending request or a blocked
// account. Main thread only.

#include "app/models/conversation.h"
#include "app/util/json.h"

#include <QString>

#include <functional>
#include <map>
#include <optional>
#include <qcoro/qcorotask.h>

namespace velkani {

struct TypingOutPorts {
    std::function<bool(const QString& peer)> blocked;
    std::function<bool(const QString& peer)> isRequest;
    std::function<bool()> hasChannel;
    std::function<bool(const QString& peer)> sealedPeer;
    std::function<std::optional<QString>()> ownAccount;
    // An ephemeral control to the conversation (one-to-one or its group), no wake.
    std::function<QCoro::Task<>(Conversation to, Json ctl)> sendEphemeral;
    // The relay's typing event.
    std::function<void(const QString& peer, bool on)> relayTyping;
};

class TypingOut {
public:
    static constexpr qint64 kThrottleMs = 4000;
    static constexpr qsizetype kGroupMax = 16;

    explicit TypingOut(TypingOutPorts ports);

    void send(const Conversation& conversation, bool on);

private:
    // Whether an "on" may go now; when it may, now is recorded.
    bool takeOnTurn(const QString& conversationId);
    void sendGroup(const Conversation& conversation, bool on);

    TypingOutPorts m_ports;
    // Conversation id → ms of the last "on" sent.
    std::map<QString, qint64> m_lastOn;
};

} // namespace velkani
