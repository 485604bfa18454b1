/*
 * Runs the searches and builds the indexes from the message store. searchChat either lets the
 * store match the text or reads the labelled messages and filters them here; searchAllChats drops
 * kinds from the store's matches. Both index loads collect the contacts first, await the rows and
 * join the two by chat id. Failures differ by method: searchAllChats and loadLinkIndex log them
 * and give an empty list, while searchChat and loadMediaIndex let them through.
 */
#include "app/state/messages/message_search.h"

#include "app/data/message_store.h"
#include "app/diag/event_log.h"
#include "app/state/common/state_log.h"

#include <QHash>

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

// Used by searchAllChats alone; searchChat returns these kinds as well.
bool searchShowsKind(MediaKind kind)
{
    return kind != MediaKind::location && kind != MediaKind::contact && kind != MediaKind::pay
        && kind != MediaKind::poll;
}

bool holds(const Message& message, const QString& query)
{
    // A message without a media name is matched on its text alone, since the fallback is an empty
    // string and the caller passes a non-empty query.
    return message.text().contains(query, Qt::CaseInsensitive)
        || message.mediaName().value_or(QString()).contains(query, Qt::CaseInsensitive);
}

// The contact of every loaded chat but the sample ones, by chat id.
QHash<QString, Contact> contactsByChat(const MessageSources& sources)
{
    // With no conversation list the map stays empty, and an index built from it is empty too.
    QHash<QString, Contact> contacts;
    if (const QList<Conversation>* all = sources.conversations()) {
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
    // Rows come as chat id and message, entries go out as message and contact. The row order is
    // kept, and a chat missing from the map drops its rows.
    for (const auto& [chatId, message] : rows) {
        const auto contact = contacts.constFind(chatId);
        if (contact != contacts.constEnd())
            entries.append({ message, *contact });
    }
    return entries;
}

} // namespace

MessageSearch::MessageSearch(const MessageSources& sources) : m_sources(sources)
{
}

QCoro::Task<QList<Message>> MessageSearch::searchChat(QString chatId, QString query, std::optional<QString> label)
{
    const QString trimmed = query.trimmed();
    // A label alone is a valid search; a blank query alone is not and never reaches the store.
    if (trimmed.isEmpty() && !label)
        co_return QList<Message> {};
    const LifeToken::Watch life = m_life.watch();
    QList<Message> hits;
    if (!label) {
        auto searching = m_sources.messageStore().searchMessages(chatId, trimmed);
        hits = co_await std::move(searching);
    } else {
        auto reading = m_sources.messageStore().messagesWithLabel(*label, chatId);
        const QList<MessageStore::StoredMessage> labelled = co_await std::move(reading);
        for (const auto& [chat, message] : labelled) {
            // A blank query keeps every labelled message.
            if (trimmed.isEmpty() || holds(message, trimmed))
                hits.append(message);
        }
    }
    life.check();
    logState(
        u"msg", u"search", Json { { "n", int(hits.size()) }, { "starred", false }, { "label", label.has_value() } });
    co_return hits;
}

QCoro::Task<QList<MessageSearch::ChatHit>> MessageSearch::searchAllChats(QString query)
{
    QList<ChatHit> found;
    try {
        auto searching = m_sources.messageStore().searchAllMessages(std::move(query));
        found = co_await std::move(searching);
    } catch (const std::exception& error) {
        EventLog::instance().logError(u"chat_search_fail"_s, error);
        co_return QList<ChatHit> {};
    }
    // The filter runs on what the store returned, so the list can be shorter than the store's own
    // limit.
    found.removeIf([](const ChatHit& hit) { return !searchShowsKind(hit.second.mediaKind()); });
    co_return found;
}

QCoro::Task<QList<MessageSearch::IndexEntry>> MessageSearch::loadLinkIndex()
{
    // Taken before the suspension, so the index reflects the chats loaded when the call began.
    const QHash<QString, Contact> contacts = contactsByChat(m_sources);
    const LifeToken::Watch life = m_life.watch();
    QList<MessageStore::StoredMessage> rows;
    try {
        auto reading = m_sources.messageStore().loadAllLinkMessages();
        rows = co_await std::move(reading);
    } catch (const std::exception& error) {
        // Only the failure path needs the watch, because it logs. rows is still empty here, so the
        // join below gives an empty index.
        life.check();
        logState(u"error", u"link_index_fail", Json { { "err", error.what() } });
    }
    co_return withContacts(rows, contacts);
}

QCoro::Task<QList<MessageSearch::IndexEntry>> MessageSearch::loadMediaIndex()
{
    const QHash<QString, Contact> contacts = contactsByChat(m_sources);
    auto reading = m_sources.messageStore().loadAllMediaMessages();
    const QList<MessageStore::StoredMessage> rows = co_await std::move(reading);
    // Nothing after the suspension touches a member, so no life watch is taken.
    co_return withContacts(rows, contacts);
}

} // namespace velkani
