#include "app/state/own_account/account_pin.h"

#include "app/crypto/primitives/constant_time.h"
#include "app/data/app_pin.h"
#include "app/data/secure_store.h"
#include "app/diag/event_log.h"
#include "app/l10n/lang.h"
#include "app/net/relay/relay_api.h"
#include "app/net/relay/relay_exception.h"
#include "app/state/account/account_family.h"
#include "app/state/account/security_texts.h"
#include "app/state/app_state.h"
#include "app/state/common/state_saves.h"
#include "app/state/own_account/app_lock.h"
#include "app/state/relay/relay_connection.h"
#include "app/state/relay/relay_family.h"
#include "app/state/weak_state.h"
#include "app/util/clock.h"
#include "app/util/optional_text.h"

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

const QString kTooEasy = u"That PIN is too easy to guess. Choose another."_s;
const QString kUnreachable = u"The relay could not be reached. Try again when you are online."_s;
const QString kDeviceUnproven
    = u"This device could not prove itself to the relay. Check your connection and try again."_s;

QString noIdentity()
{
    return u"There is no identity on this "_s + tx(u"device"_s) + u" yet."_s;
}

QDateTime nowUtc()
{
    return QDateTime::fromMSecsSinceEpoch(Clock::instance().nowMs(), Qt::UTC);
}

} // namespace

AccountPin::AccountPin(AppState& state) : m_state(state)
{
}

