/*
 * Carries three requests to the relay about devices of the account: reporting the others lost,
 * withdrawing a lost report, and disowning a device while the account PIN changes. Each first
 * gathers what the relay wants to see, such as tokens, PIN verifiers and the erase proof, and then
 * turns the answer into local state, a log entry and a sentence for the user. The object may be
 * destroyed during a wait, so each request takes a watch on m_life at its start and asks it before
 * using members again. Results that must be kept go through a local copy of the store handle.
 */
#include "app/state/own_account/lost_reports.h"

#include "app/crypto/identity/velkani_identity.h"
#include "app/data/app_pin.h"
#include "app/data/secure_store.h"
#include "app/diag/event_log.h"
#include "app/l10n/lang.h"
#include "app/net/relay/relay_api.h"
#include "app/net/relay/relay_exception.h"
#include "app/state/account/account_family.h"
#include "app/state/account/lost_device.h"
#include "app/state/common/state_log.h"
#include "app/state/own_account/app_lock.h"
#include "app/state/own_account/own_account_hooks.h"
#include "app/state/relay/relay_connection.h"
#include "app/state/relay/relay_family.h"
#include "app/util/clock.h"

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

// Passes the error text through the event log's id shortener, so the log gets that form and not
// the full message.
QString firstOf(const std::exception& error)
{
    return EventLog::shortId(QString::fromUtf8(error.what()));
}

} // namespace

// Reads the account id before the wait and the lost-device code after it, then derives the proof
// from the two. No member is used once the wait is over, so it needs no watch of its own; callers
// still have to check theirs.
QCoro::Task<std::optional<QString>> LostReports::eraseProof()
{
    const std::optional<QString> account = m_hooks.accountId();
    auto deriving = m_account.lostDevice().lostDeviceCode();
    const std::optional<QString> code = co_await std::move(deriving);
    if (!code || !account)
        co_return std::nullopt;
    co_return VelkaniIdentity::lostProof(*code, *account);
}

QCoro::Task<std::optional<int>> LostReports::reportOtherDevicesLost()
{
    const LifeToken::Watch self = m_life.watch();
    // Copied before the first wait, so the whole report speaks for the session it began with.
    const std::optional<QString> token = m_hooks.settings().account.token;
    auto ensuring = m_account._ensureDeviceId();
    const std::optional<QString> deviceId = co_await std::move(ensuring);
    if (self.gone() || !token || !deviceId)
        co_return std::nullopt;
    try {
        auto proving = eraseProof();
        const std::optional<QString> proof = co_await std::move(proving);
        if (self.gone())
            co_return std::nullopt;
        auto tokening = m_account._deviceToken();
        const std::optional<QString> deviceToken = co_await std::move(tokening);
        if (self.gone())
            co_return std::nullopt;
        // Starts as "fast" because the callback may never name a lane. The callback writes to this
        // local, which lives in the coroutine frame until the request has been awaited.
        QString lane = u"fast"_s;
        const RelayApi api(m_hooks.relayUrl());
        // Neither the proof nor the device token is required here: a missing token goes out as an
        // empty string and a missing proof as none.
        auto reporting = api.reportOtherDevicesLost(
            *token, *deviceId, deviceToken.value_or(QString()),
            [&lane](QString named, std::optional<QDateTime>) { lane = named; }, proof);
        const qint64 devices = co_await std::move(reporting);
        if (self.gone())
            co_return std::nullopt;
        // Stored on success alone, so a failed report leaves the earlier lane in place. If the
        // relay names "slow", "slow" is kept; an empty name becomes "fast".
        m_lostLane = lane.isEmpty() ? u"fast"_s : lane;
        logState(u"lost"_s, u"reported_others"_s, Json { { "n", devices } });
        co_return static_cast<int>(devices);
    } catch (const std::exception& error) {
        if (!self.gone())
            logState(u"lost"_s, u"report_fail"_s, Json { { "err", firstOf(error) } });
        co_return std::nullopt;
    }
}

QCoro::Task<std::optional<QString>> LostReports::cancelLostReport(std::optional<QString> pin)
{
    const LifeToken::Watch self = m_life.watch();
    const std::optional<QString> token = m_hooks.settings().account.token;
    if (!token)
        co_return kNoSession;
    AccountControl& control = m_account.control();
    // When a PIN is known to be set and none was typed, the user is asked at once, without a
    // request to the relay.
    if (control.accountPinSet() && !pin)
        co_return kEnterPin;
    const auto store = m_hooks.store;
    try {
        std::optional<QString> verifier;
        if (pin) {
            auto verifying = m_account.signIn().verifierFor(*pin);
            verifier = co_await std::move(verifying);
            if (self.gone())
                co_return std::nullopt;
        }
        const RelayApi api(m_hooks.relayUrl());
        auto cancelling = api.cancelLostReport(*token, verifier);
        co_await std::move(cancelling);
        // Noted after the relay accepted the request, so a refused PIN does not count as typed.
        if (pin)
            co_await store->savePinLastTyped(Clock::instance().nowMs());
    } catch (const RelayPinRequired&) {
        if (!self.gone()) {
            // The relay knows of a PIN this device did not. Remembering it makes the next call
            // without a PIN stop at the check above.
            m_account.control().setAccountPinSet(true);
            m_hooks.notify();
        }
        co_return kEnterPin;
    } catch (const RelayException& error) {
        co_return AccountFamily::accountControlSentence(error).value_or(
            u"The relay did not cancel it ("_s + error.message() + u")."_s);
    } catch (const std::exception&) {
        co_return u"Could not reach the relay. Try again when you are online."_s;
    }
    if (self.gone())
        co_return std::nullopt;
    // Taken before clearEraseAt(), so the choice to reconnect rests on the state the device was in
    // when the report was withdrawn.
    const bool wasHeld = m_hooks.eraseHeld();
    m_hooks.clearEraseAt();
    logState(u"lost"_s, u"report_cancelled"_s);
    m_hooks.notify();
    if (wasHeld) {
        // The relay cut this held device off: only a fresh channel joins again.
        m_relay.connection().dispose();
        auto connecting = m_relay.connectChannel();
        co_await std::move(connecting);
    }
    co_return std::nullopt;
}

