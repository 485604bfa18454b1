/*
 * Brings up the live relay channel and keeps its credentials usable. connectChannel admits one
 * attempt at a time, connectInner checks the stored credentials or signs in, and openChannel
 * builds and connects the channel. A failed request is sorted into a StepFailure, whose kind
 * decides between following the account to another host, reporting it gone, signing in again or
 * stopping with a sentence. The object can be destroyed while a coroutine waits, so each one holds
 * a watch on m_life and asks it after a wait before touching members; StateGone passes up
 * untouched and connectChannel ends quietly on it.
 */
#include "app/state/relay/relay_connection.h"

#include "app/crypto/identity/velkani_identity.h"
#include "app/data/secure_store.h"
#include "app/diag/event_log.h"
#include "app/net/relay/relay_exception.h"
#include "app/net/relay/sealed_lane.h"
#include "app/net/transport/deployment.h"
#include "app/net/transport/net_error.h"
#include "app/state/common/relay_url.h"
#include "app/state/common/state_log.h"
#include "app/state/relay/relay_family.h"
#include "app/state/sessions/session_layer.h"
#include "app/util/clock.h"

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

// A failed sign-in step, taken out of its catch block so the road can wait
// on what follows (a coroutine cannot wait inside a handler).
struct StepFailure {
    // A refusal or a pending PIN reset counts as relay; any standard exception without a case of
    // its own stays other, which ensureValidToken treats as being offline.
    enum class Kind { moved, gone, relay, other };
    Kind kind = Kind::other;
    QString endpoint; // of a move
    QString text; // the error's own text
    QString typeName;
    std::optional<QString> sentence; // the account-control sentence, if any
    bool pinRequired = false;
    bool pinResetPending = false;
};

// A cast to a base class also succeeds for its derived types, so the narrower types are tried
// before RelayException. A new subclass must be added above its base or it is logged under the
// base's name.
QString typeNameOf(const std::exception& error)
{
    if (dynamic_cast<const RelayAccountMoved*>(&error))
        return u"RelayAccountMoved"_s;
    if (dynamic_cast<const RelayAccountGone*>(&error))
        return u"RelayAccountGone"_s;
    if (dynamic_cast<const RelayNotRegistered*>(&error))
        return u"RelayNotRegistered"_s;
    if (dynamic_cast<const RelayPinRequired*>(&error))
        return u"RelayPinRequired"_s;
    if (dynamic_cast<const RelayException*>(&error))
        return u"RelayException"_s;
    if (dynamic_cast<const NetError*>(&error))
        return u"NetError"_s;
    if (dynamic_cast<const RelayTypeError*>(&error))
        return u"RelayTypeError"_s;
    if (dynamic_cast<const RelayPlainError*>(&error))
        return u"RelayPlainError"_s;
    return u"Exception"_s;
}

// Rethrows the stored exception to sort it by type. StateGone, and anything not derived from
// std::exception, leaves this function as an exception instead of a result.
StepFailure classify(const std::exception_ptr& failure, const RelayAccountSources& account)
{
    StepFailure out;
    try {
        std::rethrow_exception(failure);
    } catch (const StateGone&) {
        // A vanished state is no sign-in failure: the caller must stop without touching its
        // members.
        throw;
    } catch (const RelayAccountMoved& moved) {
        out.kind = StepFailure::Kind::moved;
        out.endpoint = moved.endpoint;
        out.text = moved.message();
        out.typeName = typeNameOf(moved);
    } catch (const RelayException& error) {
        out.kind = dynamic_cast<const RelayAccountGone*>(&error) ? StepFailure::Kind::gone : StepFailure::Kind::relay;
        out.text = error.message();
        out.typeName = typeNameOf(error);
        out.sentence = account.refusalSentence(error);
        out.pinRequired = dynamic_cast<const RelayPinRequired*>(&error) != nullptr;
    } catch (const PinResetPending& error) {
        // The flag matters more than the kind here: ensureValidToken shows no error sentence while
        // a reset is pending.
        out.kind = StepFailure::Kind::relay;
        out.text = QString::fromUtf8(error.what());
        out.typeName = u"PinResetPending"_s;
        out.pinResetPending = true;
    } catch (const std::exception& error) {
        out.text = QString::fromUtf8(error.what());
        out.typeName = typeNameOf(error);
    }
    return out;
}

