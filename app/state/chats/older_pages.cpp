#include "app/state/chats/older_pages.h"

#include "app/data/message_store.h"
#include "app/models/conversation.h"
#include "app/models/message_clock.h"
#include "app/state/app_state.h"
#include "app/state/weak_state.h"

#include <QPointer>

using namespace Qt::StringLiterals;

namespace velkani {

QCoro::Task<int> OlderPages::loadOlder(QString contactId)
{
    AppState& state = m_state;
    const Conversation* conversation = state.loadedConversation(contactId);
    if (!conversation || conversation->historyComplete() || conversation->messages().isEmpty() || m_loading
        || !state.messageStore().isOpen())
        co_return 0;

    const MessageOrder order = state.settings().display.messageOrder;
    const Message& first = conversation->messages().first();
    const qint64 cursorTime = MessageClock::keyOf(first, order);
    const QString cursorId = first.id();
    m_loading = true;

    QPointer<AppState> weak(&state);
    QList<Message> page;
    try {
        page = co_await state.messageStore().loadOlderMessages(
            contactId, cursorTime, cursorId, order == MessageOrder::received);
    } catch (...) {
        // The pages die with the state: only a living state has a mark to clear.
        if (weak)
            m_loading = false;
        throw;
    }
    AppState& now = alive(weak);
    m_loading = false;

    Conversation* target = now.loadedConversation(contactId);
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
    page.append(std::move(target->messages()));
    target->messages() = std::move(page);
    now._log(u"perf"_s, u"older_page"_s, Json { { "n", n }, { "total", int(target->messages().size()) } });
    m_notify();
    co_return n;
}

} // namespace velkani
