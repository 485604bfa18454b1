/*
 * Answers message requests: each call looks the chat up among the loaded conversations and does
 * nothing if it is not there. accept calls the state directly, while remove and block share the
 * coroutine run, which waits for the work to finish and logs a failure instead of passing it on.
 */
#include "app/screens/chats/chat_request_actions.h"

#include "app/diag/event_log.h"
#include "app/state/app_scope.h"
#include "app/state/app_state.h"
#include "app/state/peers/peers_family.h"

namespace velkani {

void ChatRequestActions::accept(const QString& contactId)
{
    AppState* state = AppScope::instance().state();
    if (const Conversation* chat = state ? state->loadedConversation(contactId) : nullptr)
        state->acceptRequest(*chat);
}

void ChatRequestActions::remove(const QString& contactId)
{
    run(QStringLiteral("delete_request"), contactId);
}

void ChatRequestActions::block(const QString& contactId)
{
    run(QStringLiteral("block_request"), contactId);
}

// Both strings are taken by value, as the callers return at the first wait. The action also names
// the log entry.
QCoro::Task<> ChatRequestActions::run(QString action, QString contactId)
{
    try {
        AppState* state = AppScope::instance().state();
        const Conversation* chat = state ? state->loadedConversation(contactId) : nullptr;
        if (!chat)
            co_return;
        // The copy is awaited on: the list may change meanwhile.
        auto acting
            = action == u"block_request" ? state->peers().blockRequest(*chat) : state->peers().deleteRequest(*chat);
        co_await std::move(acting);
    } catch (const std::exception& error) {
        EventLog::instance().logError(action, error);
    }
}

} // namespace velkani