QString shortId(const QString& id)
{
    return EventLog::shortId(id);
}

QByteArray keyBytes(const PublicKey32& key)
{
    // This constructor copies the bytes, so the result does not depend on the key's lifetime.
    return QByteArray(reinterpret_cast<const char*>(key.data()), qsizetype(key.size()));
}

} // namespace

RelayConnection::RelayConnection(const RelayHooks& hooks, RelayFamily& family)
    : m_hooks(hooks), m_account(hooks.account), m_family(family)
{
}

RelayConnection::~RelayConnection()
{
    dispose();
}

// Can be called repeatedly: without a channel only the subscriptions are cleared. They go first,
// so stopping the channel reports nothing back to the family.
void RelayConnection::dispose()
{
    m_events.reset();
    m_laneEvents.reset();
    if (!m_channel)
        return;
    m_channel->dispose();
    // A held event disposes the channel from inside its own event delivery:
    // it is deleted once that delivery has returned.
    m_channel.release()->deleteLater();
}

void RelayConnection::reset()
{
    dispose();
    m_relayIdentity.reset();
    m_relayError.reset();
    m_relayPinNeeded = false;
    m_account.setAccountPinSet(false);
    // With zero here, the gap test in checkAccountAfterRefusal passes for any clock reading of
    // 60,000 ms or more.
    m_lastAccountCheckMs = 0;
}

// Sets status and sentence only; the caller logs and then notifies.
void RelayConnection::fail(QString sentence)
{
    m_account.setRelayStatus(RelayStatus::error);
    m_relayError = std::move(sentence);
}

QCoro::Task<> RelayConnection::connectChannel()
{
    if (m_account.duressActive() || m_account.accountGone())
        co_return;
    if (!m_account.bootReady() || m_account.locked()) {
        logState(u"relay", u"connect_skip", Json { { "why", m_account.locked() ? "locked" : "not_booted" } });
        co_return;
    }
    // m_channel stays null through the sign-in waits, so m_connecting is what stops a second call
    // in that time from starting another attempt.
    if (m_channel || m_connecting)
        co_return;
    m_connecting = true;
    const LifeToken::Watch life = m_life.watch();
    try {
        auto connecting = connectInner();
        co_await std::move(connecting);
    } catch (const StateGone&) {
        // Returns without clearing m_connecting, because the member may no longer exist.
        co_return;
    } catch (...) {
        // Clearing the flag lets a later call try again after this failure, which still reaches
        // the caller.
        if (!life.gone())
            m_connecting = false;
        throw;
    }
    if (!life.gone())
        m_connecting = false;
}

