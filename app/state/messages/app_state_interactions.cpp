// The state's side of the message bubble's small operations: reactions,
// polls, payment marks and view-once items (message_interactions.h,
// poll_actions.h).
#include "app/state/app_state.h"
#include "app/state/messages/message_interactions.h"

namespace velkani {

// Made on first use and kept in the state, so later calls share the same object. It is given a
// reference to this state, and callers go through here instead of reading the member, which may
// still be null.
MessageInteractions& AppState::interactions()
{
    if (!m_interactions)
        m_interactions = std::make_unique<MessageInteractions>(*this);
    return *m_interactions;
}

void AppState::react(const Conversation& conversation, const Message& message, const QString& emoji)
{
    interactions().react(conversation, message, emoji);
}

QCoro::Task<> AppState::createGroupPoll(
    Conversation conversation, QString question, QStringList options, bool anonymous, QString name)
{
    // The arguments are owned values and are moved on, so the poll's task does not depend on the
    // caller's variables while it is suspended.
    return interactions().polls().createGroupPoll(
        std::move(conversation), std::move(question), std::move(options), anonymous, std::move(name));
}

bool AppState::canCreatePoll(const Group& group) const
{
    // Uses the static rule with the user's own account id, because this method is const and cannot
    // call the accessor that creates the interactions.
    return PollActions::canCreatePoll(group, m_values.accountId);
}

QCoro::Task<> AppState::votePoll(Conversation conversation, Message message, int option)
{
    return interactions().polls().votePoll(std::move(conversation), std::move(message), option);
}

QCoro::Task<int> AppState::myPollVote(Message message)
{
    return interactions().polls().myPollVote(std::move(message));
}

QCoro::Task<std::optional<QString>> AppState::_ballotToken(QString pollWireId)
{
    return interactions().polls().ballotToken(std::move(pollWireId));
}

void AppState::markPaid(const Conversation& conversation, const Message& message)
{
    interactions().markPaid(conversation, message);
}

void AppState::burnViewOnce(const Conversation& conversation, const Message& message)
{
    interactions().burnViewOnce(conversation, message);
}

bool AppState::canCopy(const Message& message)
{
    // The answer depends on the message alone, so the interactions are not created for it.
    return MessageInteractions::canCopy(message);
}

QCoro::Task<> AppState::setViewOnceRevealSec(qint64 seconds)
{
    return interactions().setViewOnceRevealSec(seconds);
}

} // namespace velkani
