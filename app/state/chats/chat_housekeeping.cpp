/*
 * Deletes or empties one conversation across memory, the message store, its media files and the
 * account's saved sets, and holds the scope of the data view. Deletion takes the chat out of the
 * loaded list first, then waits in turn for pins, files, rows and account leftovers, and notifies
 * at the end. Clearing does its in-memory part at once and leaves files and rows to a background
 * coroutine. Both remove the media files before the rows, and log a store failure instead of
 * passing it on.
 */
#include "app/state/chats/chat_housekeeping.h"

#include "app/data/message_store.h"
#include "app/data/secure_store.h"
#include "app/data/velkani_storage.h"
#include "app/diag/event_log.h"
#include "app/state/chats/chat_marks.h"
#include "app/state/chats/chat_pins.h"
#include "app/state/common/state_log.h"
#include "app/state/common/state_saves.h"
#include "app/state/contacts/contacts_family.h"
#include "app/state/messages/messages_family.h"
#include "app/state/prefs/settings_values.h"
#include "app/state/sessions/peer_sessions.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace velkani {

ChatHousekeeping::ChatHousekeeping(const ChatsHooks& hooks, ChatPins& pins, ChatMarks& marks, const LifeToken& life)
    : m_hooks(hooks), m_pins(pins), m_marks(marks), m_life(life)
{
}

// The conversation is taken by value: the loaded copy is erased below, and the coroutine may still
// be waiting after the caller's object has gone.
QCoro::Task<> ChatHousekeeping::deleteConversation(Conversation conversation)
{
    // Nothing goes on once the family is gone.
    const LifeToken::Watch life = m_life.watch();
    const ChatListSources& list = m_hooks.list;
    const QString chatId = conversation.contact().id();
    if (QList<Conversation>* loaded = list.loadedConversations())
        loaded->removeIf([&chatId](const Conversation& c) { return c.contact().id() == chatId; });
    // References are dropped only for ordinary chats as sources; a Focus collection is not treated
    // as a source itself.
    if (!conversation.contact().isFocus())
        m_hooks.timers.messages()._focusSourceGone(chatId);
    // A chat without pins skips both the write and the wait.
    if (ChatPins& pins = m_pins; pins.dropChat(chatId)) {
        auto saving = saveQuietly(pins.save());
        co_await std::move(saving);
        if (life.gone())
            co_return;
    }
    // The media paths are looked up in the store by chat id, so this has to run before
    // deleteContact takes the chat out of it.
    auto deletingFiles = deleteOwnMediaFiles(chatId);
    co_await std::move(deletingFiles);
    if (life.gone())
        co_return;
    try {
        auto deleting = list.messageStore().deleteContact(chatId);
        co_await std::move(deleting);
    } catch (const std::exception& error) {
        // A failed delete is logged only while the family lives, and the account's leftovers are
        // still forgotten afterwards.
        if (!life.gone())
            logState(u"error"_s, u"chat_delete_fail"_s, Json { { "err", EventLog::ownErrText(error) } });
    }
    if (life.gone())
        co_return;
    // A chat with no account id, or an empty one, has no per-account state to forget.
    if (const std::optional<QString> account = conversation.contact().accountId(); account && !account->isEmpty()) {
        auto forgetting = forgetAccount(*account);
        co_await std::move(forgetting);
        if (life.gone())
            co_return;
    }
    list.notify();
}

QCoro::Task<> ChatHousekeeping::deleteOwnMediaFiles(QString chatId)
{
    try {
        // One catch covers the lookup and the loop, so an exception ends this step alone and the
        // caller goes on to the rows.
        auto listing = m_hooks.list.messageStore().mediaPathsFor(chatId);
        const QStringList paths = co_await std::move(listing);
        for (const QString& path : paths)
            VelkaniStorage::instance().deleteSealed(path);
    } catch (const std::exception& error) {
        logState(u"error"_s, u"chat_files_fail"_s, Json { { "err", EventLog::ownErrText(error) } });
    }
}

