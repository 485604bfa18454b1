#include "app/state/app_lifecycle.h"

#include "app/crypto/identity/velkani_identity.h"
#include "app/crypto/session/preview_seal.h"
#include "app/data/account_slots.h"
#include "app/data/message_store.h"
#include "app/data/secure_store.h"
#include "app/data/velkani_storage.h"
#include "app/desktop/push_service.h"
#include "app/diag/event_log.h"
#include "app/net/relay/relay_protocol.h"
#include "app/state/account/account_family.h"
#include "app/state/account/lost_device.h"
#include "app/state/account/profile_distribution.h"
#include "app/state/app_state.h"
#include "app/state/backup/backup_family.h"
#include "app/state/chats/chats_family.h"
#include "app/state/contacts/contacts_family.h"
#include "app/state/inbound/inbound_family.h"
#include "app/state/messages/messages_family.h"
#include "app/state/prefs/prefs_family.h"
#include "app/state/relay/join_housekeeping.h"
#include "app/state/relay/relay_family.h"
#include "app/state/send/send_family.h"
#include "app/state/sessions/session_layer.h"
#include "app/state/social/flash_family.h"
#include "app/state/social/private_echo_family.h"
#include "app/state/social/public_echo_family.h"
#include "app/state/weak_state.h"

using namespace Qt::StringLiterals;