// Every early return here leaves m_channel empty, so a later connectChannel starts again from the
// stored values.
QCoro::Task<> RelayConnection::connectInner()
{
    const LifeToken::Watch life = m_life.watch();
    if (m_channel)
        co_return;
    // With the store handle copied, the three reads need no member between their waits; one life
    // check then covers them before m_account is used.
    const auto store = m_hooks.store;
    const std::optional<QString> accountId = co_await store->readAccountId();
    const std::optional<QString> token = co_await store->readToken();
    const std::optional<QString> phrase = co_await store->readMnemonic();
    life.check();
    // A phrase of nothing but spaces counts as no identity.
    if (!phrase || phrase->trimmed().isEmpty()) {
        logState(u"relay", u"connect_skip", Json { { "why", "no_identity" } });
        co_return;
    }
    if (m_account.resetWaiting()) {
        logState(u"relay", u"connect_skip", Json { { "why", "pin_reset_wait" } });
        co_return;
    }
    // Shared ownership lets a running sign-in keep the identity even if reset() drops this pointer
    // meanwhile.
    m_relayIdentity = std::make_shared<const VelkaniIdentity>(VelkaniIdentity::fromMnemonic(*phrase));
    auto deviceIdTask = m_account.ensureDeviceId();
    const std::optional<QString> deviceId = co_await std::move(deviceIdTask);
    life.check();
    const QString relayUrl = m_account.relayBaseUrl();
    const RelayApi api(relayUrl);

    std::optional<Credentials> credentials;
    // Both values are needed. An id without a token logs "no_token" and signs in afresh; with
    // neither stored the reason is "no_account".
    if (!accountId || accountId->isEmpty() || !token || token->isEmpty()) {
        const bool noAccount = !accountId || accountId->isEmpty();
        logState(u"relay", u"bootstrap_credentials", Json { { "why", noAccount ? "no_account" : "no_token" } });
        std::exception_ptr failure;
        try {
            auto signingIn = loginOrRegister(api, m_relayIdentity);
            credentials = co_await std::move(signingIn);
        } catch (const StateGone&) {
            throw;
        } catch (...) {
            failure = std::current_exception();
        }
        life.check();
        if (!failure) {
            m_account.setRelayStatus(RelayStatus::registered);
            m_hooks.notify();
            logState(u"relay", u"bootstrap_ok", Json { { "acct", shortId(credentials->accountId) } });
        } else if (const StepFailure why = classify(failure, m_account); why.kind == StepFailure::Kind::moved) {
            auto following = followMove(why.endpoint, u"bootstrap"_s);
            credentials = co_await std::move(following);
            if (!credentials)
                co_return;
        } else {
            fail(u"Could not register with the relay: "_s + why.text);
            EventLog::instance().logError(u"bootstrap_fail", why.text);
            m_hooks.notify();
            co_return;
        }
    } else {
        // An empty result means that no channel may be opened now.
        auto checking = ensureValidToken(api, *accountId, *token);
        credentials = co_await std::move(checking);
        if (!credentials)
            co_return;
    }
    life.check();
    auto opening = openChannel(*credentials, deviceId);
    co_await std::move(opening);
}

QCoro::Task<> RelayConnection::openChannel(Credentials credentials, std::optional<QString> deviceId)
{
    const LifeToken::Watch life = m_life.watch();
    // The base URL is read again here because followMove may have switched it since connectInner
    // built its api.
    const QUrl base(m_account.relayBaseUrl());
    auto channel = std::make_unique<RelayChannel>(base, credentials.accountId, credentials.token);
    channel->deviceId = deviceId;
    channel->setPresPrivate(m_account.presPrivate());
    channel->setLane(std::make_unique<SealedLane>(base));
    m_account.sessionLayer().fanout.installOn(*channel);
    channel->setOfficialId(Deployment::current().officialAccountId);
    channel->setOnSealedOnlyDrop([](int n) {
        EventLog::instance().log(u"crypto", u"sealed_only_held", Json { { "n", n } });
    });
    m_laneEvents = channel->lane()->events().listen([](const QString& word) {
        // Other lane words are not logged: "send_error:x" and "error:join:x" pass, "error:x" does
        // not.
        if (word == u"joined" || word == u"pow" || word.startsWith(u"send_error") || word.startsWith(u"error:join"))
            EventLog::instance().log(u"relay", u"sealed_lane", Json { { "e", word } });
    });
    // The listener captures a watch and the family's address instead of this, and asks the watch
    // before it uses the address.
    m_events = channel->events().listen([life, family = &m_family](const RelayEvent& event) {
        if (life.gone())
            return;
        // Started here; whatever the handler takes over (an acknowledgement
        // it defers) it does before its first wait.
        auto handling = family->_onRelayEvent(event);
        // Dropping a QCoro task does not cancel it; the handler runs on by itself.
        Q_UNUSED(handling);
    });
    // Listeners and settings are in place before connecting, so early events are not missed.
    // Storing the channel before the first wait also lets dispose() stop it during the handshake.
    m_channel = std::move(channel);
    m_account.flushRingDone();
    auto lane = m_channel->lane()->connect();
    // The lane connects on its own, so a slow or failed lane does not hold up the main channel.
    Q_UNUSED(lane);
    RelayChannel* live = m_channel.get();
    auto connecting = live->connect();
    co_await std::move(connecting);
    // Push registration has no side on this desktop host.
    life.check();
    auto record = m_account.ensureDeviceRecord();
    // Not awaited: the connection attempt ends without waiting for the device record.
    Q_UNUSED(record);
    m_account.ensureAbuseKey();
}

