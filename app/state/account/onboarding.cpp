/*
 * Takes a new installation from no account to an onboarded one. Quick start runs as a shared
 * record that later callers join; its steps accept the terms, create or reload the identity,
 * register it, pick a handle and finish the flags. Persistent values go through the secure store,
 * live ones through the hooks, so an interrupted start can pick up what was already saved. The
 * steps take a life watch before suspending, keep their own store pointer and check the watch
 * before touching the hooks again.
 */
#include "app/state/account/onboarding.h"

#include "app/data/secure_store.h"
#include "app/diag/event_log.h"
#include "app/net/relay/relay_exception.h"
#include "app/net/transport/deployment.h"
#include "app/state/account/relay_registration.h"
#include "app/state/common/handle_rules.h"
#include "app/util/clock.h"

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

// An empty string counts as missing, so a token stored as "" leads to a new registration just like
// no token.
bool filled(const std::optional<QString>& text)
{
    return text && !text->isEmpty();
}

QString registrationErrorText(const std::exception& error)
{
    if (const auto* relay = dynamic_cast<const RelayException*>(&error))
        return relay->message();
    return QString::fromUtf8(error.what());
}

} // namespace

QCoro::Task<Credentials> Onboarding::signUp(RelayApi api, std::shared_ptr<const VelkaniIdentity> identity)
{
    // The watch lives in the coroutine's own frame, so it can still be asked after a suspension
    // during which the object may have gone.
    const LifeToken::Watch life = m_life.watch();
    try {
        auto registering = registerIdentity(api, identity);
        Credentials credentials = co_await std::move(registering);
        co_return credentials;
    } catch (const RelayAlreadyRegistered&) {
        // Signed in below: a handler cannot wait.
    }
    life.check();
    m_hooks.log(u"relay"_s, u"register_recover_login"_s, nullptr);
    // The login takes the identity by reference; the shared pointer held by this coroutine keeps
    // it alive until the answer comes.
    auto signingIn = m_hooks.loginExisting(api, *identity);
    Credentials credentials = co_await std::move(signingIn);
    co_return credentials;
}

QString Onboarding::memoryOnlySentence()
{
    return u"Velkani cannot reach this computer's keyring right now, so your recovery phrase could not be kept. "
           u"No account was created: unlock the keyring, then try again."_s;
}

QCoro::Task<std::optional<QString>> Onboarding::quickStart()
{
    // A finished run, failed or not, is replaced by a new one, while an unfinished run is joined.
    // The task starts at once without being awaited here, so a caller that gives up does not end
    // it.
    if (!m_quickStart || m_quickStart->done.finished()) {
        m_quickStart = std::make_shared<QuickStartRun>();
        runQuickStart(m_quickStart);
    }
    // The run outlives this family only as far as its own steps allow.
    const std::shared_ptr<QuickStartRun> run = m_quickStart;
    // Waits on the local pointer, since another call may replace the member once this run has
    // finished. After the wait only the record is read, not the object.
    auto waiting = run->done.wait();
    co_await std::move(waiting);
    std::optional<QString> failure = run->failure;
    co_return failure;
}

// Turns an exception into the failure text, so that the record is still marked finished and its
// waiters resume. The outcome must be written before finish(), because they read it as soon as
// they wake.
QCoro::Task<> Onboarding::runQuickStart(std::shared_ptr<QuickStartRun> run)
{
    try {
        auto steps = quickStartSteps();
        run->failure = co_await std::move(steps);
    } catch (const std::exception& error) {
        EventLog::instance().logError(u"quick_start_fail", error);
        run->failure = QString::fromUtf8(error.what());
    }
    run->done.finish();
}

