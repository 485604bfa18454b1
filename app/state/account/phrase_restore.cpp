/*
 * Brings an identity back from its 12 words and signs it in at the relay. The identity is adopted
 * and saved first, then the previous account's data is cleared and the store opened; with a
 * connection set up, the sign-in follows and its credentials are stored before the channel
 * connects. A refusal comes back as a sentence to show, while none means the restore went through.
 * The steps share the onboarding state, which can change during a wait, so life.check() stands
 * between most waits and the next use of members.
 */
#include "app/state/account/phrase_restore.h"

#include "app/crypto/identity/velkani_identity.h"
#include "app/data/secure_store.h"
#include "app/diag/event_log.h"
#include "app/net/relay/relay_exception.h"
#include "app/state/account/relay_registration.h"
#include "app/state/account/security_texts.h"
#include "app/state/common/life_token.h"

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

const QString kPinClosed = u"Your 12 words are right. This account also has a Velkani PIN: restore again and enter "
                           u"it, or tap \"Forgot PIN\" to start a reset."_s;
const QString kEarlyIdentity = u"This relay knows this identity, but it was created by an early Velkani that cannot "
                               u"sign in from another device. Your words are right; keep using it on the device that "
                               u"already has it."_s;

// A relay failure has its own message text; other exceptions give what().
QString failureText(const std::exception& error)
{
    if (const auto* relay = dynamic_cast<const RelayException*>(&error))
        return relay->message();
    return QString::fromUtf8(error.what());
}

} // namespace

PhraseRestore::PhraseRestore(std::shared_ptr<SecureStore> store, OnboardingHooks onboarding, RestoreHooks hooks,
    PinSignIn& signIn, AccountControl& control)
    : m_store(std::move(store)), m_onboarding(std::move(onboarding)), m_hooks(std::move(hooks)), m_signIn(signIn),
      m_control(control)
{
}

// Lower case with single spaces and none at the ends, so "  Apple\n BANANA " becomes "apple
// banana". The word count in restoreFromPhrase() depends on this form, and it is also the form
// that gets saved.
QString PhraseRestore::normalized(const QString& phrase)
{
    return phrase.toLower().simplified();
}

// From the adoption onwards nothing is rolled back: if the relay refuses, the identity stays on
// the device and just the account is missing. A phrase that fails the first check changes nothing.
QCoro::Task<std::optional<QString>> PhraseRestore::restoreFromPhrase(QString phrase, bool allowNewIdentity)
{
    const LifeToken::Watch life = m_life.watch();
    const QString words = normalized(phrase);
    // Twelve words in normalized form have 11 spaces. A phrase of 24 words has 23 and is turned
    // away here even if its checksum is right.
    if (!VelkaniIdentity::isValidMnemonic(words) || words.count(u' ') != 11)
        co_return kNotAPhrase.toString();
    // A local copy, so the store stays alive through the waits whatever happens to this object.
    const auto store = m_store;
    VelkaniIdentity identity = VelkaniIdentity::fromMnemonic(words);
    m_onboarding.adoptIdentity(std::move(identity));
    auto saving = store->saveIdentity(words);
    co_await std::move(saving);
    life.check();
    // Runs before the store is opened and before the sign-in, so the restored identity does not
    // start out with the earlier account's id, token or PIN state.
    auto forgetting = forgetAccount();
    co_await std::move(forgetting);
    life.check();
    auto opening = m_onboarding.initStore();
    co_await std::move(opening);
    life.check();
    m_onboarding.log(u"lifecycle"_s, u"restore_identity"_s, Json { { "new_allowed", allowNewIdentity } });
    m_onboarding.notify();
    // With no connection set up there is no relay to ask, and the restore on the device alone
    // counts as success.
    if (!m_onboarding.stored().connected)
        co_return std::nullopt;

    m_onboarding.setRelayStatus(RelayStatus::registering);
    m_onboarding.setRelayError(std::nullopt);
    m_onboarding.notify();
    // The identity may change while the relay answers; the copy may not.
    const auto restored = std::make_shared<const VelkaniIdentity>(VelkaniIdentity::fromMnemonic(words));
    auto signingIn = signIn(restored, allowNewIdentity);
    const SignIn answer = co_await std::move(signingIn);
    life.check();
    // signIn() fills either the refusal or the credentials, which is why the credentials can be
    // read below without a check once this branch is passed.
    if (answer.refusal) {
        m_onboarding.setRelayStatus(answer.status);
        m_onboarding.notify();
        co_return answer.refusal;
    }
    auto adopting = adopt(*answer.credentials);
    co_await std::move(adopting);
    life.check();
    const std::optional<QString>& handle = m_onboarding.account().handle;
    // The profile lookup is started when the account has no handle yet, or an empty one.
    if (!handle || handle->isEmpty())
        m_hooks.lookUpProfileSnapshot();
    const bool linked = co_await store->readLinkedDevice();
    life.check();
    // A linked device gets no restore offer.
    if (!linked) {
        auto offering = setRestoreOfferDue(true);
        co_await std::move(offering);
    }
    co_return std::nullopt;
}

