#include "app/state/messages/message_search.h"

#include "app/data/message_store.h"
#include "app/diag/event_log.h"
#include "app/state/app_state.h"
#include "app/state/weak_state.h"

#include <QHash>
#include <QPointer>

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

bool searchShowsKind(MediaKind kind)
{
    return kind != MediaKind::location && kind != MediaKind::contact && kind != MediaKind::pay
        && kind != MediaKind::poll;
}

bool holds(const Message& message, const QString& query)
{
    return message.text().contains(query, Qt::CaseInsensitive)
        || message.mediaName().value_or(QString()).contains(query, Qt::CaseInsensitive);
}

// The contact of every loaded chat but the sample ones, by chat id.
QHash<QString, Contact> contactsByChat(AppState& state)
{
    QHash<QString, Contact> contacts;
    if (const QList<Conversation>* all = state.loadedConversations()) {
        for (const Conversation& conversation : *all) {
            if (!conversation.contact().demo())
                contacts.insert(conversation.contact().id(), conversation.contact());
        }
    }
    return contacts;
}

QList<MessageSearch::IndexEntry> withContacts(
    const QList<MessageStore::StoredMessage>& rows, const QHash<QString, Contact>& contacts)
{
    QList<MessageSearch::IndexEntry> entries;
    for (const auto& [chatId, message] : rows) {
        const auto contact = contacts.constFind(chatId);
        if (contact != contacts.constEnd())
            entries.append({ message, *contact });
    }
    return entries;
}

} // namespace

MessageSearch::MessageSearch(AppState& state) : m_state(state)
{
}

QCoro::Task<QList<Message>> MessageSearch::searchChat(QString chatId, QString query, std::optional<QString> label)
{
    const QString trimmed = query.trimmed();
    if (trimmed.isEmpty() && !label)
        co_return QList<Message> {};
    QPointer<AppState> weak(&m_state);
    QList<Message> hits;
    if (!label) {
        auto searching = m_state.messageStore().searchMessages(chatId, trimmed);
        hits = co_await std::move(searching);
    } else {
        auto reading = m_state.messageStore().messagesWithLabel(*label, chatId);
        const QList<MessageStore::StoredMessage> labelled = co_await std::move(reading);
        for (const auto& [chat, message] : labelled) {
            if (trimmed.isEmpty() || holds(message, trimmed))
                hits.append(message);
        }
    }
    alive(weak)._log(u"msg"_s, u"search"_s,
        Json { { "n", int(hits.size()) }, { "starred", false }, { "label", label.has_value() } });
    co_return hits;
}

QCoro::Task<QList<MessageSearch::ChatHit>> MessageSearch::searchAllChats(QString query)
{
    QList<ChatHit> found;
    try {
        auto searching = m_state.messageStore().searchAllMessages(std::move(query));
        found = co_await std::move(searching);
    } catch (const std::exception& error) {
        EventLog::instance().logError(u"chat_search_fail"_s, error);
        co_return QList<ChatHit> {};
    }
    found.removeIf([](const ChatHit& hit) { return !searchShowsKind(hit.second.mediaKind()); });
    co_return found;
}

QCoro::Task<QList<MessageSearch::IndexEntry>> MessageSearch::loadLinkIndex()
{
    const QHash<QString, Contact> contacts = contactsByChat(m_state);
    QPointer<AppState> weak(&m_state);
    QList<MessageStore::StoredMessage> rows;
    try {
        auto reading = m_state.messageStore().loadAllLinkMessages();
        rows = co_await std::move(reading);
    } catch (const std::exception& error) {
        alive(weak)._log(u"error"_s, u"link_index_fail"_s, Json { { "err", error.what() } });
    }
    co_return withContacts(rows, contacts);
}

QCoro::Task<QList<MessageSearch::IndexEntry>> MessageSearch::loadMediaIndex()
{
    const QHash<QString, Contact> contacts = contactsByChat(m_state);
    auto reading = m_state.messageStore().loadAllMediaMessages();
    const QList<MessageStore::StoredMessage> rows = co_await std::move(reading);
    co_return withContacts(rows, contacts);
}

} // namespace velkani