// Asks the relay who the token belongs to and returns credentials to connect with, or nothing when
// the caller must stop. Only an answer from the relay can discard the stored token.
QCoro::Task<std::optional<Credentials>> RelayConnection::ensureValidToken(
    RelayApi api, QString accountId, QString token)
{
    const LifeToken::Watch life = m_life.watch();
    std::exception_ptr failure;
    QString confirmedId;
    try {
        auto checking = api.me(token);
        confirmedId = co_await std::move(checking);
    } catch (...) {
        // A StateGone caught here still gets out, through the life check or through classify.
        failure = std::current_exception();
    }
    life.check();
    if (!failure) {
        if (m_account.relayStatus() != RelayStatus::registered) {
            m_account.setRelayStatus(RelayStatus::registered);
            m_hooks.notify();
        }
        // The id is the one the relay answered with, not the stored copy.
        co_return Credentials { confirmedId, token };
    }
    const StepFailure why = classify(failure, m_account);
    switch (why.kind) {
    case StepFailure::Kind::gone: {
        auto gone = m_account.onAccountGone(u"me"_s);
        Q_UNUSED(gone);
        co_return std::nullopt;
    }
    case StepFailure::Kind::moved: {
        auto following = followMove(why.endpoint, u"me"_s);
        std::optional<Credentials> moved = co_await std::move(following);
        co_return moved;
    }
    // Failing to ask says nothing about the token, so the stored pair is used as it is and the
    // status stays unchanged.
    case StepFailure::Kind::other:
        logState(u"relay", u"token_check_skipped_offline");
        co_return Credentials { accountId, token };
    // Any remaining refusal leads to a new sign-in below.
    case StepFailure::Kind::relay:
        break;
    }
    // reset() may have dropped the identity during the wait, and without it nothing can be signed.
    if (!m_relayIdentity)
        co_return std::nullopt;
    std::exception_ptr loginFailure;
    std::optional<Credentials> fresh;
    try {
        auto signingIn = loginOrRegister(api, m_relayIdentity);
        fresh = co_await std::move(signingIn);
    } catch (const StateGone&) {
        throw;
    } catch (...) {
        loginFailure = std::current_exception();
    }
    life.check();
    if (!loginFailure) {
        logState(u"relay", u"reauth_ok", Json { { "acct", shortId(fresh->accountId) } });
        m_account.setRelayStatus(RelayStatus::registered);
        m_hooks.notify();
        co_return fresh;
    }
    // The second failure is sorted on its own: the token check may have been a plain refusal while
    // the sign-in reports a move.
    const StepFailure loginWhy = classify(loginFailure, m_account);
    if (loginWhy.kind == StepFailure::Kind::moved) {
        auto following = followMove(loginWhy.endpoint, u"reauth"_s);
        std::optional<Credentials> moved = co_await std::move(following);
        co_return moved;
    }
    m_account.setRelayStatus(RelayStatus::error);
    if (loginWhy.pinResetPending) {
        m_relayError.reset();
    } else if (loginWhy.pinRequired) {
        m_relayError = u"This device was signed out of your account. Enter your Velkani PIN to reconnect."_s;
        // Stays set until clearRelayPinNeeded() or reset().
        m_relayPinNeeded = true;
    } else {
        // The account-control sentence is preferred; the raw error text is only the fallback.
        m_relayError = loginWhy.sentence.value_or(u"Relay re-auth failed: "_s + loginWhy.text);
    }
    EventLog::instance().logError(u"reauth_fail", loginWhy.text);
    m_hooks.notify();
    co_return std::nullopt;
}

