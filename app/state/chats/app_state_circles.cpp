// Circles: the facade over circles.h.
#include "app/state/app_state.h"

#include "app/state/chats/circles.h"

namespace velkani {

Circles& AppState::circles()
{
    // Built on first use and kept for later calls, so code that never touches circles pays nothing
    // for them.
    if (!m_circles)
        m_circles = std::make_unique<Circles>(*this);
    return *m_circles;
}

std::optional<CircleDef> AppState::circleNamed(const QString& name) const
{
    // Reads the collections through a static function, so this const lookup works without building
    // the Circles object.
    return Circles::named(m_collections, name);
}

QList<Conversation> AppState::circleMembers(
    const QString& circleId, std::optional<QList<Conversation>> conversations) const
{
    // No list means the state's current chat conversations. A list that is given but empty is used
    // as it stands, so it is not the same as giving none.
    return Circles::members(m_collections, circleId, conversations ? *conversations : chatConversations());
}

QCoro::Task<> AppState::assignCircle(Conversation conversation, std::optional<QString> circleId)
{
    // Only the contact's id is passed on, and an absent circle goes through as none.
    return circles().assign(conversation.contact().id(), std::move(circleId));
}

QCoro::Task<> AppState::renameCircle(QString circleId, QString name)
{
    return circles().rename(std::move(circleId), std::move(name));
}

QCoro::Task<std::optional<CircleDef>> AppState::createCircle(QString name)
{
    return circles().create(std::move(name));
}

QCoro::Task<CircleDef> AppState::upsertCircle(CircleDef circle)
{
    return circles().upsert(std::move(circle));
}

QCoro::Task<> AppState::setCircleMembers(QString circleId, QSet<QString> chatIds)
{
    return circles().setMembers(std::move(circleId), std::move(chatIds));
}

QCoro::Task<> AppState::deleteCircle(QString circleId)
{
    return circles().remove(std::move(circleId));
}

} // namespace velkani
