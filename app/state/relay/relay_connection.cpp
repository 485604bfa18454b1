#include "app/state/relay/relay_connection.h"

#include "app/crypto/identity/velkani_identity.h"
#include "app/data/secure_store.h"
#include "app/diag/event_log.h"
#include "app/net/relay/relay_exception.h"
#include "app/net/relay/sealed_lane.h"
#include "app/net/transport/deployment.h"
#include "app/net/transport/net_error.h"
#include "app/state/account/account_families.h"
#include "app/state/account/pin_sign_in.h"
#include "app/state/account/relay_registration.h"
#include "app/state/app_state.h"
#include "app/state/common/relay_url.h"
#include "app/state/sessions/session_layer.h"
#include "app/state/weak_state.h"

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

// A failed sign-in step, taken out of its catch block so the road can wait
// on what follows (a coroutine cannot wait inside a handler).
struct StepFailure {
    enum class Kind { moved, gone, relay, other };
    Kind kind = Kind::other;
    QString endpoint; // of a move
    QString text; // the error's own text
    QString typeName;
    std::optional<QString> sentence; // the account-control sentence, if any
    bool pinRequired = false;
    bool pinResetPending = false;
};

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

StepFailure classify(const std::exception_ptr& failure)
{
    StepFailure out;
    try {
        std::rethrow_exception(failure);
    } catch (const StateGone&) {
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
        out.sentence = AppState::accountControlSentence(error);
        out.pinRequired = dynamic_cast<const RelayPinRequired*>(&error) != nullptr;
    } catch (const PinResetPending& error) {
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
    return QByteArray(reinterpret_cast<const char*>(key.data()), qsizetype(key.size()));
}

} // namespace

RelayConnection::RelayConnection(AppState& state) : m_state(&state)
{
}

RelayConnection::~RelayConnection()
{
    dispose();
}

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
    m_state->m_accountFamilies->control.setAccountPinSet(false);
    m_lastAccountCheckMs = 0;
}

void RelayConnection::fail(QString sentence)
{
    m_state->m_relayStatus = RelayStatus::error;
    m_relayError = std::move(sentence);
}

QCoro::Task<> RelayConnection::connectChannel()
{
    AppState& s = *m_state;
    if (s.m_values.duressActive || s.m_values.accountGone)
        co_return;
    if (!s.m_values.bootReady || s.m_values.locked) {
        s._log(u"relay"_s, u"connect_skip"_s, Json { { "why", s.m_values.locked ? "locked" : "not_booted" } });
        co_return;
    }
    if (m_channel || m_connecting)
        co_return;
    m_connecting = true;
    const QPointer<AppState> state = m_state;
    try {
        auto connecting = connectInner();
        co_await std::move(connecting);
    } catch (const StateGone&) {
        co_return;
    } catch (...) {
        if (state)
            m_connecting = false;
        throw;
    }
    if (state)
        m_connecting = false;
}

QCoro::Task<> RelayConnection::connectInner()
{
    const QPointer<AppState> state = m_state;
    if (m_channel)
        co_return;
    const auto store = alive(state).m_store;
    const std::optional<QString> accountId = co_await store->readAccountId();
    const std::optional<QString> token = co_await store->readToken();
    const std::optional<QString> phrase = co_await store->readMnemonic();
    AppState& s = alive(state);
    if (!phrase || phrase->trimmed().isEmpty()) {
        s._log(u"relay"_s, u"connect_skip"_s, Json { { "why", "no_identity" } });
        co_return;
    }
    if (s.m_values.resetDueAt) {
        s._log(u"relay"_s, u"connect_skip"_s, Json { { "why", "pin_reset_wait" } });
        co_return;
    }
    m_relayIdentity = std::make_shared<const VelkaniIdentity>(VelkaniIdentity::fromMnemonic(*phrase));
    const std::optional<QString> deviceId = co_await s._ensureDeviceId();
    const QString relayUrl = alive(state).m_relayBaseUrl;
    const RelayApi api(relayUrl);

    std::optional<Credentials> credentials;
    if (!accountId || accountId->isEmpty() || !token || token->isEmpty()) {
        const bool noAccount = !accountId || accountId->isEmpty();
        s._log(u"relay"_s, u"bootstrap_credentials"_s, Json { { "why", noAccount ? "no_account" : "no_token" } });
        std::exception_ptr failure;
        try {
            auto signingIn = loginOrRegister(api, m_relayIdentity);
            credentials = co_await std::move(signingIn);
        } catch (const StateGone&) {
            throw;
        } catch (...) {
            failure = std::current_exception();
        }
        AppState& after = alive(state);
        if (!failure) {
            after.m_relayStatus = RelayStatus::registered;
            after.notifyListeners();
            after._log(u"relay"_s, u"bootstrap_ok"_s, Json { { "acct", shortId(credentials->accountId) } });
        } else if (const StepFailure why = classify(failure); why.kind == StepFailure::Kind::moved) {
            auto following = followMove(why.endpoint, u"bootstrap"_s);
            credentials = co_await std::move(following);
            if (!credentials)
                co_return;
        } else {
            fail(u"Could not register with the relay: "_s + why.text);
            EventLog::instance().logError(u"bootstrap_fail", why.text);
            after.notifyListeners();
            co_return;
        }
    } else {
        auto checking = ensureValidToken(api, *accountId, *token);
        credentials = co_await std::move(checking);
        if (!credentials)
            co_return;
    }
    alive(state);
    auto opening = openChannel(*credentials, deviceId);
    co_await std::move(opening);
}

