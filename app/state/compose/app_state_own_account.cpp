// The own-account family built over the state: what its account removal, app lock, account
// PIN, profile, lost reports and duress switch read of the state's values and ask of the
// session, the store, the decoy session and the erase hold still kept by the
// state, the wipes removal makes of the state's own members (own_account_hooks.h), and the account, relay and send
// families it calls.

#include "app/state/app_state.h"
#include "app/state/backup/backup_family.h"
#include "app/state/chats/chats_family.h"

#include "app/crypto/identity/velkani_identity.h"
#include "app/data/message_store.h"
#include "app/platform/phone_services.h"
#include "app/state/inbound/inbound_family.h"
#include "app/state/messages/messages_family.h"
#include "app/state/own_account/own_account_family.h"
#include "app/state/relay/relay_family.h"
#include "app/state/sessions/session_layer.h"
#include "app/state/social/public_echo_family.h"

namespace velkani {

namespace {

// The passkey assertion's PRF output, for the removal of passkey recovery.
QCoro::Task<std::optional<QByteArray>> ownPasskeyPrf(QByteArray challenge, QByteArray salt, QStringList allow)
{
    // The task is kept in a named local, which lives in the coroutine frame until the assertion
    // has been awaited.
    auto asserting = PasskeyBridge::assertion(std::move(challenge), std::move(salt), std::move(allow));
    const PasskeyResult result = co_await std::move(asserting);
    // Nothing but the PRF output leaves this function, so the removal code sees either that output
    // or its absence and no other detail of the assertion.
    co_return result.prf;
}

} // namespace

// Builds the family on the first call from five groups of hooks and from direct references to the
// account, relay, send and chats families. Those four accessors run as constructor arguments, so
// the families must be obtainable at that moment, unlike ones reached inside a lambda, such as
// backup(), which are looked up when the hook runs. None of the four may ask for ownAccount()
// while it is being obtained, because m_ownAccount is still empty then and the build would start
// again.
OwnAccountFamily& AppState::ownAccount() const
{
    if (m_ownAccount)
        return *m_ownAccount;
    // The hooks change the state from a const accessor: they lock it, swap its identity and empty
    // its lists. The pointer is not owned; the family is a member of the state and must not be
    // used after it.
    auto* state = const_cast<AppState*>(this);
    m_ownAccount = std::make_unique<OwnAccountFamily>(
        OwnAccountHooks {
            .store = m_store,
            .accountId = [state] { return state->m_values.accountId; },
            .adoptAccountId =
                [state](QString accountId) {
                    // Both ids have to move together here, unlike setAccountId in the duress alert
                    // hooks, which changes the account id alone. This line copies and the next one
                    // moves; in the other order the account id would be taken from a string
                    // already moved from.
                    state->m_values.accountId = accountId;
                    state->m_values.myId = std::move(accountId);
                },
            .connected = [state] { return state->m_values.connected; },
            .decoySession = [state] { return state->m_values.duressActive; },
            .setPinMustChange = [state](bool must) { state->m_values.pinMustChange = must; },
            .setPinSetupDeferred = [state] { state->m_values.pinSetupDeferred = true; },
            .settings = [state]() -> UserSettings& { return state->m_settings; },
            .relayUrl = [state] { return state->m_relayBaseUrl; },
            .identity
            = [state]() -> const VelkaniIdentity* { return state->m_identity ? &*state->m_identity : nullptr; },
            .setRelayStatus = [state](RelayStatus status) { state->m_relayStatus = status; },
            .conversations = [state]() -> const QList<Conversation>* { return state->loadedConversations(); },
            .isBlocked = [state](const std::optional<QString>& accountId) { return state->isBlocked(accountId); },
            .peerAvatarPath
            = [state](const std::optional<QString>& accountId) { return state->chats().peerAvatarPathFor(accountId); },
            .eraseHeld = [state] { return state->m_eraseAtMs.has_value(); },
            .clearEraseAt =
                [state] {
                    // An erase hold is kept twice, as the time that eraseHeld tests and as the
                    // flag in the values. Clearing one alone would leave the two disagreeing. The
                    // relay's holdUntilErase sets the same pair.
                    state->m_eraseAtMs.reset();
                    state->m_values.eraseAt = false;
                },
            .notify =
                [state] {
                    // Signing in again clears the signed-out mark the shell reads.
                    state->m_values.pinRequired = state->relay().relayPinNeeded();
                    // Listeners are told last, so they already read the new pinRequired value.
                    state->notifyListeners();
                },
            .notifyAccount = [state] { state->accountHooks().notify(); },
            .backupShareChanged = [state](QString why) { state->backup()._afterBackupShareChanged(why); },
            .profileChanged =
                [state] {
                    // The upload's result is held and dropped, so a profile change returns without
                    // waiting for it and gets no word of how it went.
                    auto uploading = state->backup()._maybeUploadProfileSnapshot();
                    Q_UNUSED(uploading);
                },
        },
        LockHooks {
            .locked = [state] { return state->m_values.locked; },
            .setLocked = [state](bool locked) { state->m_values.locked = locked; },
            .onboarded = [state] { return state->m_values.onboarded; },
            .appLockOn = [state] { return state->m_values.appLock; },
            .setAppLockOn = [state](bool on) { state->m_values.appLock = on; },
            .bootFactsChanged
            = [state] { Q_EMIT state->bootFactsChanged(state->m_values.onboarded, state->m_values.appLock); },
            .adoptPhrase =
                [state](QString phrase) {
                    // The identity is derived before anything is replaced: if fromMnemonic throws,
                    // the old identity, words and id all stay as they were. It also has to come
                    // first because the fingerprint below is read from it.
                    state->m_identity.emplace(VelkaniIdentity::fromMnemonic(phrase));
                    // The words must be separated by single spaces. Outer white space is trimmed,
                    // so " one two " gives two words, but "one  two" with a double space gives
                    // three entries, the middle one empty.
                    state->m_phraseWords = phrase.trimmed().split(u' ');
                    // The account id wins when there is one; before an account exists the
                    // identity's fingerprint stands in. The fingerprint is computed in both cases,
                    // so m_identity must be set by now.
                    state->m_values.myId = state->m_values.accountId.value_or(state->m_identity->fingerprint());
                },
            .initStore = [state] { return state->initStore(); },
            .storeOpen = [state] { return state->m_messages->isOpen(); },
            .drainPreHydrationInbox = [state] { return state->_drainPreHydrationInbox(); },
            .dropSession =
                [state] {
                    // Dropping the session empties what is held in memory and leaves the store
                    // open; closing it is the separate closeStore hook. The parts are tested
                    // through their members or through builtInboundLayer, so a part that was never
                    // built is not created just to be emptied.
                    state->m_channelLive = false;
                    if (state->m_sessionLayer) {
                        // The sessions and the routing's seal caches are dropped as a pair, so
                        // nothing sealed for the old sessions is reused after unlocking.
                        state->m_sessionLayer->sessions.forget();
                        state->m_sessionLayer->routing.resetSealCaches();
                    }
                    // A null layer means the receiving side has not been built yet and has nothing
                    // opened to forget.
                    if (InboundLayer* inbound = state->inbound().builtInboundLayer())
                        inbound->opening.forget();
                    // Keys derived from the identity go with it.
                    if (state->m_messagesFamily)
                        state->m_messagesFamily->forgetBallotKey();
                    // The poster keys live in another family than the ballot key, so each is
                    // dropped on its own, and either family may be absent.
                    if (state->m_publicEchoes)
                        state->m_publicEchoes->forgetPosterKeys();
                    // From here the identity hook returns null. A pointer it returned earlier is
                    // no longer valid, so callers must ask again and not keep one across a lock.
                    state->m_identity.reset();
                    // The recovery words would be enough to rebuild the identity through
                    // adoptPhrase, so they have to go along with it.
                    state->m_phraseWords.clear();
                    // An empty list is assigned and the optional is not reset. Readers that turn
                    // an unset optional into a null pointer therefore see a loaded list with no
                    // chats, not one still to be loaded.
                    state->m_conversations = QList<Conversation> {};
                    // The sweep reads the store: it starts again when the store reopens.
                    state->m_sweep.stop();
                },
            .closeStore = [state] { return state->m_messages->close(); },
        },
        DuressAlertHooks {
            .messages = [state]() -> MessageStore& { return *state->m_messages; },
            .sessionLayer = [state]() -> SessionLayer& { return state->sessionLayer(); },
            .setAccountId = [state](QString accountId) { state->m_values.accountId = std::move(accountId); },
            .setIdentity = [state](VelkaniIdentity identity) { state->m_identity.emplace(std::move(identity)); },
            .wireTag = [state] { return state->ids().wireTag(); },
        },
        DuressHooks {
            .setDecoySession = [state](bool active) { state->m_values.duressActive = active; },
            .setContact = [state](QString contactId) { state->m_backed.duressContact = std::move(contactId); },
            .visibleChats = [state] { return state->m_backed.duressVisible; },
            .setVisibleChats = [state](QStringList list) { state->m_backed.duressVisible = std::move(list); },
            .recording = [state] { return state->m_values.duressRecording; },
            .setRecording = [state](bool on) { state->m_values.duressRecording = on; },
            .publishRecording =
                [state](int taps, int spots) {
                    // Both counts are captured by value and written in one update call, so they
                    // change as a pair. The recording flag next to it is written straight to the
                    // values.
                    state->update([taps, spots](AppStateValues& v) {
                        v.duressRecordedTaps = taps;
                        v.duressRecordedSpots = spots;
                    });
                },
            .routeDepth = [state] { return state->routeDepth(); },
            .openDecoyLists =
                [state](QList<Conversation> chats) {
                    // The given chats replace the list the rest of the state reads; they are not
                    // added to it. The former chats are therefore gone from memory once this has
                    // run.
                    state->m_conversations = std::move(chats);
                    // The call log and the stories are emptied in the same step, since entries
                    // left there would show people who are not among the chats just put in place.
                    state->m_backed.callLog.clear();
                    state->m_backed.stories.clear();
                },
        },
        RemovalHooks {
            .deleteIdentity = [state] { return state->deleteIdentity(); },
            .wipeCloudBackups = [state] { return state->backup()._wipeCloudBackups(); },
            ._rememberAccount = [state] { return state->_rememberAccount(); },
            .shutdown = [state] { return state->shutdown(); },
            .restartRoot = [state] { return state->restartRoot; },
            .showDemoChats = [state](QList<Conversation> chats) { state->m_conversations = std::move(chats); },
            .setTourSeen = [state](bool seen) { state->m_values.tourSeen = seen; },
            .passkeyPrf = ownPasskeyPrf,
        },
        account(), relay(), send(), chats());
    return *m_ownAccount;
}

} // namespace velkani