QCoro::Task<std::optional<QString>> Onboarding::quickStartSteps()
{
    const LifeToken::Watch life = m_life.watch();
    // Refuses before anything is written: no terms flag, no identity and no relay request.
    if (m_store->memoryOnly()) {
        m_hooks.log(u"lifecycle"_s, u"quick_start_refused"_s, Json { { "why", "memory_only" } });
        co_return memoryOnlySentence();
    }
    if (!m_hooks.stored().eulaAccepted) {
        auto accepting = acceptEula();
        co_await std::move(accepting);
    }
    life.check();
    auto creating = generateIdentity();
    co_await std::move(creating);
    life.check();
    // The refusal text of setHandle is ignored; the loop looks at the handle itself. If the first
    // proposal is refused and the second accepted, it ends after two tries; a handle already
    // present means none, and four refusals leave the account without one.
    for (int attempt = 0; attempt < kAutoHandleTries && !filled(m_hooks.account().handle); ++attempt) {
        auto setting = setHandle(HandleRules::autoHandle());
        co_await std::move(setting);
        life.check();
    }
    const auto store = m_store;
    // This reference is used only before the first suspension below, as the watch is not checked
    // again until both saves are done.
    InterfaceSettings& ui = m_hooks.ui();
    ui.phrasePendingSince = Clock::instance().nowMs();
    ui.phraseNudgeOff = false;
    auto marking = store->savePhrasePending(ui.phrasePendingSince);
    co_await std::move(marking);
    auto unmuting = store->savePhraseNudgeOff(false);
    co_await std::move(unmuting);
    life.check();
    m_hooks.log(u"lifecycle"_s, u"quick_start"_s, Json { { "handle", filled(m_hooks.account().handle) } });
    auto completing = completeOnboarding();
    co_await std::move(completing);
    co_return std::nullopt;
}

QCoro::Task<> Onboarding::generateIdentity()
{
    const LifeToken::Watch life = m_life.watch();
    const auto store = m_store;
    const std::optional<QString> stored = co_await store->readMnemonic();
    // A phrase left by an interrupted start is kept: it may already be written down.
    const bool existing = stored && !stored->trimmed().isEmpty();
    VelkaniIdentity identity = existing ? VelkaniIdentity::fromMnemonic(*stored) : VelkaniIdentity::generate();
    // Copied out before the identity is moved into the state, because the save below still needs
    // it.
    const QString phrase = identity.mnemonic();
    life.check();
    m_hooks.adoptIdentity(std::move(identity));
    // The phrase must be stored before initStore, which opens the database with its key, and
    // before the relay hears of the identity. A start cut off after registering then reloads the
    // same phrase, is told it is already registered, and signs in instead of making a second
    // account.
    auto saving = store->saveIdentity(phrase);
    co_await std::move(saving);
    life.check();
    auto opening = m_hooks.initStore();
    co_await std::move(opening);
    life.check();
    m_hooks.notify();
    if (!m_hooks.stored().connected) {
        m_hooks.stored().connected = true;
        auto switching = store->saveConnected();
        co_await std::move(switching);
        life.check();
        m_hooks.log(u"relay"_s, u"connect_on"_s, Json { { "why", "identity_created" } });
    }
    auto registering = registerWithRelay();
    co_await std::move(registering);
}

// A failed registration ends as relay status and error text, not as an exception, so quick start
// still completes when the relay cannot be reached.
QCoro::Task<> Onboarding::registerWithRelay()
{
    const LifeToken::Watch life = m_life.watch();
    if (!m_hooks.identity())
        co_return;
    const auto store = m_store;
    const std::optional<QString> token = co_await store->readToken();
    const std::optional<QString> accountId = co_await store->readAccountId();
    life.check();
    // Both values are needed to skip the relay; with only one of them the registration runs again.
    if (filled(token) && filled(accountId)) {
        m_hooks.setAccountId(accountId);
        m_hooks.setRelayStatus(RelayStatus::registered);
        m_hooks.notify();
        co_return;
    }
    m_hooks.setRelayStatus(RelayStatus::registering);
    m_hooks.setRelayError(std::nullopt);
    m_hooks.notify();
    // The identity may change while the relay answers; the copy may not.
    const auto identity
        = std::make_shared<const VelkaniIdentity>(VelkaniIdentity::fromMnemonic(m_hooks.identity()->mnemonic()));
    try {
        // Placement comes first because it may change the base URL read for the sign-up just
        // below; in the other order the account would be created at the default relay.
        auto placing = acdPlace();
        co_await std::move(placing);
        life.check();
        auto signingUp = signUp(RelayApi(m_hooks.relayBaseUrl()), identity);
        const Credentials credentials = co_await std::move(signingUp);
        // Saved before the life check, so credentials the relay has already granted are kept even
        // if the state went away meanwhile.
        auto saving = store->saveAccount(credentials.accountId, credentials.token);
        co_await std::move(saving);
        life.check();
        m_hooks.setAccountId(credentials.accountId);
        m_hooks.account().token = credentials.token;
        m_hooks.setRelayStatus(RelayStatus::registered);
        m_hooks.log(u"relay"_s, u"registered"_s, Json { { "acct", credentials.accountId } });
    } catch (const StateGone&) {
        // Passed on untouched, since the general handler below writes to the state through the
        // hooks.
        throw;
    } catch (const std::exception& error) {
        life.check();
        m_hooks.setRelayStatus(RelayStatus::error);
        m_hooks.setRelayError(registrationErrorText(error));
        EventLog::instance().logError(u"register_fail", error);
    }
    life.check();
    m_hooks.notify();
    auto connecting = m_hooks.connectChannel();
    co_await std::move(connecting);
}