// Clears the stored data first and the state in memory after it.
QCoro::Task<> PhraseRestore::forgetAccount()
{
    const LifeToken::Watch life = m_life.watch();
    const auto store = m_store;
    auto clearing = store->clearAccount();
    co_await std::move(clearing);
    // No life.check() between the two clears: both work on the local store pointer, so the second
    // still runs if the state ended during the first, and the stored account is not left half
    // cleared.
    auto clearingControl = store->clearAccountControl();
    co_await std::move(clearingControl);
    life.check();
    m_onboarding.setAccountId(std::nullopt);
    m_onboarding.account().token.reset();
    m_onboarding.account().pinResetDueAt.reset();
    m_control.setAccountPinSet(false);
    m_hooks.forgetAccountDevices();
    m_onboarding.setRelayStatus(RelayStatus::offline);
    m_onboarding.setRelayError(std::nullopt);
}

// Records the bare text as the relay error, and returns the same text behind a sentence saying the
// identity is restored on the device. The status is returned, not set; restoreFromPhrase() sets it
// along with the refusal.
PhraseRestore::SignIn PhraseRestore::failed(const std::exception& error)
{
    // A relay's text may carry an address with its token; the user sees it.
    const QString text = EventLog::scrub(failureText(error));
    m_onboarding.setRelayError(text);
    return SignIn { std::nullopt, u"Restored on-device, but relay login failed: "_s + text, RelayStatus::error };
}

// Tries a login first and registers a new account only if the relay does not know the identity and
// the caller allows it. The shared pointer keeps the identity alive for as long as this coroutine
// waits.
QCoro::Task<PhraseRestore::SignIn> PhraseRestore::signIn(
    std::shared_ptr<const VelkaniIdentity> identity, bool allowNewIdentity)
{
    const RelayApi api(m_onboarding.relayBaseUrl());
    try {
        auto login = m_signIn.loginWithPin(api, *identity, PinAskKind::restore);
        std::optional<Credentials> credentials = co_await std::move(login);
        // No credentials and no exception means the PIN step ended without a sign-in; that is a
        // refusal with its own sentence, not an error.
        if (!credentials) {
            m_onboarding.log(u"security"_s, u"restore_pin_closed"_s, nullptr);
            co_return SignIn { std::nullopt, kPinClosed };
        }
        co_return SignIn { credentials, std::nullopt };
    } catch (const StateGone&) {
        throw;
    } catch (const PinResetPending&) {
        m_onboarding.log(u"security"_s, u"restore_reset_waiting"_s, nullptr);
        co_return SignIn { std::nullopt, kPinResetPending.toString() };
    } catch (const RelayPinLocked& locked) {
        co_return SignIn { std::nullopt, accountControlSentence(locked).value_or(locked.message()) };
    } catch (const RelayNoSigningKey&) {
        m_onboarding.log(u"security"_s, u"restore_no_signing_key"_s, nullptr);
        co_return SignIn { std::nullopt, kEarlyIdentity };
    } catch (const RelayNotRegistered&) {
        // Answered below: a handler cannot wait.
    } catch (const std::exception& error) {
        EventLog::instance().logError(u"restore_login_fail", error);
        co_return failed(error);
    }
    // Valid words the relay has not seen would otherwise quietly open a new, empty account in
    // place of the one the user expects.
    if (!allowNewIdentity) {
        m_onboarding.log(u"security"_s, u"restore_unknown_identity"_s, nullptr);
        co_return SignIn { std::nullopt, kUnknownIdentity.toString() };
    }
    try {
        m_onboarding.log(u"relay"_s, u"restore_register_new"_s, nullptr);
        auto registering = registerIdentity(api, identity);
        Credentials credentials = co_await std::move(registering);
        co_return SignIn { credentials, std::nullopt };
    } catch (const StateGone&) {
        throw;
    } catch (const std::exception& error) {
        EventLog::instance().logError(u"restore_register_fail", error);
        co_return failed(error);
    }
}

// Saves before touching memory, so an id and token that could not be stored do not show up as a
// registered account. Both must be in place before connectChannel() runs.
QCoro::Task<> PhraseRestore::adopt(Credentials credentials)
{
    const LifeToken::Watch life = m_life.watch();
    const auto store = m_store;
    auto saving = store->saveAccount(credentials.accountId, credentials.token);
    co_await std::move(saving);
    life.check();
    m_onboarding.setAccountId(credentials.accountId);
    m_onboarding.account().token = credentials.token;
    m_onboarding.setRelayStatus(RelayStatus::registered);
    m_onboarding.log(u"relay"_s, u"restored"_s, Json { { "acct", credentials.accountId } });
    m_onboarding.notify();
    auto connecting = m_onboarding.connectChannel();
    co_await std::move(connecting);
}

// The flag in memory changes at once, before the first wait, while listeners are told after it has
// been saved. If the save throws, memory holds the new value and no notification goes out.
QCoro::Task<> PhraseRestore::setRestoreOfferDue(bool due)
{
    const LifeToken::Watch life = m_life.watch();
    m_hooks.restoreOfferDue() = due;
    const auto store = m_store;
    auto saving = store->saveRestoreOfferDue(due);
    co_await std::move(saving);
    life.check();
    m_onboarding.notify();
}

// Works in the same order as setRestoreOfferDue(): memory, store, then the log entry and the
// notification.
QCoro::Task<> PhraseRestore::markPostRestoreNotice()
{
    const LifeToken::Watch life = m_life.watch();
    m_onboarding.ui().postRestoreNotice = true;
    const auto store = m_store;
    auto saving = store->savePostRestoreNotice(true);
    co_await std::move(saving);
    life.check();
    m_onboarding.log(u"ui"_s, u"restore_notice_shown"_s, nullptr);
    m_onboarding.notify();
}

} // namespace velkani