QCoro::Task<std::optional<QString>> AccountPin::setVelkaniPin(QString pin)
{
    if (auto refusal = AppPin::validate(pin))
        co_return refusal;
    const QPointer<AppState> state = &m_state;
    if (m_state.m_values.duressActive) {
        auto setting = m_state.account().setAppPin(pin);
        const std::optional<QString> sentence = co_await std::move(setting);
        co_return sentence;
    }
    const auto store = m_state.m_store;
    const std::optional<QString> token = co_await store->readToken();
    if (!hasText(token) || !alive(state).m_values.connected)
        co_return u"Your Velkani PIN is kept with your account, so this needs a connection. Try again when you are online."_s;
    auto deriving = alive(state).account().signIn().verifierFor(pin);
    const std::optional<QString> verifier = co_await std::move(deriving);
    if (!verifier)
        co_return noIdentity();
    auto colliding = alive(state).appLockFamily().duressMatches(pin);
    if (co_await std::move(colliding))
        co_return kTooEasy;
    AccountControl& control = alive(state).account().control();
    const bool first = !control.accountPinSet();
    auto proving = alive(state).account()._deviceToken();
    const std::optional<QString> deviceToken = co_await std::move(proving);
    if (!hasText(deviceToken))
        co_return kDeviceUnproven;

    // A handler may not wait, so the too-new refusal is handled after it.
    std::optional<qint64> tooNewS;
    try {
        const RelayApi api(alive(state).m_relayBaseUrl);
        auto putting = api.putPin(*token, *deviceToken, *verifier);
        const QString share = co_await std::move(putting);
        co_await store->savePinVerifier(*verifier);
        co_await store->savePinShare(share);
        co_await store->savePinPending(std::nullopt);
    } catch (const RelayDeviceTooNew& tooNew) {
        tooNewS = tooNew.settlesIn;
    } catch (const RelayException& error) {
        alive(state)._log(u"security"_s, u"pin_set_fail"_s, Json { { "e", error.message() } });
        co_return accountControlSentence(error).value_or(
            u"The relay could not keep your PIN just now. Try again in a moment."_s);
    } catch (const StateGone&) {
        throw;
    } catch (const std::exception& error) {
        alive(state)._log(u"security"_s, u"pin_set_fail"_s, Json { { "e", EventLog::errorType(error) } });
        co_return kUnreachable;
    }
    const bool queued = tooNewS.has_value();
    if (queued) {
        const std::optional<QString> stored = co_await store->readPinVerifier();
        AppState& s = alive(state);
        // Only a change can wait: the relay keeps the current PIN meanwhile.
        if (!s.account().control().accountPinSet() || !hasText(stored)) {
            m_tooNewWaitS = *tooNewS;
            const RelayDeviceTooNew refusal(*tooNewS);
            s._log(u"security"_s, u"pin_set_fail"_s, Json { { "e", refusal.message() } });
            co_return accountControlSentence(refusal);
        }
        co_await store->savePinPending(*verifier);
        AppState& after = alive(state);
        after.account().control().setPinChangeWaitS(*tooNewS);
        after._log(u"security"_s, u"pin_change_queued"_s, Json { { "h", (*tooNewS + 3599) / 3600 } });
    }

    auto adopting = adoptAppPin(pin);
    if (auto refusal = co_await std::move(adopting))
        co_return refusal;
    AppState& s = alive(state);
    AccountControl& after = s.account().control();
    after.setAccountPinSet(true);
    after.setNeedsPinSetup(false);
    after.setPinChangeSentAt(nowUtc());
    if (!queued)
        after.setPinChangeWaitS(0);
    s.m_values.pinMustChange = false;
    m_tooNewWaitS = 0;
    saveDetached(store->savePinMustChange(false));
    Json data { { "first", first } };
    if (queued)
        data["queued"] = true;
    s._log(u"security"_s, u"account_pin_set"_s, data);
    s.accountHooks().notify();
    // Backups keyed by the PIN's share come with the backup family; nothing is keyed yet.
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> AccountPin::confirmVelkaniPin(QString pin)
{
    if (!AppPin::wellFormed(pin))
        co_return u"Use exactly 6 digits."_s;
    const std::optional<VelkaniIdentity> identity = identityCopy();
    if (!identity)
        co_return noIdentity();
    const QPointer<AppState> state = &m_state;
    const auto store = m_state.m_store;
    auto deriving = m_state.account().signIn().verifierFor(pin);
    const std::optional<QString> verifier = co_await std::move(deriving);
    if (!verifier)
        co_return noIdentity();
    const std::optional<QString> stored = co_await store->readPinVerifier();
    if (hasText(stored) && constantTimeEqual(*stored, *verifier)) {
        auto adopting = adoptAppPin(pin);
        if (auto refusal = co_await std::move(adopting))
            co_return refusal;
        AppState& s = alive(state);
        s.account().control().setNeedsPinSetup(false);
        s.accountHooks().notify();
        co_return std::nullopt;
    }
    if (!alive(state).m_values.connected)
        co_return u"Your Velkani PIN is checked with your account, so this needs a connection. Try again when you are online."_s;

    std::optional<Credentials> credentials;
    try {
        auto login = alive(state).relay()._loginExisting(
            RelayApi(m_state.m_relayBaseUrl), *identity, LoginOptions { verifier, std::nullopt, std::nullopt });
        credentials = co_await std::move(login);
    } catch (const RelayException& error) {
        co_return accountControlSentence(error).value_or(
            u"The relay could not check your PIN just now. Try again in a moment."_s);
    } catch (const StateGone&) {
        throw;
    } catch (const std::exception&) {
        co_return kUnreachable;
    }
    auto adoptingAccount = adoptAccount(credentials->accountId, credentials->token);
    co_await std::move(adoptingAccount);
    auto adopting = adoptAppPin(pin);
    if (auto refusal = co_await std::move(adopting))
        co_return refusal;
    AppState& s = alive(state);
    s.account().control().setAccountPinSet(true);
    s.account().control().setNeedsPinSetup(false);
    s.accountHooks().notify();
    auto connecting = s.relay().connectChannel();
    Q_UNUSED(connecting);
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> AccountPin::completePinResetHere(Asker ask)
{
    const std::optional<VelkaniIdentity> identity = identityCopy();
    if (!identity)
        co_return noIdentity();
    const QPointer<AppState> state = &m_state;
    PinAsk question { PinAskKind::choose };
    for (;;) {
        auto asking = ask(question);
        const PinAnswer answer = co_await std::move(asking);
        const auto* typed = std::get_if<PinTyped>(&answer);
        if (!typed)
            co_return u"Cancelled."_s;
        const QString pin = typed->pin;
        auto deriving = alive(state).account().signIn().verifierFor(pin);
        const std::optional<QString> verifier = co_await std::move(deriving);
        if (!verifier)
            co_return noIdentity();
        std::optional<Credentials> credentials;
        bool notDue = false;
        std::optional<QDateTime> dueAt;
        bool noReset = false;
        std::optional<QString> again;
        try {
            auto login = alive(state).relay()._loginExisting(
                RelayApi(m_state.m_relayBaseUrl), *identity, LoginOptions { verifier, std::nullopt, u"complete"_s });
            credentials = co_await std::move(login);
        } catch (const RelayPinResetNotDue& early) {
            notDue = true;
            dueAt = early.resetDueAt;
            again = accountControlSentence(early);
        } catch (const RelayPinNoReset& cancelled) {
            noReset = true;
            again = accountControlSentence(cancelled);
        } catch (const RelayException& error) {
            again = accountControlSentence(error).value_or(error.message());
        } catch (const StateGone&) {
            throw;
        } catch (const std::exception&) {
            co_return kUnreachable;
        }
        if (notDue) {
            auto waiting = alive(state).account()._waitForReset(dueAt);
            co_await std::move(waiting);
            co_return again;
        }
        if (noReset) {
            auto clearing = alive(state).account()._clearResetWait();
            co_await std::move(clearing);
            co_return again;
        }
        if (!credentials) {
            question = PinAsk { PinAskKind::choose, again };
            continue;
        }
        auto adoptingAccount = adoptAccount(credentials->accountId, credentials->token);
        co_await std::move(adoptingAccount);
        auto adopting = adoptAppPin(pin);
        if (auto refusal = co_await std::move(adopting))
            co_return refusal;
        auto clearing = alive(state).account()._clearResetWait();
        co_await std::move(clearing);
        AppState& s = alive(state);
        s.m_relayStatus = RelayStatus::registered;
        s.notifyListeners();
        auto connecting = s.relay().connectChannel();
        Q_UNUSED(connecting);
        co_return std::nullopt;
    }
}

QCoro::Task<std::optional<QString>> AccountPin::cancelPinReset()
{
    const QPointer<AppState> state = &m_state;
    const auto store = m_state.m_store;
    const std::optional<QString> token = co_await store->readToken();
    if (!hasText(token))
        co_return u"This device holds no account session, so the relay cannot be asked."_s;
    auto proving = alive(state).account()._deviceToken();
    const std::optional<QString> deviceToken = co_await std::move(proving);
    if (!hasText(deviceToken))
        co_return kDeviceUnproven;
    try {
        auto cancelling = RelayApi(alive(state).m_relayBaseUrl).cancelPinReset(*token, *deviceToken);
        co_await std::move(cancelling);
    } catch (const RelayException& error) {
        co_return accountControlSentence(error).value_or(
            u"The relay could not cancel it just now. Try again in a moment."_s);
    } catch (const StateGone&) {
        throw;
    } catch (const std::exception&) {
        co_return kUnreachable;
    }
    AppState& s = alive(state);
    AccountControl& control = s.account().control();
    const std::optional<Json>& alert = control.securityAlert();
    if (alert && alert->value("kind", "") == "pin_reset_started")
        control.clearAlert();
    s.accountHooks().notify();
    co_return std::nullopt;
}

void AccountPin::deferPinSetup()
{
    m_state.m_values.pinSetupDeferred = true;
    m_state.notifyListeners();
}

QCoro::Task<> AccountPin::signInAgainWithPin()
{
    RelayConnection& connection = m_state.relay().connection();
    connection.clearRelayPinNeeded();
    connection.setRelayError(std::nullopt);
    m_state.notifyListeners();
    auto connecting = m_state.relay().connectChannel();
    co_await std::move(connecting);
}

void AccountPin::requirePinChange()
{
    if (m_state.m_values.duressActive)
        return;
    m_state.m_values.pinMustChange = true;
    saveDetached(m_state.m_store->savePinMustChange(true));
    m_state._log(u"security"_s, u"pin_forgot_here"_s);
    m_state.notifyListeners();
}

QCoro::Task<bool> AccountPin::pinDueThisWeek()
{
    const auto store = m_state.m_store;
    const qint64 typedAt = co_await store->readPinLastTyped();
    co_return Clock::instance().nowMs() - typedAt > kPinReminderMs;
}

QCoro::Task<> AccountPin::markPhraseConfirmed()
{
    std::optional<qint64>& pending = m_state.m_settings.ui.phrasePendingSince;
    if (!pending)
        co_return;
    pending.reset();
    const QPointer<AppState> state = &m_state;
    auto deleting = saveQuietly(m_state.m_store->savePhrasePending(std::nullopt));
    co_await std::move(deleting);
    AppState& s = alive(state);
    s._log(u"lifecycle"_s, u"phrase_confirmed"_s, Json::object());
    s.notifyListeners();
}

QCoro::Task<> AccountPin::dismissPhraseNudge()
{
    m_state.m_settings.ui.phraseNudgeOff = true;
    const QPointer<AppState> state = &m_state;
    auto saving = saveQuietly(m_state.m_store->savePhraseNudgeOff(true));
    co_await std::move(saving);
    alive(state).notifyListeners();
}

QCoro::Task<> AccountPin::noteRecoveryCodeMade()
{
    const qint64 now = Clock::instance().nowMs();
    m_state.m_settings.chat.recoveryCodeAt = now;
    const QPointer<AppState> state = &m_state;
    auto saving = saveQuietly(m_state.m_store->saveRecoveryCodeAt(QString::number(now)));
    co_await std::move(saving);
    AppState& s = alive(state);
    s._log(u"security"_s, u"recovery_code_made"_s);
    s.notifyListeners();
}

QCoro::Task<std::optional<QString>> AccountPin::adoptAppPin(QString pin)
{
    const QPointer<AppState> state = &m_state;
    auto setting = m_state.account().setAppPin(pin);
    if (auto refusal = co_await std::move(setting))
        co_return refusal;
    const auto store = alive(state).m_store;
    auto noting = saveQuietly(store->savePinLastTyped(Clock::instance().nowMs()));
    co_await std::move(noting);
    co_return std::nullopt;
}

QCoro::Task<> AccountPin::adoptAccount(QString accountId, QString token)
{
    const QPointer<AppState> state = &m_state;
    const auto store = m_state.m_store;
    co_await store->saveAccount(accountId, token);
    AppState& s = alive(state);
    s.m_values.accountId = accountId;
    s.m_values.myId = accountId;
}

std::optional<VelkaniIdentity> AccountPin::identityCopy() const
{
    const auto& relayIdentity = m_state.relay().connection().relayIdentity();
    const VelkaniIdentity* identity
        = relayIdentity ? relayIdentity.get() : (m_state.m_identity ? &*m_state.m_identity : nullptr);
    if (!identity)
        return std::nullopt;
    return VelkaniIdentity::fromMnemonic(identity->mnemonic());
}

} // namespace velkani
