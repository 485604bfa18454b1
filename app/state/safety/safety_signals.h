#pragma once

// What the message bubble and the conversation screen ask about safety:
// whether an incoming text the on-device abuse guard flags is blurred, the
// user's choice to see one anyway (kept for this run only), and the notice
// to a peer that protects our chat that the user took a screenshot of it.
// Main thread only.

#include "app/models/conversation.h"
#include "app/models/message.h"

#include <QSet>
#include <QString>

#include <optional>
#include <qcoro/qcorotask.h>

namespace velkani {

struct SafetyHooks;

class SafetySignals {
public:
    // The hooks outlive the signals.
    explicit SafetySignals(const SafetyHooks& hooks);

    // False while blurring is off, for my own, deleted, media, view-once and
    // revealed messages and in a chat whose warnings are muted; otherwise
    // the abuse guard's verdict on the text.
    bool shouldBlurAbusive(const std::optional<QString>& chatId, const Message& message) const;
    void revealFlagged(const QString& messageId);
    // Logs and sends {op: "sshot"} to the conversation's peer when that peer
    // protects the chat; nothing otherwise.
    QCoro::Task<> notifyPeerOfScreenshot(Conversation conversation);

private:
    const SafetyHooks& m_hooks;
    QSet<QString> m_revealed;
};

} // namespace velkani
