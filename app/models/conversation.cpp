/*
 * Holds the parts of a conversation that need a walk through its messages or keep two fields in
 * step. For groups, the set of typing members drives the typing flag.
 */
#include "app/models/conversation.h"

namespace velkani {

void Conversation::addPermsToWire(const std::optional<QString>& wireId, qint64 bits)
{
    // The loop does not stop at the first match, since several messages may carry the same wire
    // id.
    for (Message& message : m_messages) {
        if (message.wireId() == wireId)
            message.addPerms(bits);
    }
}

Conversation::Conversation(Contact contact, QList<Message> messages, int unread, bool historyComplete,
    std::optional<Group> group, std::optional<qint64> listedAt, WireIdSet pastWires, WireIdSet pastMineWires)
    : m_contact(std::move(contact)), m_messages(std::move(messages)), m_unread(unread),
      m_historyComplete(historyComplete), m_pastWires(std::move(pastWires)), m_pastMineWires(std::move(pastMineWires)),
      m_group(std::move(group)), m_listedAt(listedAt)
{
}

std::optional<Message> Conversation::last() const
{
    if (m_messages.isEmpty())
        return std::nullopt;
    return m_messages.last();
}

std::optional<qint64> Conversation::lastArrival() const
{
    // Scans the whole list because message order need not follow local time: times 5, 9, 7 give 9.
    std::optional<qint64> latest;
    for (const Message& m : m_messages) {
        if (!latest || m.t() > *latest)
            latest = m.t();
    }
    return latest;
}

void Conversation::addTypingMember(const QString& accountId)
{
    m_typingMembers.insert(accountId);
    m_typing = true;
}

void Conversation::removeTypingMember(const QString& accountId)
{
    m_typingMembers.remove(accountId);
    // With two members typing, removing one leaves the flag true; removing the second clears it.
    m_typing = !m_typingMembers.isEmpty();
}

} // namespace velkani
