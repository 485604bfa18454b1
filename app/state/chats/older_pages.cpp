#include "app/state/chats/older_pages.h"

#include "app/data/message_store.h"
#include "app/models/conversation.h"
#include "app/models/message_clock.h"
#include "app/state/common/state_log.h"
#include "app/util/heap_trim.h"

#include <QSet>

using namespace Qt::StringLiterals;

namespace velkani {

QCoro::Task<int> OlderPages::loadOlder(QString contactId)
{
    const ChatListSources& sources = m_sources;
    const Conversation* conversation = sources.loadedConversation(contactId);
    if (!conversation || conversation->historyComplete() || conversation->messages().isEmpty() || m_loading
        || !sources.messageStore().isOpen())
        co_return 0;

    const MessageOrder order = sources.messageOrder();
    const Message& first = conversation->messages().first();
    const qint64 cursorTime = MessageClock::keyOf(first, order);
    const QString cursorId = first.id();
    m_loading = true;

    const LifeToken::Watch life = m_life.watch();
    QList<Message> page;
    try {
        page = co_await sources.messageStore().loadOlderMessages(
            contactId, cursorTime, cursorId, order == MessageOrder::received);
    } catch (...) {
        // The pages die with the family: only a living one has a mark to clear.
        if (!life.gone())
            m_loading = false;
        throw;
    }
    life.check();
    m_loading = false;

    Conversation* target = sources.loadedConversation(contactId);
    if (!target)
        co_return 0;
    if (page.size() < MessageStore::kOlderPageSize)
        target->setHistoryComplete(true);
    // A message loaded meanwhile (a repair, a sync) is not shown twice.
    QSet<QString> loaded;
    for (const Message& m : target->messages())
        loaded.insert(m.id());
    page.removeIf([&](const Message& m) { return loaded.contains(m.id()); });
    if (page.isEmpty())
        co_return 0;
    const int n = int(page.size());
    // Exactly the room needed: grown by append, the list would take up to
    // twice that, a page of messages at a time, for the chat's whole history.
    page.reserve(page.size() + target->messages().size());
    page.append(std::move(target->messages()));
    target->messages() = std::move(page);
    logState(u"perf", u"older_page", Json { { "n", n }, { "total", int(target->messages().size()) } });
    sources.notify();
    co_return n;
}

int OlderPages::dropOlder(const QString& contactId, int keep)
{
    Conversation* conversation = m_sources.loadedConversation(contactId);
    if (!conversation || m_loading || keep < 0 || conversation->messages().size() <= keep)
        return 0;
    QList<Message>& messages = conversation->messages();
    const int n = int(messages.size() - keep);
    messages.remove(0, n);
    messages.squeeze();
    conversation->setHistoryComplete(false);
    logState(u"perf", u"older_dropped", Json { { "n", n }, { "total", keep } });
    m_sources.notify();
    trimHeapSoon();
    return n;
}

} // namespace velkani
