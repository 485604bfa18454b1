#include "app/state/chats/chat_housekeeping.h"

#include "app/data/message_store.h"
#include "app/data/secure_store.h"
#include "app/data/velkani_storage.h"
#include "app/diag/event_log.h"
#include "app/state/app_state.h"
#include "app/state/chats/family/chats_family.h"
#include "app/state/common/state_saves.h"
#include "app/state/contacts/contacts_family.h"
#include "app/state/messages/messages_family.h"
#include "app/state/sessions/session_layer.h"

#include <QPointer>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace velkani {

ChatHousekeeping::ChatHousekeeping(AppState& state) : m_state(state)
{
}

QCoro::Task<> ChatHousekeeping::deleteConversation(Conversation conversation)
{
    // This family lives in the state: nothing goes on once the state is gone.
    const QPointer<AppState> alive(&m_state);
    AppState& s = m_state;
    const QString chatId = conversation.contact().id();
    if (QList<Conversation>* list = s.loadedConversations())
        list->removeIf([&chatId](const Conversation& c) { return c.contact().id() == chatId; });
    if (!conversation.contact().isFocus())
        s.messages()._focusSourceGone(chatId);
    if (ChatPins& pins = s.chats().pins(); pins.dropChat(chatId)) {
        auto saving = saveQuietly(pins.save());
        co_await std::move(saving);
        if (!alive)
            co_return;
    }
    auto deletingFiles = deleteOwnMediaFiles(chatId);
    co_await std::move(deletingFiles);
    if (!alive)
        co_return;
    try {
        auto deleting = s.messageStore().deleteContact(chatId);
        co_await std::move(deleting);
    } catch (const std::exception& error) {
        if (alive)
            s._log(u"error"_s, u"chat_delete_fail"_s, Json { { "err", EventLog::ownErrText(error) } });
    }
    if (!alive)
        co_return;
    if (const std::optional<QString> account = conversation.contact().accountId(); account && !account->isEmpty()) {
        auto forgetting = forgetAccount(*account);
        co_await std::move(forgetting);
        if (!alive)
            co_return;
    }
    s.notifyListeners();
}

QCoro::Task<> ChatHousekeeping::deleteOwnMediaFiles(QString chatId)
{
    try {
        auto listing = m_state.messageStore().mediaPathsFor(chatId);
        const QStringList paths = co_await std::move(listing);
        for (const QString& path : paths)
            VelkaniStorage::instance().deleteSealed(path);
    } catch (const std::exception& error) {
        m_state._log(u"error"_s, u"chat_files_fail"_s, Json { { "err", EventLog::ownErrText(error) } });
    }
}

QCoro::Task<> ChatHousekeeping::forgetAccount(QString accountId)
{
    AppState& s = m_state;
    SecureStore& store = *s.m_store;
    StoredCollections& sets = s.m_collections;
    PeerSessions& sessions = s.sessionLayer().sessions;
    auto dropping = sessions.drop(accountId);
    co_await std::move(dropping);
    s.contacts().presenceOut().forget(accountId);
    if (ChatMarks& marks = s.chats().marks(); marks.unarchive(accountId)) {
        auto saving = saveQuietly(marks.saveArchived());
        co_await std::move(saving);
    }
    if (sets.protectedByMe.remove(accountId)) {
        auto saving = saveQuietly(store.saveProtectedByMe(idListText(sets.protectedByMe)));
        co_await std::move(saving);
    }
    auto droppingPrevious = sessions.forgetPrevious(accountId);
    co_await std::move(droppingPrevious);
    if (QSet<QString>& byHand = s.m_settings.privacy.protectOverridden; byHand.remove(accountId)) {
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
    AppState& s = m_state;
    const QString chatId = conversation.contact().id();
    if (ChatPins& pins = s.chats().pins(); pins.dropChat(chatId))
        saveDetached(pins.save());
    auto clearing = clearStored(chatId);
    Q_UNUSED(clearing);
    if (Conversation* chat = s.loadedConversation(chatId)) {
        chat->messages().clear();
        chat->setUnread(0);
        chat->setHistoryComplete(true);
    }
    if (!conversation.contact().isFocus())
        s.messages()._focusSourceGone(chatId);
    saveDetached(s.messageStore().setUnread(chatId, 0));
    s.notifyListeners();
}

QCoro::Task<> ChatHousekeeping::clearStored(QString chatId)
{
    auto deletingFiles = deleteOwnMediaFiles(chatId);
    co_await std::move(deletingFiles);
    try {
        auto clearing = m_state.messageStore().clearMessages(chatId);
        co_await std::move(clearing);
    } catch (const std::exception& error) {
        m_state._log(u"error"_s, u"chat_clear_fail"_s, Json { { "err", EventLog::ownErrText(error) } });
    }
}

void ChatHousekeeping::openDataFor(const Contact& contact)
{
    AppState& s = m_state;
    s.m_dataScope = contact.id();
    if (contact.isFocus()) {
        if (Conversation* focus = s.loadedConversation(contact.id())) {
            auto hydrating = s.messages().hydrateFocus(*focus);
            Q_UNUSED(hydrating);
        }
    }
    m_navToData = true;
    s._log(u"ui"_s, u"data_scope"_s, Json { { "on", true } });
    s.notifyListeners();
}

void ChatHousekeeping::clearDataScope()
{
    AppState& s = m_state;
    if (!s.m_dataScope)
        return;
    s.m_dataScope.reset();
    s._log(u"ui"_s, u"data_scope"_s, Json { { "on", false } });
    s.notifyListeners();
}

QCoro::Task<QStringList> ChatHousekeeping::chatLabels(Conversation conversation)
{
    const QString chatId = conversation.contact().id();
    QSet<QString> labels;
    try {
        auto reading = m_state.messageStore().labelVocabulary(chatId);
        labels = co_await std::move(reading);
    } catch (const std::exception& error) {
        m_state._log(u"error"_s, u"labels_fail"_s, Json { { "err", EventLog::ownErrText(error) } });
    }
    const Conversation* loaded = m_state.loadedConversation(chatId);
    for (const Message& message : (loaded ? *loaded : conversation).messages()) {
        if (!message.deleted())
            labels.unite(QSet<QString>(message.labels().begin(), message.labels().end()));
    }
    QStringList sorted = labels.values();
    std::sort(sorted.begin(), sorted.end());
    co_return sorted;
}

} // namespace velkani
