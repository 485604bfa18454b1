#pragma once

// The safety family as the screens reach it (state.safety()): abuse reports
// to the support board, the blur of flagged texts and the screenshot notice
// to a peer that protects the chat. Built by the state over its hooks.
// Main thread only.

#include "app/models/conversation.h"
#include "app/models/message.h"
#include "app/net/relay/board_api.h"
#include "app/state/safety/safety_hooks.h"
#include "app/state/safety/safety_reports.h"
#include "app/state/safety/safety_signals.h"
#include "app/util/json.h"

#include <QSet>
#include <QString>

#include <optional>
#include <qcoro/qcorotask.h>

namespace velkani {

class SafetyFamily {
public:
    explicit SafetyFamily(SafetyHooks hooks);
    SafetyFamily(const SafetyFamily&) = delete;
    SafetyFamily& operator=(const SafetyFamily&) = delete;

    // A report of the chat (or of the selected local ids) to the support
    // board with its franking evidence; `accused` names the member in a group.
    QCoro::Task<std::optional<AbuseReportResult>> sendAbuseReport(Conversation conversation, QString reason,
        std::optional<QString> accused = std::nullopt, std::optional<QSet<QString>> selected = std::nullopt);
    // Logs the reason's code and blocks the account.
    void reportContact(const QString& accountId, const QString& reason);
    // The "Send this?" prompt's outcome {act, at}.
    void logSafety(const Json& data);
    bool shouldBlurAbusive(const std::optional<QString>& chatId, const Message& message) const;
    // Shows the flagged message unblurred until the app restarts.
    void revealFlagged(const QString& messageId);
    QCoro::Task<> muteSafetyChat(QString chatId);
    // Tells a peer that protects the chat that the user took a screenshot.
    QCoro::Task<> notifyPeerOfScreenshot(Conversation conversation);

private:
    const SafetyHooks m_hooks;
    SafetyReports m_reports { m_hooks };
    SafetySignals m_signals { m_hooks };
};

} // namespace velkani
