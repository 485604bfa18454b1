// The relay family built over the state: what the connection, its events,
// the join housekeeping and reachability read and ask of the other families
// (relay_hooks.h).
#include "app/state/account/account_family.h"
#include "app/state/app_state.h"
#include "app/state/backup/backup_family.h"
#include "app/state/calls/calls_family.h"
#include "app/state/media/media_family.h"
#include "app/state/social/flash_family.h"

#include "app/data/message_store.h"
#include "app/net/transport/deployment.h"
#include "app/platform/metered_link.h"
#include "app/platform/power_info.h"
#include "app/state/account/lost_device.h"
#include "app/state/account/profile_distribution.h"
#include "app/state/account/relay_registration.h"
#include "app/state/contacts/contacts_family.h"
#include "app/state/inbound/inbound_family.h"
#include "app/state/relay/relay_family.h"
#include "app/state/road/inbound_road.h"
#include "app/state/send/send_family.h"
#include "app/state/sessions/session_layer.h"
#include "app/state/social/discovery_families.h"
#include "app/state/social/public_echo_family.h"
#include "app/state/support/support_family.h"
#include "app/state/wire/envelope_stamp.h"

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

// Joins the relay connection to the rest of the state: events go to the inbound, contacts, account
// and support code, and joining has a set of catch-up steps. buildRelayFamilies() fills four
// groups of hooks, for account values, events, join steps and link readings, and moves them into
// the one RelayFamily kept in m_relay. The two small coroutines adapt results to what the relay
// side expects: one reduces the end of a handled message to yes or no, the other joins two store
// writes into one task.
QCoro::Task<bool> relayAcknowledged(QCoro::Task<InboundEnd> handling)
{
    // The task is a by-value parameter, so it lives in this coroutine's frame for as long as the
    // handling takes.
    const InboundEnd end = co_await std::move(handling);
    // Every end other than acknowledge gives false, so an end added to InboundEnd later would
    // count as not acknowledged until this line is changed.
    co_return end == InboundEnd::acknowledge;
}

// Waits for a placed notice and for its new unread count. Both tasks were started before they came
// here, so the order of the waits does not order the writes.
QCoro::Task<> relayNoticeStored(QCoro::Task<bool> placing, QCoro::Task<> counting)
{
    // The yes or no of the placing is ignored. If the placing throws, the exception goes to
    // whoever awaits this task and the result of the counting is not looked at.
    co_await std::move(placing);
    co_await std::move(counting);
}

} // namespace

