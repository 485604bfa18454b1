// The messages family built over the state: what forwarding, the Focus
// collections, removal and edits, reactions and polls, the searches and
// labels and the mention candidates read and ask of the other families
// (messages_hooks.h).

#include "app/state/app_state.h"

#include "app/state/contacts/contacts_family.h"
#include "app/state/inbound/poll_votes.h"
#include "app/state/inbound/stored_control_effects.h"
#include "app/state/media_send/media_send_family.h"
#include "app/state/messages/messages_family.h"
#include "app/state/peers/peers_family.h"
#include "app/state/relay/relay_family.h"
#include "app/state/send/send_family.h"
#include "app/state/sessions/session_layer.h"
#include "app/state/wire/send_wire.h"

namespace velkani {

// Gives the code for forwarding, polls, reactions and the like its access to the rest of the
// state, without that code knowing AppState. The family is built on the first call and kept in
// m_messagesFamily. Its hooks come in three groups: sources that look up or change chats and
// messages, the road a forwarded text takes, and what interactions such as poll votes need. The
// lambdas hold a plain pointer to the state, so they read current values and reach the other
// families when a hook runs, not while this family is being built.
MessagesFamily& AppState::messages() const
{
    // One family serves the whole life of the state, so references handed out earlier stay valid
    // and whatever it has gathered, such as the ballot key that dropSession asks it to forget, is
    // not lost by a second build.
    if (m_messagesFamily)
        return *m_messagesFamily;
    // The accessor is const, yet hooks such as keepViewOnceRevealSec write to the state, so
    // constness is dropped once here. That is well defined as long as the AppState object itself
    // was not declared const.
    auto* state = const_cast<AppState*>(this);
    MessagesHooks hooks;
    // The written return types matter: peerHandles, peersKeepingOriginals and labelVocabulary name
    // a reference, so the family works on the state's own collections. Without one the lambda
    // would return a copy, as ownAccountId and ownHandle do, and a label added to such a copy
    // would be lost.
    hooks.sources = MessageSources {
        .conversations = [state]() -> QList<Conversation>* { return state->loadedConversations(); },
        .conversation = [state](const QString& contactId) { return state->loadedConversation(contactId); },
        .loadedMessage = [state](const QString& contactId,
                             const QString& messageId) { return state->loadedMessage(contactId, messageId); },
        .messageStore = [state]() -> MessageStore& { return state->messageStore(); },
        .mediaSend = [state]() -> MediaSendFamily& { return state->mediaSend(); },
        .resolveMedia = [state](const QString& path) { return state->_resolveMedia(path); },
        .newWireId = [state] { return state->send()._newWireId(); },
        .nextLocalId = [state] { return state->m_ids.nextLocalId(u"m"); },
        .placeMessage
        = [state](Conversation& chat, Message message) { state->m_placement.placeMessage(chat, std::move(message)); },
        .ownAccountId = [state] { return state->m_values.accountId; },
        .ownHandle = [state] { return state->m_settings.account.handle; },
        .peerHandles = [state]() -> const std::map<QString, QString>& { return state->m_collections.peerHandles; },
        .peersKeepingOriginals = [state]() -> const QSet<QString>& { return state->m_collections.peersKeepOriginals; },
        .senderLabel
        = [state](const std::optional<QString>& accountId) { return state->peers().groupSenderLabel(accountId); },
        .contactDisplay
        = [state](const Conversation& conversation) { return state->contacts().contactDisplay(conversation); },
        .deleteOwnFile = [](const Message& message) { StoredControlEffects::deleteOwnFile(message); },
        .sendControl
        = [state](Conversation to, Json ctl) { return state->send()._sendControl(std::move(to), std::move(ctl)); },
        .selfSyncSent
        = [state](QString peer, Json map) { return state->send()._selfSyncSent(std::move(peer), std::move(map)); },
        .labelVocabulary = [state]() -> QSet<QString>& { return state->m_backed.labelVocabulary; },
        .notify = [state] { state->notifyListeners(); },
    };
    hooks.roads = ForwardRoads {
        .sendText =
            [state](const Conversation& to, QString text, int fwdHops, std::optional<LinkPreview> linkPreview) {
                // Just the hop count and the preview are set; the other send options keep their
                // defaults. The lambda returns nothing, so the forwarding code learns no outcome
                // from this call.
                state->send().sendMessage(
                    to, std::move(text), SendOptions { .fwdHops = fwdHops, .linkPreview = std::move(linkPreview) });
            },
    };
    // The settings field is filled from m_store once, at build time, while the identity and the
    // channel are looked up again at each call and may therefore be missing at one call and
    // present at the next.
    hooks.interactions = InteractionSources {
        .settings = m_store,
        .keepViewOnceRevealSec = [state](qint64 seconds) { state->m_settings.privacy.viewOnceRevealSec = seconds; },
        .identity = [state]() -> const std::optional<VelkaniIdentity>& { return state->m_identity; },
        .channelUp = [state] { return state->relay().channel() != nullptr; },
        .placeAndStore
        = [state](QString contactId,
              Message message) { return state->send().text().placeAndStore(std::move(contactId), std::move(message)); },
        .mergeMessageWire = [](MessagePayload& payload,
                                const Message& message) { send_wire::merge(payload, send_wire::msgWire(message)); },
        .fanOutMany =
            [state](QStringList accounts, QByteArray payload, QString wake) {
                // The accounts, payload and wake come in by value and are moved on, so the caller
                // need not keep its own variables alive for the fan-out.
                return state->sessionLayer().fanout.fanOutMany(
                    std::move(accounts), std::move(payload), std::move(wake));
            },
        .markSentIfLive =
            [state](QString contactId, QString messageId, FanOutResult result) {
                return state->_markSentIfLive(std::move(contactId), std::move(messageId), std::move(result));
            },
        .applyPollVote = [](const QString& pollJson, const QString& voter,
                             const Json& ctl) { return PollVotes::applyPollVote(pollJson, voter, ctl); },
    };
    // The pointer is set after the constructor has finished. A hook that came back into messages()
    // during construction would still find it empty and start a second build.
    m_messagesFamily = std::make_unique<MessagesFamily>(std::move(hooks));
    return *m_messagesFamily;
}

} // namespace velkani
