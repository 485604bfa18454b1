// The inbound road and the conversation bootstrap of the state, built on
// first use, and the facade the other families and the screens call.

#include "app/state/account/own_devices.h"
#include "app/state/app_state.h"
#include "app/state/media/media_access.h"
#include "app/state/messages/focus_collections.h"
#include "app/state/messages/forwarding.h"
#include "app/state/messages/message_removal.h"
#include "app/state/road/conversation_bootstrap.h"
#include "app/state/road/inbound_road.h"

namespace velkani {

// Forwards the state's road calls to two helpers, so that callers need to know only AppState. The
// inbound road is created here at its first use and then reused, which lets it remember what it
// has handled between calls. Conversation lookups, block flags and pre-authorisation tokens go to
// the conversation bootstrap unchanged, while hasContact() reads the conversation list itself.
InboundRoad& AppState::inboundRoad()
{
    if (!m_inboundRoad)
        m_inboundRoad = std::make_unique<InboundRoad>(*this);
    return *m_inboundRoad;
}

QCoro::Task<InboundEnd> AppState::_handleIncoming(Json data)
{
    return inboundRoad().handle(std::move(data));
}

Conversation& AppState::_connectedConversationFor(const QString& account, bool inbound, std::optional<QString> preAuth)
{
    return bootstrap().connectedConversationFor(account, inbound, preAuth);
}

bool AppState::_alreadyHaveWire(const Conversation& conversation, const std::optional<QString>& wireId)
{
    return ConversationBootstrap::alreadyHaveWire(conversation, wireId);
}

bool AppState::blocksMessages(const QString& account) const
{
    return bootstrap().blocksMessages(account);
}

int AppState::flagsFor(const QString& account) const
{
    return bootstrap().flagsFor(account);
}

void AppState::_maybeUnarchive(const QString& account)
{
    bootstrap().maybeUnarchive(account);
}

void AppState::_clearPreAuthOut(const QString& account)
{
    bootstrap().clearPreAuthOut(account);
}

void AppState::_sweepPreAuth()
{
    bootstrap().sweepPreAuth();
}

std::optional<QString> AppState::preAuthOutFor(const QString& account) const
{
    return bootstrap().preAuthOutFor(account);
}

void AppState::issuePreAuth(const QString& token, qint64 expiresMs)
{
    bootstrap().issuePreAuth(token, expiresMs);
}

// False also while m_conversations is not there, so an early call cannot tell an unknown account
// from a list not loaded yet. The failed-decryption path of the inbound road then treats the
// sender as a new contact and lets its repairs wait.
bool AppState::hasContact(const QString& accountId) const
{
    return m_conversations && OwnDevices::findConnected(*m_conversations, accountId).has_value();
}

} // namespace velkani
