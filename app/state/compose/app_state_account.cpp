// The account family built over the state: what its devices, account
// control, PIN sign-in, lost-device procedure and profile distribution
// read and ask of the state and the other families (account_family.h).
#include "app/state/app_state.h"
#include "app/state/backup/backup_family.h"

#include "app/data/message_store.h"
#include "app/data/velkani_storage.h"
#include "app/desktop/push_service.h"
#include "app/state/account/account_family.h"
#include "app/state/peers/peers_family.h"
#include "app/state/relay/relay_family.h"
#include "app/state/send/send_family.h"
#include "app/state/sessions/session_layer.h"

namespace velkani {

// The hooks hold a plain pointer to this state and look values up when called, so a later change
// of relay URL, identity or account id is seen without rebuilding them. The state must outlive
// whatever keeps the hooks.
AccountHooks AppState::accountHooks()
{
    AppState* state = this;
    return AccountHooks {
        .relayUrl = [state] { return state->m_relayBaseUrl; },
        .identity = [state] { return state->m_identity ? &*state->m_identity : nullptr; },
        .relayIdentity =
            [state] {
                // The connection's own relay identity comes first, then the main identity, then
                // null. The result is a borrowed pointer, valid as long as the identity it points
                // to is not replaced.
                const auto& derived = state->relay().connection().relayIdentity();
                return derived ? derived.get() : (state->m_identity ? &*state->m_identity : nullptr);
            },
        .accountId = [state] { return state->m_values.accountId; },
        .account = [state]() -> AccountSettings& { return state->m_settings.account; },
        .decoySession = [state] { return state->m_values.duressActive; },
        .notify =
            [state] {
                // m_account is assigned after the family's constructor returns, so a notify during
                // construction would find it null.
                if (state->m_account) {
                    const AccountControl& control = state->m_account->accountControl();
                    // The flags are copied before the listeners are told, so that listeners
                    // reading m_values find the new ones.
                    state->m_values.securityAlert = control.securityAlert().has_value();
                    state->m_values.pinSetupNeeded = control.needsPinSetup();
                }
                // This flag comes from the settings alone and so is updated even while there is no
                // account family.
                state->m_values.resetDueAt = state->m_settings.account.pinResetDueAt.has_value();
                state->notifyListeners();
            },
    };
}

// Builds one group of hooks per part of the family, then the family itself, and last the placement
// hooks that call into it. Hooks that go through account() need the finished family: m_account is
// still unset while the constructor runs, so they may be stored there but not called.
void AppState::buildAccountFamily()
{
    AppState* state = this;
    // Conversations that are not loaded yet read as an empty list, so the device code has no
    // separate case for them.
    DeviceHooks devices {
        .hasChannel = [state] { return state->relay().channel() != nullptr; },
        .setChannelDeviceId =
            [state](const QString& id) {
                // The channel is looked up at each call, as there may be none; the id is then not
                // passed on here.
                if (RelayChannel* live = state->relay().channel())
                    live->deviceId = id;
            },
        .conversations = [state] { return state->m_conversations.value_or(QList<Conversation>()); },
        .isBlocked = [state](const QString& accountId) { return state->m_placement.isBlocked(accountId); },
        .sendControl = [state](Conversation to,
                           Json message) { return state->send()._sendControl(std::move(to), std::move(message)); },
    };
    // deviceToken and deviceId lead back into the account family, which lets account control reach
    // its sibling parts without holding them.
    ControlHooks control {
        .deviceToken = [state] { return state->account()._deviceToken(); },
        .deviceId = [state] { return state->account().ownDevices().deviceId(); },
        .connectWanted = [state] { return state->m_values.connected; },
        .connectChannel = [state] { return state->relay().connectChannel(); },
        .showSecurityNotice
        = [](QString title,
              QString line) { return PushService::showSecurityNotice(std::move(title), std::move(line)); },
        .scheduleSecurity = [](QDateTime when) { return PushService::scheduleSecurity(std::move(when)); },
        .oldBackupsDue =
            [state] {
                // The fetch is started and its handle dropped, so account control does not wait
                // for the old backups.
                auto fetching = state->backup()._fetchOldBackups();
                Q_UNUSED(fetching);
            },
    };
    // The asker is read from the state at the moment of use, so one set after this build is still
    // found. The reset wait leads back into the account family.
    SignInHooks signIn {
        .asker = [state] { return state->pinAsker; },
        .loginExisting =
            [state](RelayApi api, const VelkaniIdentity& identity, LoginOptions options) {
                return state->relay()._loginExisting(std::move(api), identity, std::move(options));
            },
        .waitForReset
        = [state](std::optional<QDateTime> dueAt) { return state->account()._waitForReset(std::move(dueAt)); },
        .clearResetWait = [state] { return state->account()._clearResetWait(); },
    };

    LostHooks lost;
    // Filled member by member, unlike the groups above. The session flags are read at call time,
    // so the procedure sees a lock or a decoy session that began after the build.
    lost.relayUrl = [state] { return state->m_relayBaseUrl; };
    lost.accountId = [state] { return state->m_values.accountId; };
    lost.ensureDeviceId = [state] { return state->account()._ensureDeviceId(); };
    lost.decoySession = [state] { return state->m_values.duressActive; };
    lost.locked = [state] { return state->m_values.locked; };
    lost.onboarded = [state] { return state->m_values.onboarded; };
    lost.hasChannel = [state] { return state->relay().channel() != nullptr; };
    lost.connectChannel = [state] { return state->relay().connectChannel(); };
    // Dereferences m_messages, which must therefore be set before the lost-device procedure asks.
    lost.storeOpen = [state] { return state->m_messages->isOpen(); };
    lost.initStore = [state] { return state->initStore(); };
    // endCalls stays empty until the call engines can hold a call.
    lost.ensureBackupPlace = [state] { state->backup()._ensureCloudPlace(); };
    // The returned value is passed on so that the procedure can follow the backup;
    // ensureBackupPlace above returns nothing.
    lost.backupNow = [state] { return state->backup().backupNow(); };
    lost.deleteIdentity = [state] { return state->deleteIdentity(); };
    // Captures no state: the root belongs to the process-wide storage object.
    lost.storeRoot = [] { return VelkaniStorage::instance().root(); };
    lost.eraseAt = [state] { return state->m_eraseAtMs; };
    lost.setEraseAt = [state](std::optional<qint64> at) {
        // The time itself is kept in m_eraseAtMs, while m_values holds just whether one is set.
        // Both change together here; passing none clears both.
        state->m_eraseAtMs = at;
        state->m_values.eraseAt = at.has_value();
    };
    lost.notify = [state] {
        // The phase is copied before the listeners are told, so they do not read the previous one.
        // This goes through account() and so needs the finished family.
        state->m_values.lostPhase = state->account().lostDevice().phase();
        state->notifyListeners();
    };

    ProfileHooks profile;
    profile.relayUrl = [state] { return state->m_relayBaseUrl; };
    // The explicit reference return type matters: without it the lambda would return a copy and
    // changes to the profile settings would be lost. The same holds for faceAudience below,
    // whereas callerTune and handle hand out copies.
    profile.profile = [state]() -> ProfileSettings& { return state->m_settings.profile; };
    profile.callerTune = [state] { return state->m_settings.sounds.callerTune; };
    profile.handle = [state] { return state->m_settings.account.handle; };
    profile.previewKey = [state] { return state->m_settings.privacy.previewSeed; };
    profile.faceAudience = [state]() -> QSet<QString>& { return state->m_collections.faceAudience; };
    profile.isRequest = [state](const QString& peer) { return state->isRequest(peer); };
    profile.isBlocked = [state](const QString& peer) { return state->isBlocked(peer); };
    profile.channel = [state] { return state->relay().channel(); };
    // The arguments are taken by value and moved on, so the session layer gets its own peer id and
    // plain text.
    profile.ratchetEncrypt = [state](QString peer, QByteArray plain) {
        return state->sessionLayer().sessions.ratchetEncrypt(std::move(peer), std::move(plain));
    };
    profile.conversations = [state] { return state->m_conversations.value_or(QList<Conversation>()); };
    profile.sendControl = [state](Conversation to, Json message) {
        return state->send()._sendControl(std::move(to), std::move(message));
    };

    // The settings come as references that onboarding can write through, the identity as a
    // read-only pointer that is null before one exists. takePendingInvite empties the stored
    // invite as it returns it, so a second call finds none and the same invite is not used twice.
    OnboardingHooks onboarding {
        .stored = [state]() -> StoredSettings& { return state->m_values; },
        .account = [state]() -> AccountSettings& { return state->m_settings.account; },
        .ui = [state]() -> InterfaceSettings& { return state->m_settings.ui; },
        .identity = [state]() -> const VelkaniIdentity* { return state->m_identity ? &*state->m_identity : nullptr; },
        .adoptIdentity =
            [state](VelkaniIdentity identity) {
                // The words and the fingerprint are taken before the identity is moved into the
                // state; after the move the parameter may no longer hold them.
                state->m_phraseWords = identity.mnemonic().split(u' ');
                state->m_values.myId = identity.fingerprint();
                state->m_identity.emplace(std::move(identity));
            },
        .setAccountId = [state](std::optional<QString> accountId) { state->m_values.accountId = std::move(accountId); },
        .initStore = [state] { return state->initStore(); },
        .rememberAccount = [state] { return state->_rememberAccount(); },
        .takePendingInvite = [state] { return std::exchange(state->m_values.pendingInvite, std::nullopt); },
        .addContactFromInvite
        = [state](VelkaniInvite invite) { return state->peers().addContactFromInvite(std::move(invite)); },
        .relayBaseUrl = [state] { return state->m_relayBaseUrl; },
        .setRelayBaseUrl = [state](QString url) { state->m_relayBaseUrl = std::move(url); },
        .setRelayStatus = [state](RelayStatus status) { state->m_relayStatus = status; },
        .setRelayError
        = [state](std::optional<QString> error) { state->relay().connection().setRelayError(std::move(error)); },
        .loginExisting
        = [state](RelayApi api,
              const VelkaniIdentity& identity) { return state->relay()._loginExisting(std::move(api), identity); },
        .connectChannel = [state] { return state->relay().connectChannel(); },
        .bootFactsChanged
        = [state] { Q_EMIT state->bootFactsChanged(state->m_values.onboarded, state->m_values.appLock); },
        .log = [state](const QString& cat, const QString& action, const Json& data) { state->_log(cat, action, data); },
        .notify = [state] { state->notifyListeners(); },
        .profileChanged =
            [state] {
                // The upload is started without waiting, so a profile change does not hold up
                // onboarding.
                auto uploading = state->backup()._maybeUploadProfileSnapshot();
                Q_UNUSED(uploading);
            },
    };

    // The hook groups are moved in, so the locals above are spent after this. restoreOfferDue
    // returns a reference, which lets the restore part clear or set the flag in m_values directly.
    m_account = std::make_unique<AccountFamily>(m_store,
        AccountSources {
            .account = accountHooks(),
            .devices = std::move(devices),
            .control = std::move(control),
            .signIn = std::move(signIn),
            .lost = std::move(lost),
            .profile = std::move(profile),
            .onboarding = std::move(onboarding),
            .restore = {
                .restoreOfferDue = [state]() -> bool& { return state->m_values.restoreOfferDue; },
                .forgetAccountDevices = [state] { state->account().devices().forgetAccountDevices(); },
                .lookUpProfileSnapshot =
                    [state] {
                        // The lookup runs without being waited for; the hook returns nothing, so
                        // its caller cannot tell when it ends.
                        auto looking = state->backup()._restoreProfileSnapshot();
                        Q_UNUSED(looking);
                    },
            },
        });
    // Set once m_account exists, since both placement hooks go through account().
    m_placement.hooks.maybeSendAvatar
        = [state](const QString& peer) { state->account().profileDistribution().maybeSendAvatar(peer); };
    m_placement.hooks.sendDeviceListTo = [state](const QString& peer) {
        // The sending is started and its handle dropped, so placement goes on without waiting for
        // it.
        auto listing = state->account()._broadcastDeviceList(peer);
        Q_UNUSED(listing);
    };
}

// Valid after buildAccountFamily has run; before that there is no family to refer to. The method
// is const, yet the family it returns can be changed.
AccountFamily& AppState::account() const
{
    return *m_account;
}

} // namespace velkani
