// The Flash family built over the state: the story list and the database,
// the settings store, the chats and their blocks and requests, the sealed
// fan-out of the session layer and the send road for quoted replies
// (flash_hooks.h).

#include "app/data/message_store.h"
#include "app/state/app_state.h"
#include "app/state/relay/relay_family.h"
#include "app/state/send/send_family.h"
#include "app/state/sessions/session_layer.h"
#include "app/state/social/flash_family.h"

#include <QPointer>

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

// Seals one payload for a peer and puts the output in the caller's batch instead of returning it;
// the result says whether it was handed over. The batch is a raw pointer and must stay alive until
// the task ends. The state is used before the wait and not after it, so its going away meanwhile
// is not noticed here.
QCoro::Task<bool> sealedInto(QPointer<AppState> state, QString peer, QByteArray payload, std::vector<Json>* batch)
{
    if (!state)
        co_return false;
    FanOutOptions options;
    options.collect = batch;
    auto sealing = state->sessionLayer().fanout.sealFanOut(std::move(peer), std::move(payload), u"none"_s, options);
    const FanOutResult result = co_await std::move(sealing);
    co_return result.handedOver;
}

} // namespace

FlashFamily& AppState::flashes() const
{
    if (m_flashes)
        return *m_flashes;
    auto* state = const_cast<AppState*>(this);
    m_flashes = std::make_unique<FlashFamily>(FlashHooks {
        .stories = [state]() -> std::vector<StoryItem>& { return state->m_backed.stories; },
        .store = [state]() -> MessageStore* {
            // The store is given out when it both exists and is open; otherwise the family gets
            // null and must check for it.
            return state->m_messages && state->m_messages->isOpen() ? state->m_messages.get() : nullptr;
        },
        .settings = m_store,
        .relayBaseUrl = [state] { return state->m_relayBaseUrl; },
        .conversations = [state]() -> const QList<Conversation>* {
            // Null means that no conversations are loaded, which differs from a pointer to an
            // empty list. The pointer leads into the state and should not be kept across a reload.
            return state->m_conversations ? &*state->m_conversations : nullptr;
        },
        .isBlocked = [state](const QString& account) { return state->isBlocked(account); },
        .isRequest = [state](const QString& account) { return state->isRequest(account); },
        .ownHandle = [state] { return state->m_settings.account.handle.value_or(QString()); },
        .channelUp = [state] { return state->relay().channel() != nullptr; },
        .channelJoined =
            [state] {
                // A channel can exist without having joined. channelUp is then true while this is
                // false, so the two hooks are not interchangeable.
                const RelayChannel* channel = state->relay().channel();
                return channel && channel->joined();
            },
        .sealInto =
            [state](QString peer, QByteArray payload, std::vector<Json>* batch) {
                return sealedInto(QPointer<AppState>(state), std::move(peer), std::move(payload), batch);
            },
        .sendBatch =
            [state](std::vector<Json> batch) {
                // Without a channel the batch is dropped and the caller is not told, so it has to
                // ask channelUp or channelJoined beforehand.
                if (RelayChannel* channel = state->relay().channel())
                    channel->sendBatch(std::move(batch));
            },
        .guardMediaSize
        = [state](qint64 size, const QString& subject) { return state->_guardMediaSize(size, subject); },
        .sendQuoted =
            [state](const QString& account, QString text, QString quoteText, QString quoteWire) {
                // With no conversations loaded the reply is not sent, and no error is reported.
                if (!state->m_conversations)
                    return;
                const Conversation& chat = state->_connectedConversationFor(account);
                // The copy separates the recipient from the entry in the list, so changes to the
                // list during the send cannot alter it or leave it dangling.
                const Conversation to = chat;
                state->send().sendMessage(to, std::move(text),
                    SendOptions { .replyToText = std::move(quoteText), .replyToWire = std::move(quoteWire) });
            },
        .notify = [state] { state->notifyListeners(); },
    });
    return *m_flashes;
}

} // namespace velkani
