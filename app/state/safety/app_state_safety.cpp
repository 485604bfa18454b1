// The state's side of abuse reports and safety signals: each family is its
// own class (safety_reports.h, safety_signals.h), built on first use.

#include "app/state/app_state.h"
#include "app/state/safety/abuse_report_items.h"
#include "app/state/safety/safety_reports.h"
#include "app/state/safety/safety_signals.h"

namespace velkani {

SafetyReports& AppState::safetyReports()
{
    if (!m_safetyReports)
        m_safetyReports = std::make_unique<SafetyReports>(*this);
    return *m_safetyReports;
}

SafetySignals& AppState::safetySignals() const
{
    if (!m_safetySignals)
        m_safetySignals = std::make_unique<SafetySignals>(const_cast<AppState&>(*this));
    return *m_safetySignals;
}

QCoro::Task<std::optional<AbuseReportResult>> AppState::sendAbuseReport(
    Conversation conversation, QString reason, std::optional<QString> accused, std::optional<QSet<QString>> selected)
{
    return safetyReports().sendAbuseReport(
        std::move(conversation), std::move(reason), std::move(accused), std::move(selected));
}

QString AppState::reportKindOf(MediaKind kind)
{
    return AbuseReportItems::reportKindOf(kind);
}

void AppState::reportContact(const QString& accountId, const QString& reason)
{
    safetyReports().reportContact(accountId, reason);
}

void AppState::logSafety(const Json& data)
{
    safetyReports().logSafety(data);
}

bool AppState::shouldBlurAbusive(const std::optional<QString>& chatId, const Message& message) const
{
    return safetySignals().shouldBlurAbusive(chatId, message);
}

void AppState::revealFlagged(const QString& messageId)
{
    safetySignals().revealFlagged(messageId);
}

QCoro::Task<> AppState::muteSafetyChat(QString chatId)
{
    // The chat's warnings share the muted set, its save and its log line.
    return setSafetyWarnIn(std::move(chatId), false);
}

QCoro::Task<> AppState::notifyPeerOfScreenshot(Conversation conversation)
{
    return safetySignals().notifyPeerOfScreenshot(std::move(conversation));
}

} // namespace velkani