// Creates the relay family and puts it in m_relay. There is no test for an existing one: a second
// call would replace the family and leave references to the first one dangling. Code that follows
// m_relay directly, such as the powerInfo hook of the settings family, depends on this having run.
void AppState::buildRelayFamilies()
{
    AppState* state = this;
    // These hooks read and write the account side of the state. Values such as locked, bootReady
    // and the relay status are fetched at each call, so the connection sees a lock or an address
    // change without being rebuilt.
    RelayAccountSources account {
        .duressActive = [state] { return state->m_values.duressActive; },
        .accountGone = [state] { return state->m_values.accountGone; },
        .bootReady = [state] { return state->m_values.bootReady; },
        .locked = [state] { return state->m_values.locked; },
        .resetWaiting = [state] { return state->m_values.resetDueAt; },
        .relayBaseUrl = [state] { return state->m_relayBaseUrl; },
        .setRelayBaseUrl = [state](QString url) { state->m_relayBaseUrl = std::move(url); },
        .relayStatus = [state] { return state->m_relayStatus; },
        .setRelayStatus = [state](RelayStatus status) { state->m_relayStatus = status; },
        .setChannelLive = [state](bool live) { state->m_channelLive = live; },
        .presPrivate = [state] { return state->contacts().presPrivate(); },
        .adoptAccount =
            [state](QString accountId, QString token) {
                // The account id and the token are adopted together, so the token kept is the one
                // that belongs to the id. The public myId is not touched here; it has its own
                // hook, setMyId, while the own-account family's adoptAccountId sets both ids.
                state->m_values.accountId = std::move(accountId);
                state->m_settings.account.token = std::move(token);
            },
        .setMyId = [state](QString accountId) { state->m_values.myId = std::move(accountId); },
        .sessionLayer = [state]() -> SessionLayer& { return state->sessionLayer(); },
        .ensureDeviceId = [state] { return state->account()._ensureDeviceId(); },
        .ensureDeviceRecord = [state] { return state->account()._ensureDeviceRecord(); },
        .loginWithPin =
            [state](RelayApi api, const VelkaniIdentity& identity) {
                // A login started from the relay side always asks for the PIN as a confirmation.
                // The identity stays a reference, so the caller must keep it alive for as long as
                // the login uses it.
                return state->account()._loginWithPin(std::move(api), identity, PinAskKind::confirm);
            },
        .registerIdentity =
            [](RelayApi api, std::shared_ptr<const VelkaniIdentity> identity) {
                // Here the identity comes as a shared pointer, so the registration holds its own
                // share and does not depend on the state keeping it, for example across a
                // dropSession.
                return registerIdentity(std::move(api), std::move(identity));
            },
        .onAccountGone = [state](QString why) { return state->_onAccountGone(std::move(why)); },
        .accountPinSet = [state] { return state->account().control().accountPinSet(); },
        .setAccountPinSet = [state](bool on) { state->account().control().setAccountPinSet(on); },
        .refusalSentence = [](const std::exception& error) { return AccountFamily::accountControlSentence(error); },
        .flushRingDone = [state] { state->calls().rings()._flushRingDone(); },
        .ensureAbuseKey =
            [state] {
                // The key fetch is not waited for: the hook returns at once and passes no result
                // on.
                auto fetching = state->sessionLayer().stamper->ensureAbuseKey();
                Q_UNUSED(fetching);
            },
    };
    // Routes what arrives on the channel to the family that handles it. Hooks that return a value
    // leave the waiting to the relay family; those with an empty return end there.
    RelayEventSources events {
        .handleTyping = [state](const Json& event) { state->inbound()._handleTyping(event); },
        .handleReceipt = [state](const Json& receipt) { state->inbound()._handleReceipt(receipt); },
        .handlePresence = [state](const Json& event) { state->contacts()._handlePresence(event); },
        .setUpgradeRequired =
            [state](std::optional<QString> until) {
                // The mark is only ever raised by this hook, with or without a limit given.
                state->m_values.upgradeRequired = true;
                // An event that names no limit leaves an earlier upgradeUntil in place and does
                // not blank it.
                if (until)
                    state->m_values.upgradeUntil = *until;
            },
        .onLostFlag = [state](Json flag) { return state->account().lostDevice().onLostFlag(std::move(flag)); },
        .checkLostQuietly
        = [state](QString why) { return state->account().lostDevice().checkLostQuietly(std::move(why)); },
        .refreshAccountControl
        = [state](QString why) { return state->account().refreshAccountControl(std::move(why)); },
        .adoptEchoValve =
            [state](const std::optional<QString>& echoPublic, bool echoOpen, const std::optional<QString>& origin) {
                state->publicEchoes()._adoptEchoValve(echoPublic, echoOpen, origin);
            },
        .clearHold =
            [state] {
                // Lifts every form of the hold at once: the erase time, its flag and the device
                // block. The own-account family's clearEraseAt undoes just the first two, so a
                // blocked device stays blocked there.
                state->m_eraseAtMs.reset();
                state->m_values.eraseAt = false;
                state->m_values.deviceBlocked = false;
            },
        .holdDeviceBlocked = [state] { state->m_values.deviceBlocked = true; },
        .holdUntilErase =
            [state](qint64 atMs) {
                // The exact time in milliseconds stays in the state, where eraseHeld tests it, and
                // the values get just a flag. Both are set here because clearHold and clearEraseAt
                // clear both.
                state->m_eraseAtMs = atMs;
                state->m_values.eraseAt = true;
            },
        // The boot shows what it has after its wait, but an opening still
        // loading the wire ids of old messages would let a resent one past
        // the duplicate check: events wait in the early inbox until it ends.
        .dataReady = [state] { return state->m_values.dataReady && !state->m_opening; },
        .storeOpen = [state] { return state->m_messages->isOpen(); },
        .offerEarly = [state](const RelayEvent& event) { state->inbound().earlyInbox().offer(event); },
        .leaveUnacknowledged = [](const RelayEvent& event) { EarlyInbox::leaveUnacknowledged(event); },
        .handleIncoming = [state](Json data) { return relayAcknowledged(state->_handleIncoming(std::move(data))); },
        .offerAppCode = [state](const QString& code,
                            const std::optional<QString>& gate) { return state->support().offerCode(code, gate); },
        .seedOfficialChat = [state] { return state->contacts()._seedOfficialChat(); },
        .placeOfficialNotice = [state](const QString& text, const QString& alert) -> std::optional<QCoro::Task<>> {
            // Stays null if the chats are not loaded yet or none of them is with the official
            // account; the two cases are treated alike.
            Conversation* official = nullptr;
            if (state->m_conversations) {
                // The loop runs by reference, so the pointer kept is to the chat in the state's
                // own list and not to a copy. It does not stop at a match: if two chats carried
                // the official id, the later one would be used. The list must not be rebuilt while
                // the pointer is in use.
                for (Conversation& conversation : *state->m_conversations) {
                    if (conversation.contact().accountId() == Deployment::current().officialAccountId)
                        official = &conversation;
                }
            }
            // An empty result tells the caller that nothing was placed and that there is no task
            // to wait for.
            if (!official)
                return std::nullopt;
            // The task is kept in a local and not awaited here, because this lambda is a plain
            // function; it is joined with the second write at the end.
            auto placing = state->m_placement.insertSystemNotice(*official, text);
            // The count in memory is raised before it is stored. With 2 unread, this makes it 3
            // and the next line stores 3; the other way round the store would keep 2 and the
            // notice would be missing from the count after a restart.
            official->setUnread(official->unread() + 1);
            auto counting = state->m_messages->setUnread(official->contact().id(), official->unread());
            // The notification shows the separate alert wording, not the notice's text. It is
            // raised without waiting for either write to finish.
            state->_maybeNotifyMessage(*official, alert);
            // Both tasks are moved into one, so a single wait by the caller covers the notice and
            // the count.
            return relayNoticeStored(std::move(placing), std::move(counting));
        },
    };
    // These are the catch-up steps for a new connection; the order in which they run is decided by
    // the relay family, not by their order here. Some return their result, such as flushOutbox and
    // redriveUndelivered, so that it can be waited for. Others keep it in a local and drop it, so
    // they cannot hold up the join or report a failure to it.
    JoinSteps join {
        .resyncProfile = [state] { state->account().profileDistribution().resyncProfileOnConnect(); },
        .reboxDiscovery =
            [state] {
                // The result is dropped, so the join does not depend on the discovery boxes being
                // done.
                auto reboxing = state->discovery()._reboxDiscoveryOnce();
                Q_UNUSED(reboxing);
            },
        .ensureLostVerifier = [state] { return state->account().lostDevice().ensureLostVerifier(); },
        .autoUpdatePacks =
            [state] {
                auto updating = state->media().packs().mmAutoUpdatePacks();
                Q_UNUSED(updating);
            },
        .refreshAllPresence = [state] { state->refreshAllPresence(); },
        .forgetGoneDevices = [state] { state->sessionLayer().devices.forgetGone(); },
        .forgetRefreshedPeers = [state] { state->send().outbox().forgetRefreshedPeers(); },
        .flushOutbox = [state] { return state->send()._flushOutbox(); },
        .redriveUndelivered = [state] { return state->send()._redriveUndelivered(); },
        .redriveStoryDeletes =
            [state] {
                // Story deletions are driven again on joining, apart from the messages that
                // flushOutbox and redriveUndelivered take care of.
                auto redriving = state->flashes()._redrive();
                Q_UNUSED(redriving);
            },
        .sendPendingRevokes =
            [state] {
                // Revokes still pending are sent through the backup family's shares, the same
                // object that applies the recovery shares passed on by the peers family.
                auto revoking = state->backup().shares().sendPendingRevokes();
                Q_UNUSED(revoking);
            },
        .reemitReadReceipts = [state] { state->inbound()._reemitReadReceipts(); },
        .reemitTakenReceipts =
            [state] {
                // Receipts for taken messages go out through the inbound road, while the read
                // receipts above are repeated by the inbound family, so both hooks are needed to
                // cover the two kinds.
                auto reemitting = state->inboundRoad().reemitTakenReceipts();
                Q_UNUSED(reemitting);
            },
        .forgetPeerRetries =
            [state] {
                // A receiving side not built yet has nothing to forget.
                if (InboundLayer* layer = state->inbound().builtInboundLayer())
                    layer->repair.forgetRetries();
            },
        .refreshCorpus = [state] { return state->support().refreshCorpus(); },
        .resolveDataRegion =
            [state] {
                auto resolving = state->backup().resolveDataRegion();
                Q_UNUSED(resolving);
            },
        .abMaybeOffer =
            [state] {
                // The settings family can ask for this same offer through its
                // maybeOfferAddressBook hook, so _abMaybeOffer has more than one caller and can be
                // reached again on each join.
                auto offering = state->addressBook()._abMaybeOffer();
                Q_UNUSED(offering);
            },
        .callPhase = [state] { return state->callEngine().phase(); },
    };
    // Low power here is the user's own setting, whereas the power and metered readings come from
    // the platform. Those two capture nothing and read anew at each call, so a change of network
    // or charger is seen at the next reading.
    LinkSources link {
        .lowPower = [state] { return state->m_settings.ui.lowPower; },
        .readPowerInfo = [] { return PowerInfo::read(); },
        .readMetered = [] { return MeteredLink::read(); },
        .connectedMode = [state] { return state->connectedMode(); },
        .noteLinkType = [state](bool metered) { return state->media().heldMedia().noteLinkType(metered); },
    };
    // The four groups are moved in and must not be used below. The store is handed over as a field
    // at build time, while channelLive is read at each call and so follows setChannelLive and
    // dropSession.
    m_relay = std::make_unique<RelayFamily>(RelayHooks {
        .account = std::move(account),
        .events = std::move(events),
        .join = std::move(join),
        .link = std::move(link),
        .store = m_store,
        .channelLive = [state] { return state->m_channelLive; },
        .notify =
            [state] {
                // m_relay is assigned only after the family's constructor returns, so a notify
                // during construction finds it null. The test avoids following that null pointer
                // and reports that no PIN is needed for the time being.
                state->m_values.pinRequired = state->m_relay && state->m_relay->relayPinNeeded();
                // Told after pinRequired is refreshed, so listeners do not read the old value.
                state->notifyListeners();
            },
    });
}

} // namespace velkani
