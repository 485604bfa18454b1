// Conversation settings and housekeeping: the facade over chat_housekeeping.h.
#include "app/state/app_state.h"

#include "app/data/message_store.h"
#include "app/state/message_action_families.h"

namespace velkani {

// Deletes from the message store first and only then from the loaded list. If the awaited deletion
// throws, the list stays as it was and no listener is told. The conversation comes in by value, so
// it stays valid across the suspension.
QCoro::Task<> AppState::deleteConversation(Conversation conversation)
{
    // Kept as a local of the coroutine, so the id outlives the await and the lambda below can
    // capture it by reference.
    const QString id = conversation.contact().id();
    auto deleting = m_messages->deleteContact(id);
    co_await std::move(deleting);
    // Tested after the await rather than before, since the list may have been loaded or dropped
    // while the deletion ran.
    if (m_conversations) {
        m_conversations->removeIf([&id](const Conversation& c) { return c.contact().id() == id; });
        // Told after the removal, so listeners read the shortened list. The call is made even when
        // no entry matched, but not when no list is loaded.
        notifyListeners();
    }
}

void AppState::clearChat(const Conversation& conversation)
{
    Q_UNUSED(conversation);
}

void AppState::togglePin(const Conversation& conversation, const Message& message)
{
    Q_UNUSED(conversation);
    Q_UNUSED(message);
}

QList<Message> AppState::pinnedIn(const Conversation& conversation) const
{
    Q_UNUSED(conversation);
    return {};
}

bool AppState::isPinned(const Conversation& conversation, const Message& message) const
{
    Q_UNUSED(conversation);
    Q_UNUSED(message);
    return false;
}

QString AppState::pinnedPreview(const Conversation& conversation, const QString& wireId) const
{
    Q_UNUSED(conversation);
    Q_UNUSED(wireId);
    return {};
}

QCoro::Task<> AppState::_savePins()
{
    co_return;
}

void AppState::setArchived(const QString& accountId, bool on)
{
    Q_UNUSED(accountId);
    Q_UNUSED(on);
}

// A missing id counts as not archived; the test comes first because the id is dereferenced right
// after it.
bool AppState::isArchived(const std::optional<QString>& accountId) const
{
    return accountId && m_collections.archived.contains(*accountId);
}

QCoro::Task<bool> AppState::toggleStar(Conversation conversation)
{
    Q_UNUSED(conversation);
    co_return true;
}

bool AppState::isStarred(const QString& chatId) const
{
    return m_collections.starred.contains(chatId);
}

void AppState::setVerified(const QString& accountId, bool on)
{
    Q_UNUSED(accountId);
    Q_UNUSED(on);
}

// Follows the same rule as isArchived: without an id the answer is false and the set is not
// consulted.
bool AppState::isVerified(const std::optional<QString>& accountId) const
{
    return accountId && m_collections.verified.contains(*accountId);
}

QCoro::Task<> AppState::setSafetyWarnIn(QString accountId, bool on)
{
    Q_UNUSED(accountId);
    Q_UNUSED(on);
    co_return;
}

bool AppState::safetyWarnsIn(const std::optional<QString>& accountId) const
{
    Q_UNUSED(accountId);
    return true;
}

QCoro::Task<> AppState::setPeerMayDeleteEdit(Conversation conversation, bool allow)
{
    Q_UNUSED(conversation);
    Q_UNUSED(allow);
    co_return;
}

void AppState::openDataFor(const Contact& contact)
{
    Q_UNUSED(contact);
}

void AppState::clearDataScope()
{
}

const std::optional<QString>& AppState::dataScope() const
{
    return m_dataScope;
}

QCoro::Task<QStringList> AppState::chatLabels(Conversation conversation)
{
    Q_UNUSED(conversation);
    co_return QStringList();
}

// Zero stands for a chat without an entry, so an entry that holds 0 reads the same as none. Using
// find keeps this lookup from adding entries for chats that were merely asked about.
qint64 AppState::disappearForId(const QString& chatId) const
{
    const auto it = m_backed.disappearing.find(chatId);
    return it == m_backed.disappearing.end() ? 0 : it->second;
}

} // namespace velkani
