/*
 * Takes a new installation from the accepted terms to a registered account. quickStart() runs the
 * steps in order: identity, local store, registration at the relay, handle, and the final flags.
 * Each step writes its result both to the secure store and to the state, and most announce it to
 * the listeners. The state may vanish during a wait, so each coroutine holds its own weak pointer
 * and fetches the state again through alive() afterwards. A failed registration is recorded as
 * relay status and does not stop the steps that follow.
 */
#include "app/state/own_account/onboarding.h"

#include "app/crypto/identity/velkani_identity.h"
#include "app/data/secure_store.h"
#include "app/diag/event_log.h"
#include "app/net/relay/relay_exception.h"
#include "app/net/transport/deployment.h"
#include "app/state/account/relay_registration.h"
#include "app/state/app_state.h"
#include "app/state/common/handle_rules.h"
#include "app/state/relay/relay_family.h"
#include "app/state/weak_state.h"
#include "app/util/clock.h"

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

// An absent text and an empty one count the same, so an empty stored token or handle is treated as
// missing.
bool filled(const std::optional<QString>& text)
{
    return text && !text->isEmpty();
}

// Relay errors carry their own message; for other exceptions the what() text is read as UTF-8.
QString errorText(const std::exception& error)
{
    if (const auto* relay = dynamic_cast<const RelayException*>(&error))
        return relay->message();
    return QString::fromUtf8(error.what());
}

// A first registration; an identity the relay already knows signs in with
// the challenge login instead.
QCoro::Task<Credentials> signUp(QPointer<AppState> state, RelayApi api, std::shared_ptr<const VelkaniIdentity> identity)
{
    // The return sits inside the block, so the login below is reached only through the handler.
    // Other errors pass on to registerWithRelay(), which turns them into relay status.
    try {
        auto registering = registerIdentity(api, identity);
        Credentials credentials = co_await std::move(registering);
        co_return credentials;
    } catch (const RelayAlreadyRegistered&) {
        // Signed in below: a handler cannot wait.
    }
    AppState& s = alive(state);
    s._log(u"relay"_s, u"register_recover_login"_s);
    auto signingIn = s.relay()._loginExisting(api, *identity);
    Credentials credentials = co_await std::move(signingIn);
    co_return credentials;
}

} // namespace

QString Onboarding::memoryOnlySentence()
{
    return u"Velkani cannot reach this computer's keyring right now, so your recovery phrase could not be kept. "
           u"No account was created: unlock the keyring, then try again."_s;
}

QCoro::Task<std::optional<QString>> Onboarding::quickStart()
{
    const QPointer<AppState> state = m_state;
    AppState& s = *m_state;
    // Checked before anything is created or saved, so a refusal leaves no half-made account
    // behind.
    if (s.m_store->memoryOnly()) {
        s._log(u"lifecycle"_s, u"quick_start_refused"_s, Json { { "why", "memory_only" } });
        co_return memoryOnlySentence();
    }
    if (!s.m_values.eulaAccepted) {
        auto accepting = acceptEula();
        co_await std::move(accepting);
    }
    auto creating = alive(state).generateIdentity();
    co_await std::move(creating);
    // setHandle()'s answer is not looked at; the loop asks the settings instead. A handle already
    // present means no try at all, a first success ends it after one, and after four refusals
    // quick start goes on without a handle.
    for (int attempt = 0; attempt < kAutoHandleTries && !filled(alive(state).m_settings.account.handle); ++attempt) {
        auto setting = alive(state).setHandle(HandleRules::autoHandle());
        co_await std::move(setting);
    }
    AppState& after = alive(state);
    const auto store = after.m_store;
    // Marks the recovery phrase as not yet confirmed from this moment and turns its reminder back
    // on, in memory first and then in the store.
    after.m_settings.ui.phrasePendingSince = Clock::instance().nowMs();
    after.m_settings.ui.phraseNudgeOff = false;
    auto marking = store->savePhrasePending(after.m_settings.ui.phrasePendingSince);
    co_await std::move(marking);
    auto unmuting = store->savePhraseNudgeOff(false);
    co_await std::move(unmuting);
    AppState& done = alive(state);
    done._log(u"lifecycle"_s, u"quick_start"_s, Json { { "handle", filled(done.m_settings.account.handle) } });
    auto completing = done.completeOnboarding();
    co_await std::move(completing);
    co_return std::nullopt;
}