// Tries to sign in and registers only when the relay does not know the identity. Every other
// failure goes to the caller, so a wrong PIN or a lost network cannot lead to a registration.
QCoro::Task<Credentials> RelayConnection::loginOrRegister(RelayApi api, std::shared_ptr<const VelkaniIdentity> identity)
{
    const LifeToken::Watch life = m_life.watch();
    std::optional<Credentials> credentials;
    bool notRegistered = false;
    try {
        life.check();
        auto signingIn = m_account.loginWithPin(api, *identity);
        credentials = co_await std::move(signingIn);
        // No result without an exception is turned into the PIN failure, so callers find it
        // through classify like any other.
        if (!credentials)
            throw RelayPinRequired();
    } catch (const RelayNotRegistered&) {
        // A coroutine cannot wait inside a handler, so the flag carries the case to the
        // registration below.
        notRegistered = true;
    }
    if (notRegistered) {
        life.check();
        auto registering = m_account.registerIdentity(api, identity);
        credentials = co_await std::move(registering);
    }
    life.check();
    const auto store = m_hooks.store;
    // Saved before it is adopted: if the write throws, the state in memory keeps its former
    // account.
    auto saving = store->saveAccount(credentials->accountId, credentials->token);
    co_await std::move(saving);
    life.check();
    m_account.adoptAccount(credentials->accountId, credentials->token);
    m_account.setMyId(credentials->accountId);
    co_return *credentials;
}

// Signs the relay's challenge with the identity key, adding the PIN verifier if there is one. It
// stores PIN facts only; saving and adopting the returned credentials is left to the caller.
QCoro::Task<Credentials> RelayConnection::loginExisting(
    RelayApi api, const VelkaniIdentity& identity, LoginOptions options)
{
    const LifeToken::Watch life = m_life.watch();
    // The caller's identity may not outlive the waits: a copy from its phrase does.
    const auto own = std::make_shared<const VelkaniIdentity>(VelkaniIdentity::fromMnemonic(identity.mnemonic()));
    const QString identityKey = QString::fromLatin1(keyBytes(own->identityKey()).toBase64());
    auto asking = api.loginChallenge(identityKey);
    const LoginChallenge challenge = co_await std::move(asking);
    const QByteArray nonce = QByteArray::fromBase64(challenge.nonce.toLatin1());
    constexpr qsizetype kNonceBytes = 32;
    // The decoded length is what counts: 44 base64 characters give 32 bytes and pass, 32
    // characters give 24 and are refused before anything is signed.
    if (nonce.size() != kNonceBytes) {
        EventLog::instance().log(u"security", u"login_nonce_bad", Json { { "n", nonce.size() } });
        throw RelayException(u"login challenge nonce must be 32 bytes"_s);
    }
    // The signature covers the decoded bytes, not their base64 text.
    const QString signature = QString::fromLatin1(
        own->sign(ByteView(reinterpret_cast<const std::uint8_t*>(nonce.constData()), size_t(nonce.size()))).toBase64());
    std::optional<QString> verifier = options.pinVerifier;
    // A verifier given by the caller wins over the stored one. Starting a reset reads no stored
    // verifier, and an empty stored one counts as none.
    if (!verifier && options.reset != u"start"_s) {
        life.check();
        const auto store = m_hooks.store;
        verifier = co_await store->readPinVerifier();
        if (verifier && verifier->isEmpty())
            verifier.reset();
    }
    LoginVerifyOptions verify;
    // In a recovery the verifier is sent as the new PIN, not as proof of the current one, and the
    // reset option is not sent.
    if (options.recovery) {
        verify.recovery = options.recovery;
        verify.newPin = verifier;
    } else {
        verify.pin = verifier;
        verify.reset = options.reset;
    }
    auto verifying = api.loginVerify(challenge.challenge, signature, verify);
    const LoginResult result = co_await std::move(verifying);
    // Verifier and share are stored only when both exist, and the PIN is marked as set only after
    // both writes.
    if (verifier && result.share) {
        life.check();
        const auto store = m_hooks.store;
        auto savingVerifier = store->savePinVerifier(*verifier);
        co_await std::move(savingVerifier);
        auto savingShare = store->savePinShare(*result.share);
        co_await std::move(savingShare);
        // Account control holds what the relay knows of the PIN.
        life.check();
        m_account.setAccountPinSet(true);
    }
    co_return Credentials { result.accountId, result.token };
}

