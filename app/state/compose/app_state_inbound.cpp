// The inbound family built over the state: what the receiving side of the
// session layer, the controls, receipts in and out and the control
// dispatcher read and ask of the other families (inbound_hooks.h), and the
// send and relay families it calls itself.
#include "app/state/app_state.h"
#include "app/state/social/private_echo_family.h"

#include "app/data/message_store.h"
#include "app/data/secure_store.h"
#include "app/desktop/push_service.h"
#include "app/net/relay/relay_channel.h"
#include "app/state/account/account_family.h"
#include "app/state/account/profile_distribution.h"
#include "app/state/calls/calls_family.h"
#include "app/state/common/state_log.h"
#include "app/state/common/state_saves.h"
#include "app/state/contacts/contacts_family.h"
#include "app/state/inbound/inbound_family.h"
#include "app/state/messages/messages_family.h"
#include "app/state/peers/peer_controls.h"
#include "app/state/peers/peers_family.h"
#include "app/state/relay/relay_family.h"
#include "app/state/send/send_family.h"
#include "app/state/sessions/session_layer.h"

using namespace Qt::StringLiterals;

namespace velkani {

// Builds the inbound family on first use, keeps it in m_inbound, and writes the map of
// disappearing timers to the store. The hooks lead a received control on to the peer controls, the
// message operations or the group seams, and from there to notifications, notices, calls and
// echoes. They reach the other families through the state at call time, so most of those need not
// exist yet; the send, relay, account and messages families are passed to the constructor and come
// first. Several hooks call inbound() themselves, so they must not run before the build is done.
InboundFamily& AppState::inbound() const
{
    if (m_inbound)
        return *m_inbound;
    auto* state = const_cast<AppState*>(this);
    // The designated initialisers here and below have to keep the order in which the members are
    // declared, as C++20 demands; a member left out takes its default.
    InboundLayerSources layer {
        .sessionLayer = [state]() -> SessionLayer& { return state->sessionLayer(); },
        .peerHandles = [state]() -> std::map<QString, QString>& { return state->m_collections.peerHandles; },
        .peerStatuses = [state]() -> std::map<QString, QString>& { return state->m_collections.peerStatuses; },
        .repair = {
            .resendProfile = [state](QString peer) -> QCoro::Task<> {
                // The peer's new session has not seen the picture: it goes again.
                ProfileSettings& profile = state->m_settings.profile;
                // The record is cleared and its save requested before anything is sent, and even
                // when there is nothing to send, so the peer no longer counts as having the
                // picture. This also has to come before peer is moved into the send below.
                profile.avatarSentTo.remove(peer);
                state->account().profileDistribution().saveAvatarSentSoon();
                // A status alone is enough to send. With neither a picture nor a status, the
                // repair ends after clearing the record.
                if (profile.selfAvatar || profile.myStatus) {
                    auto sending = state->account().profileDistribution().sendAvatarTo(std::move(peer));
                    co_await std::move(sending);
                }
            },
            .relayToken = [state] { return state->m_store->readToken(); },
            .relayUrl = [state] { return state->m_relayBaseUrl; },
            .changed = [state] { state->notifyListeners(); },
        },
        .relayConnected = [state] { return state->m_channelLive; },
    };
    // The conversations hook turns the optional list into a pointer that is null until the list is
    // loaded. Being an address inside the state, it is to be asked for again and not kept.
    ControlContext controls {
        .store = [state]() -> MessageStore* {
            // Null stands both for no store and for one that is not open, so the controls have a
            // single case to test.
            return state->m_messages && state->m_messages->isOpen() ? state->m_messages.get() : nullptr;
        },
        .ownAccountId = [state] { return state->m_values.accountId; },
        .conversations
        = [state]() -> QList<Conversation>* { return state->m_conversations ? &*state->m_conversations : nullptr; },
        .keepOriginals = [state]() -> const QSet<QString>& { return state->m_collections.keepOriginals; },
        .notify = [state] { state->notifyListeners(); },
    };
    ControlSeams effects {
        .retractMessageNotification =
            [state](const QString& conversationId, const QString& wire) {
                // The seam carries an id and not a reference, because the list may have changed
                // since the message came in. A conversation that is gone is skipped without a
                // notice.
                if (Conversation* c = findConversation(state->inbound().controlEffects().context(), conversationId))
                    state->_retractMsgNotif(*c, wire);
            },
        .notifyMessage =
            [state](const QString& conversationId, const QString& preview, const QString& wire, bool edit) {
                // The last two arguments change places here: the seam passes wire before edit,
                // while _maybeNotifyMessage takes edit before wire.
                if (Conversation* c = findConversation(state->inbound().controlEffects().context(), conversationId))
                    state->_maybeNotifyMessage(*c, preview, edit, wire);
            },
        .cancelWakeNotification = [] { return PushService::cancelById(PushService::kWakeId); },
    };
    GroupControlSeams group {
        .senderLabel
        = [state](const QString& account) { return state->peers().groupSenderLabel(std::optional<QString>(account)); },
        .insertNotice = [state](QString conversationId, QString text) -> QCoro::Task<> {
            // The strings are taken by value because the coroutine can outlive the caller's. The
            // found pointer is used before the await and not after it, since the list may change
            // in the meantime.
            Conversation* c = findConversation(state->inbound().controlEffects().context(), conversationId);
            if (!c)
                co_return;
            auto placing = state->m_placement.insertSystemNotice(*c, text);
            co_await std::move(placing);
        },
        .disappearing = [state]() -> std::map<QString, qint64>& { return state->m_backed.disappearing; },
        .saveDisappearing = [state] { return state->_saveDisappearingMap(); },
        .knowsGroupCall =
            [state](const QString& gid, const QString& cid) {
                // Both the group and the call id must match. If the engine holds call "a" for the
                // group, a question about "b" is answered false, as is any question when it holds
                // no call there.
                const std::optional<GroupCallInfo> call = state->groupCallEngine().infoFor(gid);
                return call && call->cid == cid;
            },
        .groupCallCtl =
            [state](QString from, Json ctl, std::optional<qint64> relayAtMs) {
                return state->groupCallEngine().handleCtl(std::move(from), std::move(ctl), relayAtMs);
            },
        .siblingGroupCallCtl =
            [state](const QString& gid, const Json& ctl, std::optional<qint64> relayAtMs) {
                // This goes to the rings and not to the call engine as groupCallCtl does, and it
                // gives the caller nothing to wait for.
                state->calls().groupRings()._onSiblingGroupCall(gid, ctl, relayAtMs);
            },
        .ringForInvite =
            [state](QString from, QString conversationId, Json ctl, std::optional<qint64> relayAtMs) {
                return state->calls().groupRings()._ringForInvite(
                    std::move(from), std::move(conversationId), std::move(ctl), relayAtMs);
            },
        .ringOver
        = [state](const QString& gid, const QString& why,
              const std::optional<QString>& cid) { state->calls().groupRings()._groupRingOver(gid, why, cid); },

        .onEchoCascade =
            [state](QString from, QString conversationId, Json ctl) {
                return state->privateEchoes()._onEchoCascade(
                    std::move(from), std::move(conversationId), std::move(ctl));
            },
    };
    // peerControlHandles is a test on the op name that touches no state. It tells the dispatcher
    // which ops belong to peerControl; messageOp leads to the message operations held by the same
    // PeerControls object, and passes no relay time.
    InboundControlSources dispatch {
        .presSync = [state](const Json& ctl) { state->contacts()._applyPresSync(ctl); },
        .peerControlHandles = [](const QString& op) { return PeerControls::handles(op); },
        .peerControl =
            [state](QString peer, QString conversationId, Json ctl, std::optional<qint64> relayAtMs) {
                return state->peers().peerControls().apply(
                    std::move(peer), std::move(conversationId), std::move(ctl), relayAtMs);
            },
        .messageOp =
            [state](QString peer, QString conversationId, Json ctl) {
                return state->peers().peerControls().messageOps().apply(
                    std::move(peer), std::move(conversationId), std::move(ctl));
            },
    };
    // The stories are handed out by reference, so what the inbound side adds or removes lands
    // directly in the state's own list.
    IncomingStorySources story {
        .stories = [state]() -> std::vector<StoryItem>& { return state->m_backed.stories; },
        .messageStore = [state]() -> MessageStore& { return state->messageStore(); },
        .notify = [state] { state->notifyListeners(); },
    };
    InboundReceiptSources receipts {
        .blocked = [state](const QString& peer) { return state->isBlocked(peer); },
        .isRequest = [state](const QString& peer) { return state->isRequest(peer); },
        .markReadReceiptSent =
            [state](const QString& conversationId, const QString& messageId) {
                // Handed to saveDetached and not awaited: the hook returns nothing, so the receipt
                // side neither waits for this write nor hears of its result.
                saveDetached(state->m_messages->markReadReceiptSent(conversationId, messageId));
            },
    };
    // The token here is the one held in the settings, while the session repair above reads its
    // token from m_store. Face cards and avatars are mutable references, so a picture that is
    // taken in updates the state's maps.
    PeerPictureSources pictures {
        .relayToken = [state] { return state->m_settings.account.token; },
        .relayUrl = [state] { return state->m_relayBaseUrl; },
        .store = m_store,
        .faceCards = [state]() -> std::map<QString, QString>& { return state->m_collections.peerFaceCards; },
        .avatars = [state]() -> std::map<QString, QString>& { return state->m_collections.peerAvatars; },
        .blocked = [state](const QString& peer) { return state->isBlocked(peer); },
        .conversations = [state] { return state->loadedConversations(); },
        .notify = [state] { state->notifyListeners(); },
    };
    // The four accessors run before the constructor, while m_inbound is still empty. If building
    // one of those families called inbound(), the build would start again, so such needs belong in
    // a lambda that runs later.
    m_inbound = std::make_unique<InboundFamily>(
        InboundHooks {
            .layer = std::move(layer),
            .controls = std::move(controls),
            .effects = std::move(effects),
            .group = std::move(group),
            .dispatch = std::move(dispatch),
            .story = std::move(story),
            .receipts = std::move(receipts),
            .pictures = std::move(pictures),
            .notify = [state] { state->notifyListeners(); },
        },
        state->send(), state->relay(), state->account(), state->messages());
    return *m_inbound;
}

// Writes the whole map each time, not one entry, so the latest call carries all timers. A chat
// "c1" set to 3600 seconds is saved as {"c1":3600}. The text is made before the first suspension,
// so later changes to the map need a call of their own.
QCoro::Task<> AppState::_saveDisappearingMap()
{
    // Starts as an object so that an empty map is saved as {}; a default Json would be written as
    // null.
    Json map = Json::object();
    for (const auto& [chat, seconds] : m_backed.disappearing)
        map[chat.toStdString()] = seconds;
    // The rest of the save goes through this local, so m_store is not read again once the write is
    // under way.
    const auto store = m_store;
    // A failed save is logged and goes no further, so callers cannot tell it from a good one. The
    // timers in memory stay as they are, and the next save writes them all again.
    try {
        auto saving = store->saveDisappearing(qstr(map.dump()));
        co_await std::move(saving);
    } catch (const std::exception& e) {
        logState(u"error", u"disappearing_save_fail", { { "err", e.what() } });
    }
}

} // namespace velkani