// The order matters: the phrase is saved before the account's store is opened, and registration
// comes last because it needs the identity held by the state.
QCoro::Task<> Onboarding::generateIdentity()
{
    const QPointer<AppState> state = m_state;
    const auto store = m_state->m_store;
    const std::optional<QString> stored = co_await store->readMnemonic();
    // A phrase left by an interrupted start is kept: it may already be written down.
    const bool existing = stored && !stored->trimmed().isEmpty();
    VelkaniIdentity identity = existing ? VelkaniIdentity::fromMnemonic(*stored) : VelkaniIdentity::generate();
    // Read out before the identity is moved into the state, since the local object must not be
    // used after that.
    const QString phrase = identity.mnemonic();
    AppState& s = alive(state);
    s.m_phraseWords = phrase.split(u' ');
    s.m_values.myId = identity.fingerprint();
    s.m_identity.emplace(std::move(identity));
    auto saving = store->saveIdentity(phrase);
    co_await std::move(saving);
    auto opening = alive(state).initStore();
    co_await std::move(opening);
    AppState& opened = alive(state);
    opened.notifyListeners();
    // A new identity switches the relay connection on, and the choice is stored. If it was on
    // already, nothing is written or logged.
    if (!opened.m_values.connected) {
        opened.m_values.connected = true;
        auto switching = store->saveConnected();
        co_await std::move(switching);
        alive(state)._log(u"relay"_s, u"connect_on"_s, Json { { "why", "identity_created" } });
    }
    auto registering = alive(state).registerWithRelay();
    co_await std::move(registering);
}

// Reuses stored credentials when they are complete; otherwise it finds a relay cell, signs up and
// stores the result. Without an identity it does nothing.
QCoro::Task<> Onboarding::registerWithRelay()
{
    const QPointer<AppState> state = m_state;
    if (!m_state->m_identity)
        co_return;
    const auto store = m_state->m_store;
    const std::optional<QString> token = co_await store->readToken();
    const std::optional<QString> accountId = co_await store->readAccountId();
    AppState& s = alive(state);
    // Both halves are needed. With a token but no account id, for example, registration runs
    // again, and signUp() falls back to a login if the relay already knows the identity.
    if (filled(token) && filled(accountId)) {
        s.m_values.accountId = accountId;
        s.m_relayStatus = RelayStatus::registered;
        s.notifyListeners();
        co_return;
    }
    s.m_relayStatus = RelayStatus::registering;
    s.relay().connection().setRelayError(std::nullopt);
    s.notifyListeners();
    // The identity may change while the relay answers; the copy may not.
    const auto identity
        = std::make_shared<const VelkaniIdentity>(VelkaniIdentity::fromMnemonic(s.m_identity->mnemonic()));
    try {
        // Placement comes first because it may change the relay address, which is why the address
        // is read from the state only in the next step. It sits inside the try block, so an error
        // here also ends as relay status.
        auto placing = acdPlace();
        co_await std::move(placing);
        auto signingUp = signUp(state, RelayApi(alive(state).m_relayBaseUrl), identity);
        const Credentials credentials = co_await std::move(signingUp);
        auto saving = store->saveAccount(credentials.accountId, credentials.token);
        co_await std::move(saving);
        AppState& saved = alive(state);
        saved.m_values.accountId = credentials.accountId;
        saved.m_settings.account.token = credentials.token;
        saved.m_relayStatus = RelayStatus::registered;
        saved._log(u"relay"_s, u"registered"_s, Json { { "acct", credentials.accountId } });
    } catch (const StateGone&) {
        // Handlers are tried in order. This one keeps a vanished state out of the general handler
        // below, which needs the state to record the failure.
        throw;
    } catch (const std::exception& error) {
        AppState& failed = alive(state);
        failed.m_relayStatus = RelayStatus::error;
        failed.relay().connection().setRelayError(errorText(error));
        EventLog::instance().logError(u"register_fail", error);
    }
    AppState& after = alive(state);
    after.notifyListeners();
    // Reached after a failed registration as well as after a successful one.
    auto connecting = after.relay().connectChannel();
    co_await std::move(connecting);
}