namespace velkani {

QCoro::Task<> AppLifecycle::onAccountGone(QString why)
{
    const QPointer<AppState> state = m_state;
    AppState& s = *m_state;
    AppStateValues& v = s.m_values;
    if (v.accountGone || v.duressActive || !s.m_identity)
        co_return;
    v.accountGone = true;
    s._log(u"lifecycle"_s, u"account_gone"_s, Json { { "why", why } });
    // The relay will refuse every sign-in from now on: asking again only adds noise.
    s.relay().connection().dispose();
    s.m_channelLive = false;
    auto marking = SecureStore::writeGlobal(kFreshStartNoticeSetting, u"1"_s);
    co_await std::move(marking);
    AppState& after = alive(state);
    after.m_settings.account.freshStartNotice = true;
    after.notifyListeners();
}

QCoro::Task<std::optional<QString>> AppLifecycle::eraseThisDevice()
{
    const QPointer<AppState> state = m_state;
    auto wiping = deleteIdentity();
    co_await std::move(wiping);
    AppState& s = alive(state);
    s.m_settings.account.freshStartNotice = true;
    s.notifyListeners();
    co_return std::nullopt;
}

// What the state keeps of the account in memory goes back to a first
// launch's: a new account made in this run must not inherit (and store) the
// old one's contacts, marks, profile or tokens. The fresh-start notice is
// the device's and stays.
void AppLifecycle::forgetAccountData(AppState& s, QString previewSeed)
{
    s.prefs().resetSettingsToDefaults();
    s.backup()._armBackupSchedule();
    UserSettings& settings = s.m_settings;
    const bool freshStartNotice = settings.account.freshStartNotice;
    settings.account = AccountSettings {};
    settings.account.freshStartNotice = freshStartNotice;
    settings.profile = ProfileSettings {};
    settings.discovery = DiscoverySettings {};
    settings.privacy.previewSeed = std::move(previewSeed);
    settings.chat.recoveryCodeAt.reset();
    settings.ui.phrasePendingSince.reset();
    settings.ui.phraseNudgeOff = false;
    settings.ui.postRestoreNotice = false;
    s.m_collections = StoredCollections {};
    s.m_backed = StoreBackedState {};
    s.m_placement.pendingRequests.clear();
    s.m_placement.blocked.clear();
    // The invite pre-authorisations go with the maps; the cleared store holds none.
    s.m_maps = RestoredMaps {};
    s.contacts().clearPresence();
}

// The receiving side holds references into the session layer: both go
// together, and what of them still waits stops at its next step.
void AppLifecycle::dropSessionLayer(AppState& s)
{
    if (s.m_inbound)
        s.m_inbound->dropInboundLayer();
    s.m_sessionLayer.reset();
}

// Each step waits for the one before, so nothing of the account is written
// again after its store was cleared.
QCoro::Task<> AppLifecycle::deleteIdentity()
{
    const QPointer<AppState> state = m_state;
    AppState& s = *m_state;
    Q_EMIT s.bootFactsChanged(false, false);
    // No call can run yet, and push and screen sharing have no side on this host.
    // A registration still running would land after the revoke: it ends first.
    auto settling = s.account().devices().registrationSettled();
    co_await std::move(settling);
    // The wipe goes on offline: a failed revoke is only logged. What waits on
    // the relay meanwhile (a send's key fetch) is abandoned with the session
    // layer below and stops at its next step.
    auto revoking = alive(state).account().devices().revokeThisDevice();
    co_await std::move(revoking);
    AppState& r = alive(state);
    r.m_settings.account.bioRecovery = false;
    r.relay().connection().reset();
    r.m_channelLive = false;
    // Session work still waiting on the relay (a key fetch) stops at its next
    // step instead of writing into the stores cleared below.
    dropSessionLayer(r);
    MessageStore& messages = *r.m_messages;
    const auto store = r.m_store;
    const QString relayUrl = r.m_relayBaseUrl;
    auto clearing = messages.clearAll();
    co_await std::move(clearing);
    auto closing = alive(state).m_messages->close();
    co_await std::move(closing);
    auto forgetting = store->clear();
    co_await std::move(forgetting);
    // The relay choice survives the wipe.
    auto keeping = store->saveRelayUrl(relayUrl);
    co_await std::move(keeping);
    // The key peers seal previews with was this account's: the next one gets its own.
    const QString previewSeed = PreviewCrypto::newNpkB64();
    auto minting = store->saveNpk(previewSeed);
    co_await std::move(minting);
    VelkaniStorage::instance().wipeAll();

    AppState& w = alive(state);
    // One built again during the clearing was built over the old stores.
    dropSessionLayer(w);
    w.m_identity.reset();
    VelkaniIdentity::forgetSeed();
    w.m_phraseWords.clear();
    w.m_inboundRoad.reset();
    w.account().devices().forget();
    w.account().profileDistribution().forgetForWipe();
    if (w.m_messagesFamily)
        w.m_messagesFamily->forgetBallotKey();
    // Their attuned Echoes, tokens, poster keys, Echo tags, kept Flashes and
    // opened pictures were the old account's; the next use builds each afresh
    // over the cleared store.
    w.m_publicEchoes.reset();
    w.m_privateEchoes.reset();
    w.m_flashes.reset();
    if (w.m_chats)
        w.m_chats->_forgetPings();
    forgetAccountData(w, previewSeed);
    m_armNoSave = false;
    AppStateValues& v = w.m_values;
    v.myId.clear();
    v.accountId.reset();
    v.onboarded = false;
    v.locked = false;
    v.accountGone = false;
    w.m_relayStatus = RelayStatus::offline;
    w.m_ids.reset();
    w.m_conversations = QList<Conversation> {};
    w._log(u"lifecycle"_s, u"identity_wiped"_s);
    auto unlisting = AccountSlots::forget(AccountSlots::current());
    co_await std::move(unlisting);
    alive(state).notifyListeners();
}

QCoro::Task<std::optional<QString>> AppLifecycle::addAccount()
{
    auto switching = switchToAccount(AccountSlots::newSlot());
    co_await std::move(switching);
    co_return std::nullopt;
}

// The restart ends the state: nothing of it is read afterwards.
QCoro::Task<> AppLifecycle::switchToAccount(QString slot)
{
    const QPointer<AppState> state = m_state;
    m_state->_log(u"lifecycle"_s, u"account_switch"_s, Json::object());
    const auto restart = m_state->restartRoot;
    auto activating = AccountSlots::setActive(std::move(slot), true);
    co_await std::move(activating);
    if (state) {
        auto stopping = state->shutdown();
        co_await std::move(stopping);
    }
    if (restart) {
        auto restarting = restart();
        co_await std::move(restarting);
    }
}

QCoro::Task<> AppLifecycle::shutdown()
{
    AppState& s = *m_state;
    s.m_sweep.stop();
    s.relay().housekeeping().stop();
    s.account().devices().stop();
    s.m_later.stopLostLockedTick();
    s.account().stopLostAndProfile();
    s.m_bootWatchdog.reset();
    s.relay().connection().dispose();
    s.m_channelLive = false;
    // A store opening under way ends first, the second store among its
    // steps: closed before it, the store was opened or made again after the
    // shutdown had returned, into a folder that may be gone by then.
    if (s.m_opening) {
        auto opening = s.m_opening->wait(AppState::kDrainWait);
        co_await std::move(opening);
    }
    try {
        auto closing = s.m_messages->close();
        co_await std::move(closing);
    } catch (const std::exception& error) {
        EventLog::instance().logError(u"shutdown_store_close", error);
    }
    VelkaniStorage::instance().reset();
    RelayProtocol::reset();
}

void AppLifecycle::onAppPaused()
{
    AppState& s = *m_state;
    s.m_paused = true;
    // Everyone told this device is online hears that it went away; the
    // announcement takes each one out of the set, so copy it first.
    const QSet<QString> told = s.contacts().presenceOut().toldOnline();
    for (const QString& peer : told)
        s.contacts()._announceRaw(peer, false);
    if (!told.isEmpty())
        s._log(u"presence"_s, u"paused_off"_s, Json { { "n", told.size() } });
    s.contacts()._flushPeerLastSeen();
}

void AppLifecycle::onAppResumed()
{
    AppState& s = *m_state;
    s.m_paused = false;
    s.pollShareIn();
    if (s.m_later.refreshDeliveryHealth())
        s.notifyListeners();
    s.account().lostDevice().lostWhileLocked(u"resume_locked"_s);
    if (!s.m_values.locked) {
        auto sweeping = s.chats()._sweepExpiredMessages();
        Q_UNUSED(sweeping);
    }
    s._readWakeTrail();
    s._clearAllMsgNotifs();
    auto cancelling = PushService::cancelById(PushService::kWakeId);
    Q_UNUSED(cancelling);
    if (!s.m_values.connected || s.m_values.locked)
        return;
    if (RelayChannel* channel = s.relay().channel()) {
        channel->ensureConnected();
    } else {
        s._log(u"relay"_s, u"resume_reconnect"_s);
        auto connecting = s.relay().connectChannel();
        Q_UNUSED(connecting);
    }
    s.refreshAllPresence();
    if (const Conversation* open = s.m_openChatId ? s.loadedConversation(*s.m_openChatId) : nullptr;
        open && !open->contact().isGroup())
        s.contacts().refreshPresence(open->contact().accountId());
    auto flushing = s.send()._flushOutbox();
    Q_UNUSED(flushing);
    auto redriving = s.send()._redriveUndelivered();
    Q_UNUSED(redriving);
    auto record = s.account()._ensureDeviceRecord();
    Q_UNUSED(record);
    if (s.m_identity) {
        auto devices = s.account().refreshDevices();
        Q_UNUSED(devices);
    }
}

void AppLifecycle::setArmNoSave(bool on)
{
    if (on == m_armNoSave)
        return;
    m_armNoSave = on;
    m_state->_log(u"trust"_s, on ? u"nosave_armed"_s : u"nosave_disarmed"_s);
    m_state->notifyListeners();
}

QCoro::Task<> AppLifecycle::savePreAuth()
{
    const Json both = m_state->m_maps.preAuth.toJson();
    const auto store = m_state->m_store;
    auto saving = store->savePreAuth(QString::fromStdString(both.dump()));
    co_await std::move(saving);
}

} // namespace velkani
