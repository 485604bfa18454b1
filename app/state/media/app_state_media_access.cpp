// Media access for screens: the facade over media_access.h.
#include "app/state/app_state.h"

#include "app/state/message_action_families.h"

namespace velkani {

bool AppState::canStream(const Message& message) const
{
    return MediaAccessStreams::canStream(*this, message);
}

QCoro::Task<std::optional<QString>> AppState::mediaStreamUri(Message message)
{
    co_return actions().mediaAccess.streams().open(message);
}

void AppState::releaseMediaStream(const Message& message)
{
    actions().mediaAccess.streams().release(message);
}

QCoro::Task<std::optional<QByteArray>> AppState::mediaBytes(Message message)
{
    return actions().mediaAccess.bytes(std::move(message));
}

QCoro::Task<std::optional<QByteArray>> AppState::ensureMediaBytes(Conversation conversation, Message message)
{
    return actions().mediaAccess.ensureBytes(std::move(conversation), std::move(message));
}

QCoro::Task<std::optional<QString>> AppState::ensureMediaLocal(Conversation conversation, Message message)
{
    return actions().mediaAccess.ensureLocal(std::move(conversation), std::move(message));
}

QCoro::Task<std::optional<QString>> AppState::downloadMediaCopy(Message message)
{
    return actions().mediaAccess.downloads().save(std::move(message));
}

QCoro::Task<QList<Message>> AppState::loadConversationMedia(Conversation conversation)
{
    return actions().mediaAccess.conversationMedia(std::move(conversation));
}

void AppState::renameMedia(const QString& conversationId, const Message& message, QString name)
{
    actions().mediaAccess.rename(conversationId, message, name);
}

QCoro::Task<bool> AppState::buildCardForSent(Conversation conversation, Message message)
{
    return actions().mediaAccess.buildCardForSent(std::move(conversation), std::move(message));
}

} // namespace velkani