// Local checks come first, then the verifiers, then the relay, and the app PIN changes last. None
// means success, but it also comes back when the object goes away midway, so it does not prove
// that the relay agreed.
QCoro::Task<std::optional<QString>> LostReports::notMe(QString deviceId, QString currentPin, QString newPin)
{
    const LifeToken::Watch self = m_life.watch();
    if (m_hooks.decoySession())
        co_return std::nullopt;
    if (std::optional<QString> refusal = AppPin::validate(newPin))
        co_return refusal;
    // The new PIN also becomes the app PIN below, and the duress secret opens the decoy session at
    // the lock screen, so the two must differ. The sentence for a match does not mention duress.
    auto colliding = m_lock.duressMatches(newPin);
    const bool collides = co_await std::move(colliding);
    if (self.gone())
        co_return std::nullopt;
    if (collides)
        co_return kTooEasy;
    const std::optional<QString> token = m_hooks.settings().account.token;
    if (!token)
        co_return kNoSession;
    PinSignIn& signIn = m_account.signIn();
    auto verifyingCurrent = signIn.verifierFor(currentPin);
    const std::optional<QString> currentVerifier = co_await std::move(verifyingCurrent);
    if (self.gone())
        co_return std::nullopt;
    auto verifyingNew = signIn.verifierFor(newPin);
    const std::optional<QString> newVerifier = co_await std::move(verifyingNew);
    if (self.gone())
        co_return std::nullopt;
    if (!currentVerifier || !newVerifier)
        co_return u"There is no identity on this "_s + tx(u"device"_s) + u" yet."_s;
    // A copy held by the coroutine: the saves after the relay's answer use it and not m_hooks,
    // which cannot be reached once this object is gone.
    const auto store = m_hooks.store;
    try {
        // A registration still running would store its device token over
        // the one the relay gives back here.
        auto settling = m_account.devices().registrationSettled();
        co_await std::move(settling);
        if (self.gone())
            co_return std::nullopt;
        auto tokening = m_account._deviceToken();
        const std::optional<QString> deviceToken = co_await std::move(tokening);
        if (self.gone())
            co_return std::nullopt;
        // Unlike the lost report, this request is not sent without a device token.
        if (!deviceToken)
            co_return u"This device could not prove itself to the relay. Check your connection and try again."_s;
        auto proving = eraseProof();
        const std::optional<QString> proof = co_await std::move(proving);
        if (self.gone())
            co_return std::nullopt;
        const RelayApi api(m_hooks.relayUrl());
        // The new verifier goes before the current one. Both are plain strings, so the compiler
        // would not notice a swap.
        auto asking = api.notMe(*token, *deviceToken, deviceId, *newVerifier, *currentVerifier, proof);
        const NotMeResult answer = co_await std::move(asking);
        const QString accountId = !self.gone() ? m_hooks.accountId().value_or(QString()) : QString();
        co_await store->saveAccount(accountId, answer.token);
        co_await store->saveDeviceToken(answer.deviceToken);
        co_await store->savePinVerifier(*newVerifier);
        co_await store->savePinShare(answer.share);
        if (self.gone())
            co_return std::nullopt;
        m_hooks.settings().account.token = answer.token;
    } catch (const RelayException& error) {
        if (!self.gone())
            logState(u"security"_s, u"not_me_fail"_s, Json { { "e", error.message() } });
        co_return AccountFamily::accountControlSentence(error).value_or(
            u"The relay could not do that just now. Try again in a moment."_s);
    } catch (const std::exception& error) {
        if (!self.gone())
            logState(u"security"_s, u"not_me_fail"_s, Json { { "e", EventLog::errorType(error) } });
        co_return u"The relay could not be reached. Try again when you are online."_s;
    }
    // From here on the relay has already switched to the new PIN, so the steps below bring this
    // device into line with it.
    AccountControl& control = m_account.control();
    control.setAccountPinSet(true);
    auto adopting = m_account.setAppPin(newPin);
    co_await std::move(adopting);
    if (self.gone())
        co_return std::nullopt;
    co_await store->savePinLastTyped(Clock::instance().nowMs());
    if (self.gone())
        co_return std::nullopt;
    logState(u"security"_s, u"not_me"_s, Json { { "id", EventLog::shortId(deviceId) } });
    // Clearing notifies the state's listeners.
    m_account.control().clearAlert();
    // Runs after the new token is in the settings, so that the channel can join with it.
    auto connecting = m_relay.connectChannel();
    co_await std::move(connecting);
    if (self.gone())
        co_return std::nullopt;
    auto refreshing = m_account.refreshDevices();
    co_await std::move(refreshing);
    if (!self.gone())
        m_hooks.backupShareChanged(u"not_me"_s);
    co_return std::nullopt;
}

} // namespace velkani