QCoro::Task<> Onboarding::acdPlace()
{
    const QPointer<AppState> state = m_state;
    // An address other than the deployment's default has been chosen already, by an earlier
    // placement for instance, and is kept.
    if (m_state->m_relayBaseUrl != Deployment::current().relayBaseUrl) {
        m_state->_log(u"acd"_s, u"skip"_s, Json { { "why", "relay_already_set" } });
        co_return;
    }
    const auto store = m_state->m_store;
    auto asking = RelayApi::acdBootstrap();
    const AcdPlacement placed = co_await std::move(asking);
    // Without an endpoint the default address stays in use and registration carries on with it.
    if (!placed.endpoint) {
        alive(state)._log(u"acd"_s, u"fallback"_s, Json { { "why", placed.why } });
        co_return;
    }
    const QString url = u"https://"_s + *placed.endpoint;
    auto saving = store->saveRelayUrl(url);
    co_await std::move(saving);
    AppState& s = alive(state);
    s.m_relayBaseUrl = url;
    s._log(u"acd"_s, u"placed"_s, Json { { "cell", placed.cellId.value_or(QString()) }, { "host", *placed.endpoint } });
}

QCoro::Task<std::optional<QString>> Onboarding::setHandle(QString text)
{
    const QPointer<AppState> state = m_state;
    // Normalized before validation, so the rules judge exactly the text that is stored. A refusal
    // returns before anything has changed.
    const QString handle = HandleRules::normalized(text);
    if (std::optional<QString> refusal = HandleRules::validate(handle))
        co_return refusal;
    const auto store = m_state->m_store;
    auto saving = store->saveHandle(handle);
    co_await std::move(saving);
    // No cloud backup place can be on yet, so there is no profile snapshot to upload.
    AppState& s = alive(state);
    s.m_settings.account.handle = handle;
    s.notifyListeners();
    co_return std::nullopt;
}

QCoro::Task<> Onboarding::acceptEula()
{
    const QPointer<AppState> state = m_state;
    // Set before the save is awaited, so the state counts the terms as accepted while the store is
    // still writing.
    m_state->m_values.eulaAccepted = true;
    const auto store = m_state->m_store;
    auto saving = store->saveEulaAccepted();
    co_await std::move(saving);
    AppState& s = alive(state);
    s._log(u"lifecycle"_s, u"eula_accepted"_s);
    s.notifyListeners();
}

// Sets the closing flags, then handles an invite that was waiting for an account. The boot facts
// are announced last, after the saves and the invite.
QCoro::Task<> Onboarding::completeOnboarding()
{
    const QPointer<AppState> state = m_state;
    AppState& s = *m_state;
    const auto store = s.m_store;
    s.m_values.onboarded = true;
    // Not awaited: a QCoro task starts at once and keeps running when its handle is dropped. The
    // notice is therefore cleared in memory before the next line, while its deletion from the
    // store runs alongside.
    auto dismissing = dismissFreshStartNotice();
    Q_UNUSED(dismissing);
    auto saving = store->saveOnboarded();
    co_await std::move(saving);
    auto remembering = alive(state)._rememberAccount();
    co_await std::move(remembering);
    alive(state).m_values.tourSeen = false;
    auto touring = store->saveTourSeen(false);
    co_await std::move(touring);
    AppState& after = alive(state);
    // The exchange empties the pending invite before the wait, so a second run meanwhile finds
    // none and cannot add the contact twice.
    if (std::optional<VelkaniInvite> invite = std::exchange(after.m_values.pendingInvite, std::nullopt)) {
        auto adding = after.addContactFromInvite(std::move(*invite));
        co_await std::move(adding);
    }
    AppState& done = alive(state);
    Q_EMIT done.bootFactsChanged(done.m_values.onboarded, done.m_values.appLock);
    done.notifyListeners();
}

QCoro::Task<> Onboarding::dismissFreshStartNotice()
{
    const QPointer<AppState> state = m_state;
    // The flag is also the guard: it is cleared before the wait, so a repeated call returns here
    // without a second deletion.
    if (!m_state->m_settings.account.freshStartNotice)
        co_return;
    m_state->m_settings.account.freshStartNotice = false;
    auto deleting = SecureStore::writeGlobal(kFreshStartNoticeSetting, std::nullopt);
    co_await std::move(deleting);
    alive(state).notifyListeners();
}

} // namespace velkani