QCoro::Task<> Onboarding::acdPlace()
{
    const LifeToken::Watch life = m_life.watch();
    // Only the deployment's default address is open to placement. Once a different one has been
    // set, a retry keeps it and does not ask the directory.
    if (m_hooks.relayBaseUrl() != Deployment::current().relayBaseUrl) {
        m_hooks.log(u"acd"_s, u"skip"_s, Json { { "why", "relay_already_set" } });
        co_return;
    }
    const auto store = m_store;
    auto asking = RelayApi::acdBootstrap();
    const AcdPlacement placed = co_await std::move(asking);
    if (!placed.endpoint) {
        life.check();
        m_hooks.log(u"acd"_s, u"fallback"_s, Json { { "why", placed.why } });
        co_return;
    }
    const QString url = u"https://"_s + *placed.endpoint;
    // Stored before it is used in memory, so a save that throws leaves the current relay address
    // in force.
    auto saving = store->saveRelayUrl(url);
    co_await std::move(saving);
    life.check();
    m_hooks.setRelayBaseUrl(url);
    m_hooks.log(
        u"acd"_s, u"placed"_s, Json { { "cell", placed.cellId.value_or(QString()) }, { "host", *placed.endpoint } });
}

QCoro::Task<std::optional<QString>> Onboarding::setHandle(QString text)
{
    const LifeToken::Watch life = m_life.watch();
    const QString handle = HandleRules::normalized(text);
    // Judges the normalized form, the same one that is saved; a refusal returns its text with
    // nothing changed.
    if (std::optional<QString> refusal = HandleRules::validate(handle))
        co_return refusal;
    const auto store = m_store;
    auto saving = store->saveHandle(handle);
    co_await std::move(saving);
    life.check();
    m_hooks.account().handle = handle;
    m_hooks.notify();
    m_hooks.profileChanged();
    co_return std::nullopt;
}

QCoro::Task<> Onboarding::acceptEula()
{
    const LifeToken::Watch life = m_life.watch();
    // Set before the save suspends, so code running meanwhile already sees the terms as accepted.
    m_hooks.stored().eulaAccepted = true;
    const auto store = m_store;
    auto saving = store->saveEulaAccepted();
    co_await std::move(saving);
    life.check();
    m_hooks.log(u"lifecycle"_s, u"eula_accepted"_s, nullptr);
    m_hooks.notify();
}

QCoro::Task<> Onboarding::completeOnboarding()
{
    const LifeToken::Watch life = m_life.watch();
    const auto store = m_store;
    m_hooks.stored().onboarded = true;
    // Started but not awaited: it runs on by itself, and neither its delay nor its failure holds
    // up onboarding.
    auto dismissing = dismissFreshStartNotice();
    Q_UNUSED(dismissing);
    auto saving = store->saveOnboarded();
    co_await std::move(saving);
    life.check();
    auto remembering = m_hooks.rememberAccount();
    co_await std::move(remembering);
    life.check();
    m_hooks.stored().tourSeen = false;
    auto touring = store->saveTourSeen(false);
    co_await std::move(touring);
    life.check();
    // The invite is taken out before it is used, so it is not tried twice. The text returned by
    // adding the contact is dropped, and a refused invite does not stop completion.
    if (std::optional<VelkaniInvite> invite = m_hooks.takePendingInvite()) {
        auto adding = m_hooks.addContactFromInvite(std::move(*invite));
        co_await std::move(adding);
        life.check();
    }
    // The shell is told only now, after the flags and the account list are saved and the invite is
    // handled.
    m_hooks.bootFactsChanged();
    m_hooks.notify();
}

QCoro::Task<> Onboarding::dismissFreshStartNotice()
{
    const LifeToken::Watch life = m_life.watch();
    if (!m_hooks.account().freshStartNotice)
        co_return;
    // Cleared before the write suspends, so a second call during it returns at once.
    m_hooks.account().freshStartNotice = false;
    auto deleting = SecureStore::writeGlobal(kFreshStartNoticeSetting, std::nullopt);
    co_await std::move(deleting);
    life.check();
    m_hooks.notify();
}

} // namespace velkani
