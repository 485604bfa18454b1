/*
 * Passes each call on to the part that does the work: reports and the safety log to one member,
 * blurring and screenshot notices to the other, and muting to a hook supplied by the owner.
 */
#include "app/state/safety/safety_family.h"

namespace velkani {

// The hooks must stay the first member declared, because the reports and signals members are
// initialised from them.
SafetyFamily::SafetyFamily(SafetyHooks hooks) : m_hooks(std::move(hooks))
{
}

QCoro::Task<std::optional<AbuseReportResult>> SafetyFamily::sendAbuseReport(
    Conversation conversation, QString reason, std::optional<QString> accused, std::optional<QSet<QString>> selected)
{
    return m_reports.sendAbuseReport(
        std::move(conversation), std::move(reason), std::move(accused), std::move(selected));
}

void SafetyFamily::reportContact(const QString& accountId, const QString& reason)
{
    m_reports.reportContact(accountId, reason);
}

void SafetyFamily::logSafety(const Json& data)
{
    m_reports.logSafety(data);
}

bool SafetyFamily::shouldBlurAbusive(const std::optional<QString>& chatId, const Message& message) const
{
    return m_signals.shouldBlurAbusive(chatId, message);
}

void SafetyFamily::revealFlagged(const QString& messageId)
{
    m_signals.revealFlagged(messageId);
}

// Muting bypasses both members and runs whatever the hook does, returning the hook's own task.
QCoro::Task<> SafetyFamily::muteSafetyChat(QString chatId)
{
    return m_hooks.muteWarningsIn(std::move(chatId));
}

QCoro::Task<> SafetyFamily::notifyPeerOfScreenshot(Conversation conversation)
{
    return m_signals.notifyPeerOfScreenshot(std::move(conversation));
}

} // namespace velkani
