/*
 * Gives callers one entry point to the state of chats, passing work on to the helpers for pins,
 * marks, circles, pings, exports and older pages. Queries mostly read the hooks' current
 * collections and settings, the same ones the helpers change, so a change shows in the next query
 * without a reload. Asynchronous calls take their arguments by value and move them on, since a
 * task can outlast the caller's objects. The exports that read a conversation or write a text also
 * get a watch on the family's life.
 */
#include "app/state/chats/chats_family.h"

#include "app/backup/backup_key.h"
#include "app/state/chats/chat_export.h"
#include "app/state/chats/chat_export_downloads.h"
#include "app/state/chats/chat_header_rules.h"
#include "app/state/prefs/settings_values.h"

namespace velkani {

std::optional<QString> ChatsFamily::statusOf(const std::optional<QString>& accountId) const
{
    // Without an account id the hook is not asked, and there is no status.
    if (!accountId)
        return std::nullopt;
    return m_hooks.header.peerStatus(*accountId);
}

std::optional<bool> ChatsFamily::postQuantumWith(const std::optional<QString>& accountId)
{
    return m_hooks.header.postQuantumWith(accountId);
}

QCoro::Task<int> ChatsFamily::loadOlderMessages(QString contactId)
{
    // Returned without a co_await: this is a plain function, and the caller awaits the helper's
    // own task.
    return m_olderPages.loadOlder(std::move(contactId));
}

qint64 ChatsFamily::orderTime(const Message& message) const
{
    // The order is fetched from the list source on every call, so the key follows its current
    // state and should not be kept across a change of it.
    return MessageClock::keyOf(message, m_hooks.list.messageOrder());
}

bool ChatsFamily::circleEligible(const Conversation& conversation) const
{
    // The namespace is needed: unqualified, the name would find this member and call itself
    // without end.
    return velkani::circleEligible(conversation);
}

bool ChatsFamily::groupCanSetDisappear(const Conversation& conversation) const
{
    // Qualified because the member would otherwise hide the free function. The own account is read
    // at each call, so a change of identity is taken into account.
    return velkani::groupCanSetDisappear(conversation, m_hooks.header.accountId());
}

void ChatsFamily::togglePin(const Conversation& conversation, const Message& message)
{
    m_pins.toggle(conversation, message);
}

QList<Message> ChatsFamily::pinnedIn(const Conversation& conversation) const
{
    // Reads the same map that togglePin changes, so a pin shows here before its save has finished.
    return ChatPins::pinnedIn(m_hooks.organise.pins(), conversation);
}

bool ChatsFamily::isPinned(const Conversation& conversation, const Message& message) const
{
    return ChatPins::isPinned(m_hooks.organise.pins(), conversation, message);
}

QString ChatsFamily::pinnedPreview(const Conversation& conversation, const QString& wireId) const
{
    return ChatPins::preview(conversation, wireId);
}

void ChatsFamily::setArchived(const QString& accountId, bool on)
{
    m_marks.setArchived(accountId, on);
}

bool ChatsFamily::isArchived(const std::optional<QString>& accountId) const
{
    // The id is tested before it is dereferenced, so a chat without an account is not archived.
    return accountId && m_hooks.organise.collections().archived.contains(*accountId);
}

QCoro::Task<bool> ChatsFamily::toggleStar(Conversation conversation)
{
    auto toggling = m_marks.toggleStar(std::move(conversation));
    co_await std::move(toggling);
    // True says only that the toggle ran, not that the chat is now starred; isStarred answers
    // that.
    co_return true;
}

bool ChatsFamily::isStarred(const QString& chatId) const
{
    return m_hooks.organise.collections().starred.contains(chatId);
}

void ChatsFamily::setVerified(const QString& accountId, bool on)
{
    m_marks.setVerified(accountId, on);
}

bool ChatsFamily::isVerified(const std::optional<QString>& accountId) const
{
    return accountId && m_hooks.organise.collections().verified.contains(*accountId);
}

QCoro::Task<> ChatsFamily::setSafetyWarnIn(QString accountId, bool on)
{
    return m_marks.setSafetyWarnIn(std::move(accountId), on);
}

bool ChatsFamily::safetyWarnsIn(const std::optional<QString>& accountId) const
{
    // The set lists silenced accounts, so absence means warnings are on. An absent account id
    // cannot be silenced and gives true as well.
    return !accountId || !m_hooks.organise.safetyMuted().contains(*accountId);
}

QCoro::Task<> ChatsFamily::setPeerMayDeleteEdit(Conversation conversation, bool allow)
{
    return m_marks.setPeerMayDeleteEdit(std::move(conversation), allow);
}

QCoro::Task<> ChatsFamily::toggleMute(Conversation conversation)
{
    return m_marks.toggleMute(std::move(conversation));
}

QList<CircleDef> ChatsFamily::circlesSorted() const
{
    return Circles::sorted(m_hooks.organise.collections());
}

std::optional<CircleDef> ChatsFamily::circleForContact(const QString& contactId) const
{
    return Circles::forContact(m_hooks.organise.collections(), contactId);
}

const std::map<QString, QString>& ChatsFamily::circleAssignments() const
{
    // A reference to the live map, not a copy: later changes of circles show through it, and it
    // must not be held longer than the collections.
    return m_hooks.organise.collections().circleOf;
}

std::optional<CircleDef> ChatsFamily::circleNamed(const QString& name) const
{
    return Circles::named(m_hooks.organise.collections(), name);
}

QList<Conversation> ChatsFamily::circleMembers(
    const QString& circleId, std::optional<QList<Conversation>> conversations) const
{
    // A list that is passed in is used as it is, even when empty. Only an absent one falls back to
    // the loaded chats, without Focus collections and Echo groups.
    return Circles::members(
        m_hooks.organise.collections(), circleId, conversations ? *conversations : m_facts.chatConversations());
}

QCoro::Task<> ChatsFamily::assignCircle(Conversation conversation, std::optional<QString> circleId)
{
    // Circles are looked up by contact id, so only that part of the conversation goes on.
    return m_circles.assign(conversation.contact().id(), std::move(circleId));
}

QCoro::Task<> ChatsFamily::renameCircle(QString circleId, QString name)
{
    return m_circles.rename(std::move(circleId), std::move(name));
}

QCoro::Task<std::optional<CircleDef>> ChatsFamily::createCircle(QString name)
{
    return m_circles.create(std::move(name));
}

QCoro::Task<CircleDef> ChatsFamily::upsertCircle(CircleDef circle)
{
    return m_circles.upsert(std::move(circle));
}

QCoro::Task<> ChatsFamily::setCircleMembers(QString circleId, QSet<QString> chatIds)
{
    return m_circles.setMembers(std::move(circleId), std::move(chatIds));
}

QCoro::Task<> ChatsFamily::deleteCircle(QString circleId)
{
    return m_circles.remove(std::move(circleId));
}

QCoro::Task<std::optional<QString>> ChatsFamily::exportChatTranscript(Conversation conversation)
{
    // The watch is taken as the export is started, so that the export can tell if the family goes
    // away while it waits.
    return ChatExport::transcript(m_hooks.exports, m_life.watch(), std::move(conversation));
}

QCoro::Task<std::optional<QString>> ChatsFamily::exportChatArchive(Conversation conversation)
{
    // The key comes through a callback, so it is derived only when the export calls it with a
    // phrase. The lambda holds `this` and must not be called once the family is gone, which the
    // watch passed beside it can tell.
    return ChatExport::archive(m_hooks.exports, m_timers, m_life.watch(), std::move(conversation),
        [this](QString phrase) { return _backupKeyFor(std::move(phrase)); });
}

QCoro::Task<std::optional<QString>> ChatsFamily::exportTextToDownloads(QString fileName, QString text)
{
    // Needs neither the export hooks nor a conversation: the caller has already made the text.
    return DownloadsText::write(m_life.watch(), std::move(fileName), std::move(text));
}

QCoro::Task<bool> ChatsFamily::shareExport(QString path, QString mime)
{
    return m_hooks.exports.shareThroughSheet(std::move(path), std::move(mime));
}

QCoro::Task<QString> ChatsFamily::_backupKeyFor(QString phrase)
{
    // The phrase is moved on, so the family keeps no copy of it in a member.
    return BackupKey::forPhrase(m_hooks.exports.store, std::move(phrase));
}

QCoro::Task<Ping> ChatsFamily::addPing(
    Conversation conversation, std::optional<Message> message, QString action, qint64 dueMs, QString name)
{
    // The message is optional and is passed on as absent when there is none, so the helper must
    // handle both cases.
    return m_pings.add(std::move(conversation), std::move(message), std::move(action), dueMs, std::move(name));
}

QCoro::Task<> ChatsFamily::updatePing(Ping ping, QString action, qint64 dueMs, QString name)
{
    return m_pings.update(std::move(ping), std::move(action), dueMs, std::move(name));
}

QCoro::Task<> ChatsFamily::setPingDone(Ping ping, bool done)
{
    return m_pings.setDone(std::move(ping), done);
}

QCoro::Task<> ChatsFamily::deletePing(Ping ping)
{
    return m_pings.remove(std::move(ping));
}

bool ChatsFamily::postRestoreNotice() const
{
    // Turns false as soon as the dismissal changes the settings in memory, before that change is
    // saved.
    return m_hooks.home.settings().ui.postRestoreNotice;
}

ChatLine2 ChatsFamily::chatLine2() const
{
    return m_hooks.home.settings().display.chatLine2;
}

ChatSwipe ChatsFamily::chatSwipe() const
{
    // Returned by value, so altering the result changes nothing; ChatListPrefs::setChatSwipe is
    // the way that saves and notifies.
    return m_hooks.home.settings().display.swipe;
}

bool ChatsFamily::testingTools() const
{
    return m_hooks.home.settings().ui.testingTools;
}

bool ChatsFamily::discoveryAsked() const
{
    return m_hooks.home.settings().discovery.asked;
}

// No system setting keeps calls from ringing on this desktop host.
QCoro::Task<std::optional<QString>> ChatsFamily::ringBlockerToAsk()
{
    // Nothing is awaited, so the task is already complete when the caller receives it.
    co_return std::nullopt;
}

} // namespace velkani
