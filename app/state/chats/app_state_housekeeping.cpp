// Conversation settings and housekeeping: the facade over chat_housekeeping.h.
#include "app/state/app_state.h"

#include "app/state/message_action_families.h"

namespace velkani {

QCoro::Task<> AppState::deleteConversation(Conversation conversation)
{
    return actions().housekeeping.deleteConversation(std::move(conversation));
}

void AppState::clearChat(const Conversation& conversation)
{
    actions().housekeeping.clearChat(conversation);
}

void AppState::setArchived(const QString& accountId, bool on)
{
    actions().housekeeping.marks.setArchived(accountId, on);
}

bool AppState::isArchived(const std::optional<QString>& accountId) const
{
    return accountId && m_collections.archived.contains(*accountId);
}

QCoro::Task<> AppState::toggleMute(Conversation conversation)
{
    return actions().housekeeping.marks.toggleMute(std::move(conversation));
}

QCoro::Task<bool> AppState::toggleStar(Conversation conversation)
{
    auto toggling = actions().housekeeping.marks.toggleStar(std::move(conversation));
    co_await std::move(toggling);
    co_return true;
}

bool AppState::isStarred(const QString& chatId) const
{
    return m_collections.starred.contains(chatId);
}

void AppState::setVerified(const QString& accountId, bool on)
{
    actions().housekeeping.marks.setVerified(accountId, on);
}

bool AppState::isVerified(const std::optional<QString>& accountId) const
{
    return accountId && m_collections.verified.contains(*accountId);
}

QCoro::Task<> AppState::setSafetyWarnIn(QString accountId, bool on)
{
    return actions().housekeeping.marks.setSafetyWarnIn(std::move(accountId), on);
}

bool AppState::safetyWarnsIn(const std::optional<QString>& accountId) const
{
    return !accountId || !m_settings.safety.mutedChats.contains(*accountId);
}

QCoro::Task<> AppState::setPeerMayDeleteEdit(Conversation conversation, bool allow)
{
    return actions().housekeeping.marks.setPeerMayDeleteEdit(std::move(conversation), allow);
}

void AppState::openDataFor(const Contact& contact)
{
    actions().housekeeping.openDataFor(contact);
}

void AppState::clearDataScope()
{
    actions().housekeeping.clearDataScope();
}

const std::optional<QString>& AppState::dataScope() const
{
    return m_dataScope;
}

bool AppState::takeNavToData()
{
    return actions().housekeeping.takeNavToData();
}

QCoro::Task<QStringList> AppState::chatLabels(Conversation conversation)
{
    return actions().housekeeping.chatLabels(std::move(conversation));
}

qint64 AppState::disappearForId(const QString& chatId) const
{
    const auto it = m_backed.disappearing.find(chatId);
    return it == m_backed.disappearing.end() ? 0 : it->second;
}

} // namespace velkani
