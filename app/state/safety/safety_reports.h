#pragma once

// Reports to the maker's support board: a chat or some of its messages with
// the franking evidence kept for the accused (abuse_report_items.h), a
// contact reported and blocked, and the "Send this?" prompt's choice logged.
// The logs carry short account ids, counts and codes, never message text or
// the reason's words. Main thread only.

#include "app/models/conversation.h"
#include "app/net/relay/board_api.h"
#include "app/state/common/life_token.h"
#include "app/util/json.h"

#include <QSet>
#include <QString>

#include <optional>
#include <qcoro/qcorotask.h>

namespace velkani {

struct SafetyHooks;

class SafetyReports {
public:
    // The hooks outlive the reports.
    explicit SafetyReports(const SafetyHooks& hooks);

    // The accused is the chat's account in a one-to-one chat, `accused` in
    // a group. None without an accused, without an own account id, for the
    // official account, in the decoy session, and when the board could not be reached or refused
    // (one "trust"/"report_fail" line); an empty result when no message
    // qualifies, without contacting the board.
    QCoro::Task<std::optional<AbuseReportResult>> sendAbuseReport(Conversation conversation, QString reason,
        std::optional<QString> accused, std::optional<QSet<QString>> selected);
    // Logs the reason's code and blocks the account.
    void reportContact(const QString& accountId, const QString& reason);
    // {act, at} of the prompt; "at" is "send" when not given.
    void logSafety(const Json& data);

    // The code logged for a report reason: the reason itself when it is one
    // of the report sheet's codes, else "other".
    static QString reasonCode(const QString& reason);

private:
    QCoro::Task<AbuseReportResult> send(
        Conversation conversation, QString accused, QString me, QString reason, std::optional<QSet<QString>> selected);

    const SafetyHooks& m_hooks;
    // Expires with the reports: a report in flight then stops reading the store.
    const LifeToken m_life;
};

} // namespace velkani