QCoro::Task<> RelayConnection::openChannel(Credentials credentials, std::optional<QString> deviceId)
{
    const QPointer<AppState> state = m_state;
    AppState& s = *m_state;
    const QUrl base(s.m_relayBaseUrl);
    auto channel = std::make_unique<RelayChannel>(base, credentials.accountId, credentials.token);
    channel->deviceId = deviceId;
    channel->setPresPrivate(!s.m_settings.privacy.presShare);
    channel->setLane(std::make_unique<SealedLane>(base));
    s.sessionLayer().fanout.installOn(*channel);
    channel->setOfficialId(Deployment::current().officialAccountId);
    channel->setOnSealedOnlyDrop([](int n) {
        EventLog::instance().log(u"crypto", u"sealed_only_held", Json { { "n", n } });
    });
    m_laneEvents = channel->lane()->events().listen([](const QString& word) {
        if (word == u"joined" || word == u"pow" || word.startsWith(u"send_error") || word.startsWith(u"error:join"))
            EventLog::instance().log(u"relay", u"sealed_lane", Json { { "e", word } });
    });
    m_events = channel->events().listen([state](const RelayEvent& event) {
        if (!state)
            return;
        // Started here; whatever the handler takes over (an acknowledgement
        // it defers) it does before its first wait.
        auto handling = state->_onRelayEvent(event);
        Q_UNUSED(handling);
    });
    m_channel = std::move(channel);
    s.m_laterSteps.flushRingDone();
    auto lane = m_channel->lane()->connect();
    Q_UNUSED(lane);
    RelayChannel* live = m_channel.get();
    auto connecting = live->connect();
    co_await std::move(connecting);
    // Push registration has no side on this desktop host.
    AppState& after = alive(state);
    auto record = after._ensureDeviceRecord();
    Q_UNUSED(record);
    after.m_laterSteps.ensureAbuseKey();
}