// Signs in at the account's new home and makes it the base URL. An empty result means that the old
// base and account are still in use in memory.
QCoro::Task<std::optional<Credentials>> RelayConnection::followMove(QString endpoint, QString where)
{
    const LifeToken::Watch life = m_life.watch();
    const QString host = RelayUrl::movedHost(endpoint);
    const std::optional<QString> cell = RelayUrl::knownCell(host);
    // An unknown host ends here, before any request is sent to it.
    if (!cell) {
        fail(u"The relay named a home this app does not know."_s);
        logState(u"acd", u"moved_refused", Json { { "where", where }, { "host", host } });
        m_hooks.notify();
        co_return std::nullopt;
    }
    if (!m_relayIdentity)
        co_return std::nullopt;
    // The address is rebuilt from the checked host and always uses https, instead of taking the
    // endpoint as received.
    const QString home = u"https://"_s + host;
    std::exception_ptr failure;
    std::optional<Credentials> credentials;
    try {
        // Uses loginExisting rather than loginOrRegister, so a move never creates an account. A
        // second move reported by the new home is not followed but ends as a failure below.
        auto signingIn = loginExisting(RelayApi(home), *m_relayIdentity, {});
        credentials = co_await std::move(signingIn);
    } catch (const StateGone&) {
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        life.check();
        const StepFailure why = classify(failure, m_account);
        fail(u"Could not reach your account's new home: "_s + why.text);
        EventLog::instance().logError(
            u"moved_fail", why.text, Json { { "where", where }, { "cell", *cell }, { "err", why.typeName } });
        m_hooks.notify();
        co_return std::nullopt;
    }
    life.check();
    const auto store = m_hooks.store;
    // Both writes come before the switch in memory, so a failed write leaves the running state on
    // the old home.
    auto savingUrl = store->saveRelayUrl(home);
    co_await std::move(savingUrl);
    auto savingAccount = store->saveAccount(credentials->accountId, credentials->token);
    co_await std::move(savingAccount);
    life.check();
    m_account.setRelayBaseUrl(home);
    m_account.adoptAccount(credentials->accountId, credentials->token);
    m_account.setRelayStatus(RelayStatus::registered);
    m_relayError.reset();
    logState(
        u"acd", u"moved", Json { { "where", where }, { "cell", *cell }, { "acct", shortId(credentials->accountId) } });
    m_hooks.notify();
    co_return credentials;
}

QCoro::Task<> RelayConnection::followMoveLive(QString endpoint)
{
    const LifeToken::Watch life = m_life.watch();
    auto following = followMove(std::move(endpoint), u"handshake"_s);
    const std::optional<Credentials> credentials = co_await std::move(following);
    if (!credentials)
        co_return;
    life.check();
    // Lets a refusal by the new home be checked at once instead of waiting out the minute.
    m_lastAccountCheckMs = 0;
    // The old channel was built with the former base and token, and connectChannel does nothing
    // while a channel is held.
    dispose();
    m_account.setChannelLive(false);
    m_hooks.notify();
    auto reconnecting = connectChannel();
    co_await std::move(reconnecting);
}

QCoro::Task<> RelayConnection::checkAccountAfterRefusal()
{
    constexpr qint64 kCheckGapMs = 59'999;
    const LifeToken::Watch life = m_life.watch();
    const qint64 now = Clock::instance().nowMs();
    // At a difference of 59,999 ms the check is still skipped; at 60,000 it runs.
    if (now - m_lastAccountCheckMs <= kCheckGapMs || m_account.duressActive())
        co_return;
    // Stamped before the first wait, so refusals arriving while this check runs do not start
    // another. A check that finds no token uses up the minute too.
    m_lastAccountCheckMs = now;
    const auto store = m_hooks.store;
    const std::optional<QString> token = co_await store->readToken();
    if (!token || token->isEmpty())
        co_return;
    std::exception_ptr failure;
    try {
        life.check();
        auto checking = RelayApi(m_account.relayBaseUrl()).me(*token);
        co_await std::move(checking);
    } catch (const StateGone&) {
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    // If the relay accepts the token, the account is still there and the refusal needs no action
    // here.
    if (!failure || life.gone())
        co_return;
    const StepFailure why = classify(failure, m_account);
    // Only a gone or moved account is acted on; other refusals and network errors change nothing
    // here.
    if (why.kind == StepFailure::Kind::gone) {
        auto gone = m_account.onAccountGone(u"handshake"_s);
        Q_UNUSED(gone);
    } else if (why.kind == StepFailure::Kind::moved) {
        auto following = followMoveLive(why.endpoint);
        co_await std::move(following);
    }
}

} // namespace velkani
