// The groups family built over the state: what signed group metadata, its
// adoption, inbound group messages and the user's own changes read and ask
// of the other families (groups_hooks.h). Echo attunes are the later
// families' and stay empty here until they land.

#include "app/state/app_state.h"
#include "app/state/social/private_echo_family.h"

#include "app/crypto/primitives/encoding.h"
#include "app/data/message_store.h"
#include "app/data/official_account.h"
#include "app/expressive/mm_ref.h"
#include "app/state/groups/groups_family.h"
#include "app/state/inbound/inbound_family.h"
#include "app/state/media/media_family.h"
#include "app/state/media/profile_pictures.h"
#include "app/state/peers/peers_family.h"
#include "app/state/relay/relay_family.h"
#include "app/state/send/send_family.h"
#include "app/state/sessions/session_layer.h"
#include "app/state/wire/wire_json.h"

namespace velkani {

// The first call builds the groups family and keeps it in m_groups; later calls return that same
// object. Signed metadata, adoption, inbound messages and the user's changes each get a set of
// hooks, mostly lambdas that read the state when they run, so a new token or account id is seen
// without a rebuild. They hold a bare pointer to the state, so the family must not outlive it.
// Building it also brings up the inbound family, and saved metadata and avatars are restored last,
// so m_maps.groups has to be loaded before the first call.
GroupsFamily& AppState::groups() const
{
    if (m_groups)
        return *m_groups;
    // The accessor is const, but the hooks change the state long after it has returned, so they
    // need a mutable pointer.
    auto* state = const_cast<AppState*>(this);
    const auto conversations = [state]() -> QList<Conversation>* { return state->loadedConversations(); };
    const auto store = [state]() -> MessageStore* {
        // Tested on each call: a message store that is absent or not open reaches the family as
        // null, and one opened later is picked up without a rebuild.
        return state->m_messages && state->m_messages->isOpen() ? state->m_messages.get() : nullptr;
    };
    const auto me = [state] { return state->m_values.accountId; };
    const auto notify = [state] { state->notifyListeners(); };
    const auto insertSystemNotice = [state](Conversation& chat, const QString& text) {
        return state->m_placement.insertSystemNotice(chat, text);
    };
    // Copies m_store at build time instead of going through the state, so a different store put
    // into m_store later would not reach this lambda.
    const auto sealPicture = [settings = m_store](QString name, QByteArray bytes) {
        return ProfilePictures(settings).seal(std::move(name), std::move(bytes));
    };
    // Calling inbound() here builds that family if need be, while m_groups is still empty. Nothing
    // on that path may call groups(), or it would start a second build. The two pointers stay in
    // the lambdas below, so this inbound family must live as long as they can be called.
    StoredControlEffects* effects = &state->inbound().controlEffects();
    GroupControls* groupControls = &state->inbound().groupControls();
    GroupsHooks hooks;
    hooks.metadata = GroupMetaSources {
        .settings = m_store,
        .ownAccountId = me,
        .ownHandle = [state] { return state->m_settings.account.handle; },
        .signingKey = [state](const QString& account) -> std::optional<QString> {
            // The user's own key comes from the loaded identity, not from the keys learned about
            // others. Another account's id, or the own id while no identity is loaded, falls
            // through to the session layer's keys.
            if (state->m_identity && account == state->m_values.accountId) {
                const PublicKey32& key = state->m_identity->signingKey();
                return base64(ByteView(key.data(), key.size()));
            }
            return state->sessionLayer().keys.signingKey(account);
        },
        .fetchSigningKey = [state](QString account) -> QCoro::Task<> {
            auto fetching = state->sessionLayer().context.fetchBundle(account);
            // The code after this await reads the captured pointer from the lambda object itself,
            // so the hook holding the lambda must stay alive until the coroutine ends.
            const Json bundle = co_await std::move(fetching);
            // Asked again: an identity deleted during the fetch took its session layer along.
            auto learning
                = state->sessionLayer().keys.learnSigningKey(account, qstr(bundle.value("signing_key", std::string())));
            co_await std::move(learning);
        },
        .relayConnected = [state] { return state->m_channelLive; },
        .fanOutMany = [state](QStringList accounts, Json payload, QString wake) -> QCoro::Task<> {
            // The payload is encoded once, and the same bytes serve the whole list of accounts.
            auto sending
                = state->sessionLayer().fanout.fanOutMany(std::move(accounts), encodeWire(payload), std::move(wake));
            co_await std::move(sending);
        },
    };
    hooks.adoption = GroupAdoptionSources {
        .settings = m_store,
        .ownAccountId = me,
        .conversations = conversations,
        .store = store,
        .handles = [state]() -> const std::map<QString, QString>& { return state->m_collections.peerHandles; },
        .learnHandle =
            [state](QString account, QString handle) {
                return state->inbound().inboundLayer().learning.learnHandle(
                    std::move(account), std::move(handle), false);
            },
        .relayToken = [state] { return state->m_settings.account.token; },
        .downloadBlob = [state](QString token, QString blobId) -> QCoro::Task<BlobDownload> {
            // The api object lives in this coroutine's frame, which is why the download is awaited
            // here. Handing the inner task straight back would destroy the object while the
            // download might still be using it.
            const RelayApi api(state->m_relayBaseUrl);
            auto downloading = api.downloadBlob(std::move(token), std::move(blobId));
            BlobDownload blob = co_await std::move(downloading);
            co_return blob;
        },
        .sealPicture = sealPicture,
        .insertSystemNotice = insertSystemNotice,
        .notify = notify,
    };
    hooks.inbound = GroupInboundSources {
        .ownAccountId = me,
        .officialId = OfficialAccount::accountId(),
        .conversations = conversations,
        .store = store,
        .nextInboundId = [state] { return state->m_ids.nextInboundId(); },
        .conversation = [effects](const QString& conversationId) { return effects->conversation(conversationId); },
        .placeMessage
        = [state](Conversation& chat, Message message) { state->m_placement.placeMessage(chat, std::move(message)); },
        .receiptOut
        = [effects](const QString& peer, const std::optional<QString>& wire) { effects->receiptOut(peer, wire); },
        .applyGroupControl =
            [groupControls](QString from, QString conversationId, Json ctl, std::optional<qint64> relayAtMs) {
                // Only the relay's time is filled in; the other options keep their defaults. The
                // control then runs through the same GroupControls object that the inbound family
                // owns.
                GroupControlOptions options;
                options.relayAtMs = relayAtMs;
                return groupControls->applyGroupControl(
                    std::move(from), std::move(conversationId), std::move(ctl), options);
            },
        .notify = notify,
    };
    // A reference into hooks, so every seam has to be set before hooks is moved into the family
    // below.
    GroupInboundSeams& seams = hooks.inboundSeams;
    seams.notifyMessage
        = [state](const QString& conversationId, const std::optional<QString>& preview, const QString& wire) {
              // The conversation is looked up by id at the time of the call, and an id that is no
              // longer in the list raises no notification. The false stands in the edit position:
              // this counts as a new message.
              if (Conversation* c = findConversation(state->inbound().controlEffects().context(), conversationId))
                  state->_maybeNotifyMessage(*c, preview, false, wire);
          };
    seams.markNoSave = [state](const QString& wire) { state->media()._markNoSave(wire); };
    seams.onEchoAttune = [state](QString from, QString conversationId, Json ctl) {
        return state->privateEchoes()._onEchoAttune(std::move(from), std::move(conversationId), std::move(ctl));
    };
    seams.readReaction = [](const Json& mm) -> std::optional<QString> {
        // Parsed and then encoded again, so the caller gets the form our own encoder writes. A
        // value that does not parse gives nullopt.
        const std::optional<MmRef> ref = MmRef::fromWire(mm);
        return ref ? std::optional<QString>(ref->encode()) : std::nullopt;
    };
    seams.adoptPoster = [state](const QString&, const Message& message, const Json& poster) {
        // The pointer refers to the caller's poster and is good only for the length of this call.
        state->media()._adoptWirePoster(message, &poster);
    };
    seams.downloadMedia = [state](const QString& conversationId, const Message& message, const QString& key) {
        // A chat that is not loaded starts no download. The result is not awaited either, so the
        // caller learns nothing about how the download ended.
        if (Conversation* chat = state->loadedConversation(conversationId)) {
            auto downloading = state->media()._downloadMedia(*chat, message, key);
            Q_UNUSED(downloading);
        }
    };
    seams.albumShouldNotify = [state](const Conversation& chat, const Message& message) {
        return state->media()._albumShouldNotify(chat, message);
    };
    // These hooks take the message store by reference, so they cannot be told of a closed store
    // through null as adoption and inbound are. The channel test differs as well: here a channel
    // object has to exist, while the metadata hooks read the m_channelLive flag.
    hooks.changes = GroupChangeSources {
        .settings = m_store,
        .ownAccountId = me,
        .conversations = conversations,
        .messageStore = [state]() -> MessageStore& { return state->messageStore(); },
        .insertSystemNotice = insertSystemNotice,
        .senderLabel
        = [state](const std::optional<QString>& accountId) { return state->peers().groupSenderLabel(accountId); },
        .isBlocked = [state](const std::optional<QString>& accountId) { return state->isBlocked(accountId); },
        .broadcastMeta =
            [state](Group group, QString op, QStringList alsoTo) {
                return state->send()._broadcastGroupMeta(std::move(group), std::move(op), std::move(alsoTo));
            },
        .sendGroupControl
        = [state](Conversation to, Json ctl) { return state->send()._sendGroupControl(std::move(to), std::move(ctl)); },
        .guardMediaSize
        = [state](qint64 size, const QString& subject) { return state->_guardMediaSize(size, subject); },
        .channelUp = [state] { return state->relay().channel() != nullptr; },
        .relayBaseUrl = [state] { return state->m_relayBaseUrl; },
        .sealPicture = sealPicture,
        .notify = notify,
    };
    // m_groups is set before the restores below, so a call to groups() made from inside them finds
    // this family instead of building another.
    m_groups = std::make_unique<GroupsFamily>(std::move(hooks));
    // Only the call matters here; the tag it returns is dropped.
    m_groups->echoLinks().cacheTag = [state](const Group& group) { state->privateEchoes().echoTagFor(group.id()); };
    // Both restores run once, as part of the build, so the first caller already sees the saved
    // groups. Maps filled after this point are not picked up here.
    m_groups->metadata().restore(m_maps.groups.metas);
    m_groups->adoption().restoreAvatars(m_maps.groups.avatars);
    return *m_groups;
}

} // namespace velkani