QCoro::Task<std::optional<Credentials>> RelayConnection::ensureValidToken(
    RelayApi api, QString accountId, QString token)
{
    const QPointer<AppState> state = m_state;
    std::exception_ptr failure;
    QString confirmedId;
    try {
        auto checking = api.me(token);
        confirmedId = co_await std::move(checking);
    } catch (...) {
        failure = std::current_exception();
    }
    AppState& s = alive(state);
    if (!failure) {
        if (s.m_relayStatus != RelayStatus::registered) {
            s.m_relayStatus = RelayStatus::registered;
            s.notifyListeners();
        }
        co_return Credentials { confirmedId, token };
    }
    const StepFailure why = classify(failure);
    switch (why.kind) {
    case StepFailure::Kind::gone: {
        auto gone = s._onAccountGone(u"me"_s);
        Q_UNUSED(gone);
        co_return std::nullopt;
    }
    case StepFailure::Kind::moved: {
        auto following = followMove(why.endpoint, u"me"_s);
        std::optional<Credentials> moved = co_await std::move(following);
        co_return moved;
    }
    case StepFailure::Kind::other:
        s._log(u"relay"_s, u"token_check_skipped_offline"_s);
        co_return Credentials { accountId, token };
    case StepFailure::Kind::relay:
        break;
    }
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
    AppState& after = alive(state);
    if (!loginFailure) {
        after._log(u"relay"_s, u"reauth_ok"_s, Json { { "acct", shortId(fresh->accountId) } });
        after.m_relayStatus = RelayStatus::registered;
        after.notifyListeners();
        co_return fresh;
    }
    const StepFailure loginWhy = classify(loginFailure);
    if (loginWhy.kind == StepFailure::Kind::moved) {
        auto following = followMove(loginWhy.endpoint, u"reauth"_s);
        std::optional<Credentials> moved = co_await std::move(following);
        co_return moved;
    }
    after.m_relayStatus = RelayStatus::error;
    if (loginWhy.pinResetPending) {
        m_relayError.reset();
    } else if (loginWhy.pinRequired) {
        m_relayError = u"This device was signed out of your account. Enter your Velkani PIN to reconnect."_s;
        m_relayPinNeeded = true;
    } else {
        m_relayError = loginWhy.sentence.value_or(u"Relay re-auth failed: "_s + loginWhy.text);
    }
    EventLog::instance().logError(u"reauth_fail", loginWhy.text);
    after.notifyListeners();
    co_return std::nullopt;
}

QCoro::Task<Credentials> RelayConnection::loginOrRegister(RelayApi api, std::shared_ptr<const VelkaniIdentity> identity)
{
    const QPointer<AppState> state = m_state;
    std::optional<Credentials> credentials;
    bool notRegistered = false;
    try {
        auto signingIn = alive(state)._loginWithPin(api, *identity, PinAskKind::confirm);
        credentials = co_await std::move(signingIn);
        if (!credentials)
            throw RelayPinRequired();
    } catch (const RelayNotRegistered&) {
        notRegistered = true;
    }
    if (notRegistered) {
        auto registering = registerIdentity(api, identity);
        credentials = co_await std::move(registering);
    }
    const auto store = alive(state).m_store;
    auto saving = store->saveAccount(credentials->accountId, credentials->token);
    co_await std::move(saving);
    AppState& s = alive(state);
    s.m_values.accountId = credentials->accountId;
    s.m_values.myId = credentials->accountId;
    s.m_settings.account.token = credentials->token;
    co_return *credentials;
}

QCoro::Task<Credentials> RelayConnection::loginExisting(
    RelayApi api, const VelkaniIdentity& identity, LoginOptions options)
{
    const QPointer<AppState> state = m_state;
    // The caller's identity may not outlive the waits: a copy from its phrase does.
    const auto own = std::make_shared<const VelkaniIdentity>(VelkaniIdentity::fromMnemonic(identity.mnemonic()));
    const QString identityKey = QString::fromLatin1(keyBytes(own->identityKey()).toBase64());
    auto asking = api.loginChallenge(identityKey);
    const LoginChallenge challenge = co_await std::move(asking);
    const QByteArray nonce = QByteArray::fromBase64(challenge.nonce.toLatin1());
    constexpr qsizetype kNonceBytes = 32;
    if (nonce.size() != kNonceBytes) {
        EventLog::instance().log(u"security", u"login_nonce_bad", Json { { "n", nonce.size() } });
        throw RelayException(u"login challenge nonce must be 32 bytes"_s);
    }
    const QString signature = QString::fromLatin1(
        own->sign(ByteView(reinterpret_cast<const std::uint8_t*>(nonce.constData()), size_t(nonce.size()))).toBase64());
    std::optional<QString> verifier = options.pinVerifier;
    if (!verifier && options.reset != u"start"_s) {
        const auto store = alive(state).m_store;
        verifier = co_await store->readPinVerifier();
        if (verifier && verifier->isEmpty())
            verifier.reset();
    }
    LoginVerifyOptions verify;
    if (options.recovery) {
        verify.recovery = options.recovery;
        verify.newPin = verifier;
    } else {
        verify.pin = verifier;
        verify.reset = options.reset;
    }
    auto verifying = api.loginVerify(challenge.challenge, signature, verify);
    const LoginResult result = co_await std::move(verifying);
    if (verifier && result.share) {
        const auto store = alive(state).m_store;
        auto savingVerifier = store->savePinVerifier(*verifier);
        co_await std::move(savingVerifier);
        auto savingShare = store->savePinShare(*result.share);
        co_await std::move(savingShare);
        // Account control holds what the relay knows of the PIN.
        alive(state).m_accountFamilies->control.setAccountPinSet(true);
    }
    co_return Credentials { result.accountId, result.token };
}

