#pragma once

// Conversation: one chat of the inbox as the application state holds it:
// partner, loaded messages (kept in message order), unread count, typing
// state, group metadata and the wire-id sets that drop duplicates. Lives in
// the state's list and changes in place.

#include "app/models/contact.h"
#include "app/models/group.h"
#include "app/models/message.h"
#include "app/models/wire_id_set.h"

#include <QList>
#include <QSet>
#include <QString>

#include <optional>

namespace velkani {

class Conversation {
public:
    Conversation(Contact contact, QList<Message> messages, int unread = 0, bool historyComplete = true,
        std::optional<Group> group = std::nullopt, std::optional<qint64> listedAt = std::nullopt,
        WireIdSet pastWires = {}, WireIdSet pastMineWires = {});

    // The last loaded message; none when nothing is loaded.
    std::optional<Message> last() const;
    // The latest local time among the loaded messages; none when empty.
    std::optional<qint64> lastArrival() const;

    const Contact& contact() const { return m_contact; }
    const QList<Message>& messages() const { return m_messages; }
    QList<Message>& messages() { return m_messages; }
    // ORs denied permission bits into every message with that wire id.
    void addPermsToWire(const std::optional<QString>& wireId, qint64 bits);
    int unread() const { return m_unread; }
    bool typing() const { return m_typing; }
    bool historyComplete() const { return m_historyComplete; }
    const WireIdSet& pastWires() const { return m_pastWires; }
    WireIdSet& pastWires() { return m_pastWires; }
    const WireIdSet& pastMineWires() const { return m_pastMineWires; }
    WireIdSet& pastMineWires() { return m_pastMineWires; }
    const std::optional<Group>& group() const { return m_group; }
    std::optional<Group>& group() { return m_group; }
    const std::optional<qint64>& listedAt() const { return m_listedAt; }
    const QSet<QString>& typingMembers() const { return m_typingMembers; }

    void setContact(Contact contact) { m_contact = std::move(contact); }
    void setUnread(int unread) { m_unread = unread; }
    void setHistoryComplete(bool complete) { m_historyComplete = complete; }
    void setListedAt(std::optional<qint64> at) { m_listedAt = at; }
    // One-to-one chats: the peer's typing state.
    void setTyping(bool typing) { m_typing = typing; }
    // Group chats: `typing` follows whether any member is typing.
    void addTypingMember(const QString& accountId);
    void removeTypingMember(const QString& accountId);

private:
    Contact m_contact;
    QList<Message> m_messages;
    int m_unread;
    bool m_typing = false;
    bool m_historyComplete;
    WireIdSet m_pastWires;
    WireIdSet m_pastMineWires;
    std::optional<Group> m_group;
    std::optional<qint64> m_listedAt;
    QSet<QString> m_typingMembers;
};

} // namespace velkani
