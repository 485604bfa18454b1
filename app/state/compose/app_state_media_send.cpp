// The outgoing media family built over the state: what its senders read and
// ask of the account, the media road, the loaded conversations and the text
// send road (media_send_hooks.h).

#include "app/state/account/account_family.h"
#include "app/state/app_state.h"
#include "app/state/chats/chats_family.h"
#include "app/state/media/media_family.h"
#include "app/state/media_send/media_send_family.h"
#include "app/state/relay/relay_family.h"
#include "app/state/send/send_family.h"
#include "app/state/sessions/session_layer.h"

namespace velkani {

// Builds the outgoing media family on first use and returns the same one afterwards. Its
// constructor takes hooks and no other family, so the media, send, account and session parts are
// reached only when a hook runs. A send checks size and blocking through the state, gets its
// message and storage from the text send road, goes out through the session layer's fan-out, and
// has its status settled by the text road again. The hooks point at the state, which must outlive
// the family.
MediaSendFamily& AppState::mediaSend() const
{
    if (m_mediaSend)
        return *m_mediaSend;
    auto* state = const_cast<AppState*>(this);
    // m_store is copied into the hooks now, while the other values are read from the state on each
    // call, so a new relay address or handle needs no rebuild.
    m_mediaSend = std::make_unique<MediaSendFamily>(MediaSendHooks {
        .settings = m_store,
        .relayBaseUrl = [state] { return state->m_relayBaseUrl; },
        .channelUp = [state] { return state->relay().channel() != nullptr; },
        .ownAccountId = [state] { return state->m_values.accountId; },
        .ownHandle = [state] { return state->m_settings.account.handle; },
        .isBlocked = [state](const std::optional<QString>& accountId) { return state->isBlocked(accountId); },
        .guardMediaSize
        = [state](qint64 size, const QString& subject) { return state->_guardMediaSize(size, subject); },
        .largeMediaMaxBytes = [state] { return state->largeMediaMaxBytes(); },
        .setSendNotice = [state](QString notice) { state->setSendNotice(std::move(notice)); },
        .transfers = [state]() -> MediaTransfers& { return state->m_transfers; },
        .progress = [state](const QString& key, double fraction) { state->_progress(key, fraction); },
        .writePosterBytes =
            [state](QString plainPath, QString sealedPath, QString key) {
                // Posters are written by the media family, so sent and received media share one
                // way of storing them.
                return state->media()._writePosterBytes(std::move(plainPath), std::move(sealedPath), std::move(key));
            },
        .loadedMessage = [state](const QString& contactId,
                             const QString& messageId) { return state->loadedMessage(contactId, messageId); },
        .conversations = [state] { return state->loadedConversations(); },
        .messageStore = [state]() -> MessageStore& { return state->messageStore(); },
        .disappearFor = [state](const QString& chatId) { return state->chats().disappearForId(chatId); },
        .peerHandles = [state]() -> const std::map<QString, QString>& { return state->m_collections.peerHandles; },
        .encodeContactCard
        = [](const QString& accountId, const QString& label) { return AppState::encodeContactCard(accountId, label); },
        .newWireId = [state] { return state->send()._newWireId(); },
        .consumeSendPerms = [state] { return state->send()._consumeSendPerms(); },
        .nextMessageId = [state] { return state->m_ids.nextLocalId(u"m"); },
        .outgoing =
            [state](const QString& contactId, int fwdHops, const std::optional<ReplyRef>& reply) {
                // The chat's timer applies: these items have no lifetime of their own.
                const SendOptions shape { .fwdHops = fwdHops,
                    .msgTtlSec = -1,
                    .replyToText = reply ? reply->text : std::nullopt,
                    .replyToWire = reply ? reply->wire : std::nullopt };
                // Filled by outgoing() through its last argument and then returned beside the
                // message, so the sender learns which lifetime the chat's timer gave. It has to be
                // read after that call; until then it is 0.
                qint64 ttl = 0;
                Message message = state->send().text().outgoing(contactId, QString(), shape, ttl);
                return OutgoingMessage { std::move(message), ttl };
            },
        .placeAndStore
        = [state](QString contactId,
              Message message) { return state->send().text().placeAndStore(std::move(contactId), std::move(message)); },
        .setOwnStatus = [state](const QString& contactId, const QString& messageId,
                            MessageStatus status) { state->_setOwnStatus(contactId, messageId, status); },
        .markSentIfLive =
            [state](QString contactId, QString messageId, FanOutResult result) {
                // Takes the state's own path to the text road, where the fan-out result decides on
                // the status of the message with this id.
                return state->_markSentIfLive(std::move(contactId), std::move(messageId), std::move(result));
            },
        .selfSyncSent
        = [state](QString peer, Json map) { return state->send()._selfSyncSent(std::move(peer), std::move(map)); },
        .sealFanOut =
            [state](QString peer, QByteArray payload, QString wake) {
                // The payload arrives here as finished bytes, unlike in the groups family's
                // fan-out hook, which takes Json and encodes it itself.
                return state->sessionLayer().fanout.sealFanOut(std::move(peer), std::move(payload), std::move(wake));
            },
        .fanOutMany =
            [state](QStringList peers, QByteArray payload, QString wake) {
                // One payload serves the whole list of peers; the lists and bytes are moved along,
                // so the caller must not use them afterwards.
                return state->sessionLayer().fanout.fanOutMany(std::move(peers), std::move(payload), std::move(wake));
            },
        .maybeSendAvatar =
            [state](const QString& peer) {
                // The placement's hook may be unset, in which case no avatar is offered. It is
                // looked up on each call, so it can be installed after this family is built. The
                // face card next to it has no such test and is always passed on to the account
                // family.
                if (state->m_placement.hooks.maybeSendAvatar)
                    state->m_placement.hooks.maybeSendAvatar(peer);
            },
        .maybeSendFaceCard = [state](const QString& peer) { state->account()._maybeSendFaceCard(peer); },
        .notify = [state] { state->notifyListeners(); },
    });
    return *m_mediaSend;
}

} // namespace velkani