QCoro::Task<std::optional<Credentials>> RelayConnection::followMove(QString endpoint, QString where)
{
    const QPointer<AppState> state = m_state;
    AppState& s = alive(state);
    const QString host = RelayUrl::movedHost(endpoint);
    const std::optional<QString> cell = RelayUrl::knownCell(host);
    if (!cell) {
        fail(u"The relay named a home this app does not know."_s);
        s._log(u"acd"_s, u"moved_refused"_s, Json { { "where", where }, { "host", host } });
        s.notifyListeners();
        co_return std::nullopt;
    }
    if (!m_relayIdentity)
        co_return std::nullopt;
    const QString home = u"https://"_s + host;
    std::exception_ptr failure;
    std::optional<Credentials> credentials;
    try {
        auto signingIn = loginExisting(RelayApi(home), *m_relayIdentity, {});
        credentials = co_await std::move(signingIn);
    } catch (const StateGone&) {
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        const StepFailure why = classify(failure);
        AppState& after = alive(state);
        fail(u"Could not reach your account's new home: "_s + why.text);
        EventLog::instance().logError(
            u"moved_fail", why.text, Json { { "where", where }, { "cell", *cell }, { "err", why.typeName } });
        after.notifyListeners();
        co_return std::nullopt;
    }
    const auto store = alive(state).m_store;
    auto savingUrl = store->saveRelayUrl(home);
    co_await std::move(savingUrl);
    auto savingAccount = store->saveAccount(credentials->accountId, credentials->token);
    co_await std::move(savingAccount);
    AppState& after = alive(state);
    after.m_relayBaseUrl = home;
    after.m_values.accountId = credentials->accountId;
    after.m_settings.account.token = credentials->token;
    after.m_relayStatus = RelayStatus::registered;
    m_relayError.reset();
    after._log(u"acd"_s, u"moved"_s,
        Json { { "where", where }, { "cell", *cell }, { "acct", shortId(credentials->accountId) } });
    after.notifyListeners();
    co_return credentials;
}

QCoro::Task<> RelayConnection::followMoveLive(QString endpoint)
{
    const QPointer<AppState> state = m_state;
    auto following = followMove(std::move(endpoint), u"handshake"_s);
    const std::optional<Credentials> credentials = co_await std::move(following);
    if (!credentials)
        co_return;
    AppState& s = alive(state);
    m_lastAccountCheckMs = 0;
    dispose();
    s.m_channelLive = false;
    s.notifyListeners();
    auto reconnecting = s.connectChannel();
    co_await std::move(reconnecting);
}

QCoro::Task<> RelayConnection::checkAccountAfterRefusal()
{
    constexpr qint64 kCheckGapMs = 59'999;
    const QPointer<AppState> state = m_state;
    AppState& s = *m_state;
    const qint64 now = Clock::instance().nowMs();
    if (now - m_lastAccountCheckMs <= kCheckGapMs || s.m_values.duressActive)
        co_return;
    m_lastAccountCheckMs = now;
    const auto store = s.m_store;
    const std::optional<QString> token = co_await store->readToken();
    if (!token || token->isEmpty())
        co_return;
    std::exception_ptr failure;
    try {
        auto checking = RelayApi(alive(state).m_relayBaseUrl).me(*token);
        co_await std::move(checking);
    } catch (const StateGone&) {
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure)
        co_return;
    const StepFailure why = classify(failure);
    if (why.kind == StepFailure::Kind::gone) {
        auto gone = alive(state)._onAccountGone(u"handshake"_s);
        Q_UNUSED(gone);
    } else if (why.kind == StepFailure::Kind::moved) {
        auto following = followMoveLive(why.endpoint);
        co_await std::move(following);
    }
}

} // namespace velkani
