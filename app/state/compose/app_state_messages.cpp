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
#include "app/state/relay/relay_family.h"
#include "app/state/send/send_families.h"
#include "app/state/sessions/session_layer.h"
#include "app/state/wire/send_wire.h"

namespace velkani {

MessagesFamily& AppState::messages() const
{
    if (m_messagesFamily)
        return *m_messagesFamily;
    auto* state = const_cast<AppState*>(this);
    MessagesHooks hooks;
    hooks.sources = MessageSources {
        .conversations = [state]() -> QList<Conversation>* { return state->loadedConversations(); },
        .conversation = [state](const QString& contactId) { return state->loadedConversation(contactId); },
        .loadedMessage = [state](const QString& contactId,
                             const QString& messageId) { return state->loadedMessage(contactId, messageId); },
        .messageStore = [state]() -> MessageStore& { return state->messageStore(); },
        .singleMediaItemMode = [state] { return state->mediaSend().singleMediaItemMode(); },
        .albumOf = [state](const Message& message) { return state->mediaSend()._albumOf(message); },
        .resolveMedia = [state](const QString& path) { return state->_resolveMedia(path); },
        .newWireId = [state] { return state->_newWireId(); },
        .nextLocalId = [state] { return state->m_ids.nextLocalId(u"m"); },
        .placeMessage
        = [state](Conversation& chat, Message message) { state->m_placement.placeMessage(chat, std::move(message)); },
        .ownAccountId = [state] { return state->m_values.accountId; },
        .ownHandle = [state] { return state->m_settings.account.handle; },
        .peerHandles = [state]() -> const std::map<QString, QString>& { return state->m_collections.peerHandles; },
        .peersKeepingOriginals = [state]() -> const QSet<QString>& { return state->m_collections.peersKeepOriginals; },
        .senderLabel = [state](const std::optional<QString>& accountId) { return state->groupSenderLabel(accountId); },
        .contactDisplay
        = [state](const Conversation& conversation) { return state->contacts().contactDisplay(conversation); },
        .deleteOwnFile = [](const Message& message) { StoredControlEffects::deleteOwnFile(message); },
        .sendControl
        = [state](Conversation to, Json ctl) { return state->_sendControl(std::move(to), std::move(ctl)); },
        .selfSyncSent
        = [state](QString peer, Json map) { return state->_selfSyncSent(std::move(peer), std::move(map)); },
        .labelVocabulary = [state]() -> QSet<QString>& { return state->m_backed.labelVocabulary; },
        .notify = [state] { state->notifyListeners(); },
    };
    hooks.roads = ForwardRoads {
        .sendText =
            [state](const Conversation& to, QString text, int fwdHops, std::optional<LinkPreview> linkPreview) {
                state->sendMessage(
                    to, std::move(text), SendOptions { .fwdHops = fwdHops, .linkPreview = std::move(linkPreview) });
            },
        .sendFile =
            [state](Conversation to, QByteArray bytes, QString contentType, QString name, int fwdHops) {
                return state->mediaSend().sendFile(std::move(to), std::move(bytes), std::move(contentType),
                    std::move(name), MediaSendOptions { .fwdHops = fwdHops });
            },
        .sendImage =
            [state](Conversation to, QByteArray bytes, QString contentType, QString name, MediaKind kind, int fwdHops) {
                return state->mediaSend().sendImage(std::move(to), std::move(bytes), std::move(contentType),
                    std::move(name), MediaSendOptions { .fwdHops = fwdHops, .kind = kind });
            },
        .sendVoice =
            [state](Conversation to, QString path, int fwdHops) {
                return state->mediaSend().sendVoice(
                    std::move(to), std::move(path), VoiceSendOptions { .fwdHops = fwdHops });
            },
        .sendVideo =
            [state](Conversation to, QString path, QString contentType, int fwdHops) {
                return state->mediaSend().sendVideo(
                    std::move(to), std::move(path), std::move(contentType), MediaSendOptions { .fwdHops = fwdHops });
            },
        .sendContactShare =
            [state](Conversation to, QString accountId, QString label) {
                return state->mediaSend().sendContactShare(std::move(to), std::move(accountId), std::move(label));
            },
        .sendExpression = [state](Conversation to,
                              MmRef ref) { return state->mediaSend().sendExpression(std::move(to), std::move(ref)); },
        .sendMediaBatch =
            [state](Conversation to, QList<MediaBatchItem> items, QString caption, int fwdHops) {
                return state->mediaSend().sendMediaBatch(
                    std::move(to), std::move(items), std::move(caption), MediaBatchOptions { .fwdHops = fwdHops });
            },
        .sendLargeItem =
            [state](Conversation to, QString path, QString contentType, QString name, bool isVideo, int fwdHops) {
                return state->mediaSend().sendLargeItem(std::move(to), std::move(path), std::move(contentType),
                    std::move(name), isVideo, LargeItemOptions { .fwdHops = fwdHops });
            },
    };
    hooks.interactions = InteractionSources {
        .settings = m_store,
        .keepViewOnceRevealSec = [state](qint64 seconds) { state->m_settings.privacy.viewOnceRevealSec = seconds; },
        .identity = [state]() -> const std::optional<VelkaniIdentity>& { return state->m_identity; },
        .channelUp = [state] { return state->relay().channel() != nullptr; },
        .placeAndStore =
            [state](QString contactId, Message message) {
                return state->sendFamilies().text.placeAndStore(std::move(contactId), std::move(message));
            },
        .mergeMessageWire = [](MessagePayload& payload,
                                const Message& message) { send_wire::merge(payload, send_wire::msgWire(message)); },
        .fanOutMany =
            [state](QStringList accounts, QByteArray payload, QString wake) {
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
    m_messagesFamily = std::make_unique<MessagesFamily>(std::move(hooks));
    return *m_messagesFamily;
}

} // namespace velkani
