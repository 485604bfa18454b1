// The group families of the state: signed group metadata, its adoption and
// inbound group messages, with what they need of the state. Echo attunes,
// animated reactions, posters and media downloads are the later families'
// and stay empty here until they land.
#include "app/state/app_state.h"

#include "app/crypto/primitives/encoding.h"
#include "app/data/message_store.h"
#include "app/data/official_account.h"
#include "app/expressive/mm_ref.h"
#include "app/state/groups/group_families.h"
#include "app/state/inbound/control_families.h"
#include "app/state/inbound/inbound_layer.h"
#include "app/state/sessions/session_layer.h"
#include "app/state/wire/wire_json.h"

namespace velkani {

// Builds the group families on first use and wires them to the state through callbacks. The
// callbacks capture the state's address, so the families must not be used after the state is gone.
GroupFamilies& AppState::groupFamilies()
{
    if (m_groups)
        return *m_groups;
    // Looked up at each call instead of once here, because the list may not exist yet when the
    // families are built; null stands for no list.
    const auto conversations
        = [this]() -> QList<Conversation>* { return m_conversations ? &*m_conversations : nullptr; };
    // A store that exists but is not open counts as none, so callers have one null check for both
    // cases.
    const auto store
        = [this]() -> MessageStore* { return m_messages && m_messages->isOpen() ? m_messages.get() : nullptr; };
    const auto me = [this] { return m_values.accountId; };
    GroupMetaSources meta {
        .settings = m_store,
        .ownAccountId = me,
        .ownHandle = [this] { return m_settings.account.handle; },
        .signingKey = [this](const QString& account) -> std::optional<QString> {
            // The user's own key comes from the local identity, in base64; another account's key,
            // or the user's own while no identity is loaded, is looked up among the session
            // layer's keys.
            if (m_identity && account == m_values.accountId) {
                const PublicKey32& key = m_identity->signingKey();
                return base64(ByteView(key.data(), key.size()));
            }
            return sessionLayer().keys.signingKey(account);
        },
        .fetchSigningKey = [this](QString account) -> QCoro::Task<> {
            SessionLayer& layer = sessionLayer();
            // The fetch has to finish before the key can be learned, so the two tasks are awaited
            // in turn.
            auto fetching = layer.context.fetchBundle(account);
            const Json bundle = co_await std::move(fetching);
            // A bundle without a signing key passes an empty string on to the key store.
            auto learning = layer.keys.learnSigningKey(account, qstr(bundle.value("signing_key", std::string())));
            co_await std::move(learning);
        },
        .relayConnected = [this] { return m_channelLive; },
        .fanOutMany = [this](QStringList accounts, Json payload, QString wake) -> QCoro::Task<> {
            // The payload is encoded once here, and the same encoded form goes to the fan-out for
            // the whole list of accounts.
            auto sending = sessionLayer().fanout.fanOutMany(std::move(accounts), encodeWire(payload), std::move(wake));
            co_await std::move(sending);
        },
    };
    GroupAdoptionSources adoption {
        .settings = m_store,
        .ownAccountId = me,
        .conversations = conversations,
        .store = store,
        .handles = [this]() -> const std::map<QString, QString>& { return m_collections.peerHandles; },
        .learnHandle =
            [this](QString account, QString handle) {
                return inboundLayer().learning.learnHandle(std::move(account), std::move(handle), false);
            },
        .relayToken = [this] { return m_settings.account.token; },
        .downloadBlob = [this](QString token, QString blobId) -> QCoro::Task<BlobDownload> {
            // The relay client is a local of this coroutine. Awaiting the download here, instead
            // of returning its task, keeps the client alive until the bytes have arrived.
            const RelayApi api(m_relayBaseUrl);
            auto downloading = api.downloadBlob(std::move(token), std::move(blobId));
            BlobDownload blob = co_await std::move(downloading);
            co_return blob;
        },
        .notify = [this] { notifyListeners(); },
    };
    GroupInboundSources inbound {
        .ownAccountId = me,
        .officialId = OfficialAccount::accountId(),
        .conversations = conversations,
        .store = store,
        .nextInboundId = [this] { return m_ids.nextInboundId(); },
        .notify = [this] { notifyListeners(); },
    };
    GroupInboundSeams seams;
    seams.notifyMessage
        = [this](const QString& conversationId, const std::optional<QString>& preview, const QString& wire) {
              // The conversation is found by id at the moment of the message, so no pointer into
              // the list is held in between; an id without a conversation raises no notification.
              if (Conversation* c = findConversation(controlEffects().context(), conversationId))
                  _maybeNotifyMessage(*c, preview, false, wire);
          };
    seams.markNoSave = [this](const QString& wire) { _markNoSave(wire); };
    seams.readReaction = [](const Json& mm) -> std::optional<QString> {
        // Parsing and encoding again yields the reference in its own text form; a value that does
        // not parse gives no reaction.
        const std::optional<MmRef> ref = MmRef::fromWire(mm);
        return ref ? std::optional<QString>(ref->encode()) : std::nullopt;
    };
    seams.adoptPoster
        = [this](const QString&, const Message& message, const Json& poster) { _adoptWirePoster(message, &poster); };
    seams.downloadMedia = [this](const QString& conversationId, const Message& message, const QString& key) {
        if (Conversation* chat = loadedConversation(conversationId)) {
            // The download is started and not awaited. Dropping a QCoro task does not cancel it,
            // so it runs on by itself.
            auto downloading = _downloadMedia(*chat, message, key);
            Q_UNUSED(downloading);
        }
    };
    seams.albumShouldNotify
        = [this](const Conversation& chat, const Message& message) { return _albumShouldNotify(chat, message); };
    ControlFamilies& controls = controlFamilies();
    m_groups = std::make_unique<GroupFamilies>(std::move(meta), std::move(adoption), std::move(inbound),
        std::move(seams), controls.group, controls.effects, m_placement);
    // Runs once, since later calls return at the top. The saved metadata and photo references are
    // put back before a caller gets the families, so the first inbound change meets the restored
    // records and not empty ones.
    m_groups->metadata.restore(m_maps.groups.metas);
    m_groups->adoption.restoreAvatars(m_maps.groups.avatars);
    return *m_groups;
}

} // namespace velkani