QCoro::Task<> ChatHousekeeping::forgetAccount(QString accountId)
{
    // The local shared pointer keeps the secure store alive across the waits below.
    const std::shared_ptr<SecureStore> keeping = m_hooks.organise.store;
    SecureStore& store = *keeping;
    StoredCollections& sets = m_hooks.organise.collections();
    // The sessions are asked for again after each wait: deleting the
    // identity meanwhile replaces them.
    auto dropping = m_hooks.housekeeping.sessions().drop(accountId);
    co_await std::move(dropping);
    m_hooks.exports.contacts().presenceOut().forget(accountId);
    // unarchive changes memory only, so the save is made here, and only if the account was
    // archived.
    if (ChatMarks& marks = m_marks; marks.unarchive(accountId)) {
        auto saving = saveQuietly(marks.saveArchived());
        co_await std::move(saving);
    }
    // The protection sets are saved as whole id lists, and only when the account was in them; an
    // account in none of them causes no writes here.
    if (sets.protectedByMe.remove(accountId)) {
        auto saving = saveQuietly(store.saveProtectedByMe(idListText(sets.protectedByMe)));
        co_await std::move(saving);
    }
    auto droppingPrevious = m_hooks.housekeeping.sessions().forgetPrevious(accountId);
    co_await std::move(droppingPrevious);
    if (QSet<QString>& byHand = m_hooks.home.settings().privacy.protectOverridden; byHand.remove(accountId)) {
        auto saving = saveQuietly(store.saveProtectOverridden(idListText(byHand)));
        co_await std::move(saving);
    }
    if (sets.protectedByPeer.remove(accountId)) {
        auto saving = saveQuietly(store.saveProtectedByPeer(idListText(sets.protectedByPeer)));
        co_await std::move(saving);
    }
}

void ChatHousekeeping::clearChat(const Conversation& conversation)
{
    const ChatListSources& list = m_hooks.list;
    const QString chatId = conversation.contact().id();
    // This method cannot wait, so the pins are saved detached.
    if (ChatPins& pins = m_pins; pins.dropChat(chatId))
        saveDetached(pins.save());
    // QCoro tasks start eagerly: this runs to its first suspension now and carries on after the
    // task object is dropped.
    auto clearing = clearStored(chatId);
    Q_UNUSED(clearing);
    if (Conversation* chat = list.loadedConversation(chatId)) {
        chat->messages().clear();
        chat->setUnread(0);
        // Tells the loaded chat that no older history is left to fetch, as its stored rows are
        // being cleared.
        chat->setHistoryComplete(true);
    }
    if (!conversation.contact().isFocus())
        m_hooks.timers.messages()._focusSourceGone(chatId);
    // The unread count is held both in the loaded chat and in the store, so both are set to zero.
    saveDetached(list.messageStore().setUnread(chatId, 0));
    list.notify();
}

QCoro::Task<> ChatHousekeeping::clearStored(QString chatId)
{
    auto deletingFiles = deleteOwnMediaFiles(chatId);
    co_await std::move(deletingFiles);
    // Runs after the file step for the same reason as in deletion: the paths are found through the
    // stored messages.
    try {
        auto clearing = m_hooks.list.messageStore().clearMessages(chatId);
        co_await std::move(clearing);
    } catch (const std::exception& error) {
        logState(u"error"_s, u"chat_clear_fail"_s, Json { { "err", EventLog::ownErrText(error) } });
    }
}

void ChatHousekeeping::openDataFor(const Contact& contact)
{
    m_dataScope = contact.id();
    if (contact.isFocus()) {
        // A Focus collection that is not loaded is skipped; otherwise its hydration is started and
        // left to run while the view opens.
        if (Conversation* focus = m_hooks.list.loadedConversation(contact.id())) {
            auto hydrating = m_hooks.timers.messages().hydrateFocus(*focus);
            Q_UNUSED(hydrating);
        }
    }
    // A one-time request that takeNavToData resets when read, whereas the scope stays until
    // clearDataScope.
    m_navToData = true;
    logState(u"ui"_s, u"data_scope"_s, Json { { "on", true } });
    m_hooks.list.notify();
}

void ChatHousekeeping::clearDataScope()
{
    // Without a scope there is nothing to change, so a repeated call neither logs nor notifies.
    if (!m_dataScope)
        return;
    m_dataScope.reset();
    logState(u"ui"_s, u"data_scope"_s, Json { { "on", false } });
    m_hooks.list.notify();
}

QCoro::Task<QStringList> ChatHousekeeping::chatLabels(Conversation conversation)
{
    const QString chatId = conversation.contact().id();
    QSet<QString> labels;
    try {
        auto reading = m_hooks.list.messageStore().labelVocabulary(chatId);
        // If the read fails the set stays empty, and the labels of the messages in memory are
        // still returned.
        labels = co_await std::move(reading);
    } catch (const std::exception& error) {
        logState(u"error"_s, u"labels_fail"_s, Json { { "err", EventLog::ownErrText(error) } });
    }
    // Looked up after the wait, since the list may have changed meanwhile; if the chat is no
    // longer loaded, the caller's copy serves instead. Stored labels b and a with a message's a
    // and c give a, b, c.
    const Conversation* loaded = m_hooks.list.loadedConversation(chatId);
    for (const Message& message : (loaded ? *loaded : conversation).messages()) {
        if (!message.deleted())
            labels.unite(QSet<QString>(message.labels().begin(), message.labels().end()));
    }
    QStringList sorted = labels.values();
    // QString's order compares code units, so "Zoo" comes before "apple".
    std::sort(sorted.begin(), sorted.end());
    co_return sorted;
}

} // namespace velkani
