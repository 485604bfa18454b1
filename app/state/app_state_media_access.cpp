// Media access for screens: the facade over media_access.h.
#include "app/state/app_state.h"

#include "app/state/message_action_families.h"

namespace velkani {

// Answers no for each message, in step with mediaStreamUri() below, which gives no address.
// Q_UNUSED only keeps the compiler from warning about the argument.
bool AppState::canStream(const Message& message) const
{
    Q_UNUSED(message);
    return false;
}

// The co_return makes this a coroutine, and a QCoro task starts running when it is called, so this
// one has already finished when the caller gets it and awaiting it does not suspend. The other
// tasks here behave alike.
QCoro::Task<std::optional<QString>> AppState::mediaStreamUri(Message message)
{
    Q_UNUSED(message);
    co_return std::nullopt;
}

void AppState::releaseMediaStream(const Message& message)
{
    Q_UNUSED(message);
}

// No value is distinct from an empty QByteArray, so a caller has to test the optional before it
// reads the bytes.
QCoro::Task<std::optional<QByteArray>> AppState::mediaBytes(Message message)
{
    Q_UNUSED(message);
    co_return std::nullopt;
}

QCoro::Task<std::optional<QByteArray>> AppState::ensureMediaBytes(Conversation conversation, Message message)
{
    Q_UNUSED(conversation);
    Q_UNUSED(message);
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> AppState::ensureMediaLocal(Conversation conversation, Message message)
{
    Q_UNUSED(conversation);
    Q_UNUSED(message);
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> AppState::downloadMediaCopy(Message message)
{
    Q_UNUSED(message);
    co_return std::nullopt;
}

// The result is a plain list, not an optional, so a caller can loop over it without a test.
QCoro::Task<QList<Message>> AppState::loadConversationMedia(Conversation conversation)
{
    Q_UNUSED(conversation);
    co_return QList<Message>();
}

void AppState::renameMedia(const QString& conversationId, const Message& message, QString name)
{
    Q_UNUSED(conversationId);
    Q_UNUSED(message);
    Q_UNUSED(name);
}

QCoro::Task<bool> AppState::buildCardForSent(Conversation conversation, Message message)
{
    Q_UNUSED(conversation);
    Q_UNUSED(message);
    co_return false;
}

} // namespace velkani
