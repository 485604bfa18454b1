/*
 * Polls the relay's security notices, one poll at a time, and acts on the answer. refresh guards
 * the poll and hands the stored token to fetchNotices, which copies the relay's PIN state into
 * members, starts uploads still owed and passes notices above the stored cursor to takeFresh for
 * cards and a notification. The PIN-reset wait is a separate path, kept both in the account
 * settings and in the store. A coroutine here can outlive the object, so the longer ones hold a
 * weak pointer to m_life and test it before going on with members.
 */
#include "app/state/account/account_control.h"

#include "app/crypto/identity/velkani_identity.h"
#include "app/crypto/primitives/bytes.h"
#include "app/crypto/primitives/encoding.h"
#include "app/data/secure_store.h"
#include "app/diag/event_log.h"
#include "app/net/relay/relay_exception.h"
#include "app/state/account/security_texts.h"
#include "app/state/common/state_log.h"
#include "app/util/clock.h"
#include "app/util/optional_text.h"

#include <algorithm>
#include <stdexcept>

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

constexpr int kNonceBytes = 32;

QDateTime now()
{
    return QDateTime::fromMSecsSinceEpoch(Clock::instance().nowMs(), Qt::UTC);
}

// A notice whose id is missing or not a number, such as the string "7", has no id here and
// fetchNotices skips it. A fractional id is cut towards zero: 7.9 becomes 7.
std::optional<qint64> numericId(const Json& notice)
{
    const auto it = notice.find("id");
    if (it == notice.end() || !it->is_number())
        return std::nullopt;
    return it->is_number_integer() ? it->get<qint64>() : qint64(it->get<double>());
}

// Starts an upload or a notification without waiting; each reports its own
// failures, and QCoro keeps a started coroutine alive when its handle is dropped.
void startUnawaited(QCoro::Task<> task)
{
    Q_UNUSED(task);
}

// A restart of the state may drop this family while one of its coroutines
// waits on the relay or the store; the coroutine then ends at its next step.
class FamilyGone : public std::runtime_error {
public:
    FamilyGone() : std::runtime_error("account control gone") { }
};

// The weak pointer lives in the coroutine's own frame, so it can still be read when the family is
// gone. Call this after a wait and before the next use of a member.
void stillHere(const std::weak_ptr<const bool>& life)
{
    if (life.expired())
        throw FamilyGone();
}

} // namespace

AccountControl::AccountControl(std::shared_ptr<SecureStore> store, AccountHooks account, ControlHooks hooks)
    : m_store(std::move(store)), m_account(std::move(account)), m_hooks(std::move(hooks))
{
}

QCoro::Task<> AccountControl::refresh(QString why)
{
    if (m_account.decoySession() || m_busy || !m_hooks.connectWanted())
        co_return;
    // Set before the first wait, so a second call made while this one is suspended returns at the
    // guard above.
    m_busy = true;
    const std::weak_ptr<const bool> life = m_life;
    try {
        const std::optional<QString> token = co_await m_store->readToken();
        stillHere(life);
        if (hasText(token))
            co_await fetchNotices(why, *token);
    } catch (const FamilyGone&) {
        // m_busy is not reset here: the object that held it no longer exists.
        co_return;
    } catch (const std::exception& error) {
        // An ordinary error can also arrive after the family has gone, and then m_busy below must
        // not be written.
        if (life.expired())
            co_return;
        logState(u"security", u"ac_refresh_fail", Json { { "why", why }, { "e", EventLog::errorType(error) } });
    }
    m_busy = false;
}

QCoro::Task<> AccountControl::fetchNotices(QString why, QString token)
{
    const std::weak_ptr<const bool> life = m_life;
    // At the first join the device record may still be on its way: the notice
    // feed answers only a registered device, so this waits for or makes it.
    const std::optional<QString> deviceToken = co_await m_hooks.deviceToken();
    stillHere(life);
    const qint64 cursor = co_await m_store->readNoticeCursor();
    const RelayApi api(m_account.relayUrl());
    auto call = api.securityNotices(token, deviceToken.value_or(QString()));
    const SecurityNotices answer = co_await std::move(call);
    stillHere(life);

    m_accountPinSet = answer.pinSet;
    m_pinRecoverySet = answer.recoverySet;
    const bool recoveryPending = hasText(co_await m_store->readPinRecoveryPending());
    stillHere(life);
    // The relay's answer decides: a secret still stored as pending is sent only while the relay
    // reports no recovery set.
    if (!m_pinRecoverySet && recoveryPending)
        startUnawaited(sendPinRecovery());
    const std::optional<QString> owed = co_await m_store->readPinPending();
    stillHere(life);
    if (hasText(owed))
        startUnawaited(sendPendingPin(*owed));
    m_oldBackupsAt = answer.oldBackupsAt;
    if (m_oldBackupsAt && m_oldBackupsAt->toMSecsSinceEpoch() <= Clock::instance().nowMs() && m_hooks.oldBackupsDue)
        m_hooks.oldBackupsDue();

    const bool verifierStored = hasText(co_await m_store->readPinVerifier());
    stillHere(life);
    const AccountSettings& account = m_account.account();
    // All four conditions must hold for the set-up to count as done. A PIN known to the relay with
    // its verifier stored still needs set-up if the app PIN has 4 digits instead of 6.
    m_needsPinSetup = !(m_accountPinSet && verifierStored && account.appPinSet && account.appPinDigits == 6);

    m_notices.clear();
    std::vector<Json> fresh;
    // Starting from the stored cursor means the maximum below can never lower it. With cursor 10
    // and ids 9, 12, 11, m_notices gets all three, 12 and 11 are fresh, and the new cursor is 12.
    qint64 newCursor = cursor;
    for (const Json& notice : answer.notices) {
        const auto id = numericId(notice);
        if (!id)
            continue;
        m_notices.push_back(notice);
        if (*id > cursor) {
            fresh.push_back(notice);
            newCursor = std::max(newCursor, *id);
        }
    }
    if (!fresh.empty()) {
        // Gets the old cursor, since zero is how takeFresh recognises a first refresh. If the save
        // that follows fails, the same notices count as fresh again at the next poll.
        takeFresh(fresh, cursor);
        co_await m_store->saveNoticeCursor(newCursor);
        stillHere(life);
    }
    logState(
        u"security", u"ac_refresh", Json { { "why", why }, { "pin", answer.pinSet }, { "n", answer.notices.size() } });
    m_account.notify();
}

void AccountControl::takeFresh(const std::vector<Json>& fresh, qint64 cursor)
{
    const std::optional<QString> myDevice = m_hooks.deviceId();
    const QDateTime at = now();
    const auto needs = [&](const Json& notice) { return needsPerson(notice, myDevice, m_pinChangeSentAt, at); };
    // One poll raises at most one system notification, for the first matching notice in feed
    // order, however many cards it queues.
    const auto toNotify = std::find_if(fresh.begin(), fresh.end(), needs);
    // On an installation's first refresh the existing notices are history.
    if (cursor <= 0 || toNotify == fresh.end())
        return;
    // Keeps a notice that is already queued or on show from getting a second card. An alert
    // without a numeric id never matches, because every fresh notice has one.
    const auto known = [this](const Json& notice) {
        const auto sameId = [&](const Json& other) { return numericId(other) == numericId(notice); };
        return std::any_of(m_alertQueue.begin(), m_alertQueue.end(), sameId) || (m_alert && sameId(*m_alert));
    };
    // Walks the feed backwards, so the last entry gets the first card: fresh notices 12, 11 are
    // queued as 11, 12.
    for (auto it = fresh.rbegin(); it != fresh.rend(); ++it) {
        if (needs(*it) && !known(*it))
            m_alertQueue.push_back(*it);
    }
    // A card already on show is left in place; the queue moves on when it is dismissed.
    if (!m_alert && !m_alertQueue.empty()) {
        m_alert = m_alertQueue.front();
        m_alertQueue.pop_front();
    }
    startUnawaited(notifySecurity(*toNotify));
}

void AccountControl::dismissAlert()
{
    m_alert.reset();
    if (!m_alertQueue.empty()) {
        m_alert = m_alertQueue.front();
        m_alertQueue.pop_front();
    }
    m_account.notify();
}

void AccountControl::clearAlert()
{
    m_alert.reset();
    m_account.notify();
}

// Takes the notice by value because the list it came from is gone once fetchNotices ends. The hook
// is called before the first wait and no member is used after it, so there is no life check.
QCoro::Task<> AccountControl::notifySecurity(Json notice)
{
    auto showing = m_hooks.showSecurityNotice(securityNoticeTitle(notice), securityNoticeLine(notice));
    co_await std::move(showing);
}

QCoro::Task<> AccountControl::sendPendingPin(QString verifier)
{
    const std::weak_ptr<const bool> life = m_life;
    const std::optional<QString> token = co_await m_store->readToken();
    if (!hasText(token) || life.expired())
        co_return;
    const std::optional<QString> deviceToken = co_await m_hooks.deviceToken();
    if (!hasText(deviceToken) || life.expired())
        co_return;
    try {
        const RelayApi api(m_account.relayUrl());
        auto call = api.putPin(*token, *deviceToken, verifier);
        const QString share = co_await std::move(call);
        // The pending entry is cleared last: if either save before it throws, the verifier is
        // still owed and the next refresh sends it again.
        co_await m_store->savePinVerifier(verifier);
        co_await m_store->savePinShare(share);
        co_await m_store->savePinPending(std::nullopt);
        stillHere(life);
        m_pinChangeWaitS = 0;
        // takeFresh passes this time to needsPerson when it judges later notices.
        m_pinChangeSentAt = now();
        logState(u"security", u"pin_change_sent");
        m_account.notify();
    } catch (const FamilyGone&) {
    } catch (const RelayDeviceTooNew& tooNew) {
        if (life.expired())
            co_return;
        // The verifier stays pending in the store; this records the wait the relay gave, and a
        // later success sets it back to 0.
        m_pinChangeWaitS = tooNew.settlesIn;
        m_account.notify();
    } catch (const std::exception&) {
        // Still owed: the next refresh tries again.
    }
}

QCoro::Task<> AccountControl::sendPinRecovery()
{
    const std::weak_ptr<const bool> life = m_life;
    const std::optional<QString> secret = co_await m_store->readPinRecoveryPending();
    const std::optional<QString> token = co_await m_store->readToken();
    // The life test comes first so that m_account is not touched once the family is gone.
    if (life.expired() || !hasText(secret) || !hasText(token) || m_account.decoySession())
        co_return;
    const std::optional<QString> deviceToken = co_await m_hooks.deviceToken();
    if (!hasText(deviceToken) || life.expired())
        co_return;
    try {
        const RelayApi api(m_account.relayUrl());
        auto call = api.putPinRecovery(*token, *deviceToken, *secret);
        co_await std::move(call);
        co_await m_store->_d(u"velkani.pin_recovery_pending"_s);
        stillHere(life);
        m_pinRecoverySet = true;
        logState(u"security", u"pin_recovery_set");
        m_account.notify();
    } catch (const FamilyGone&) {
    } catch (const std::exception& error) {
        // When the upload itself throws, the secret is still pending, so a later poll starts this
        // again while the relay reports no recovery set.
        logState(u"security", u"pin_recovery_wait", Json { { "e", EventLog::errorType(error) } });
    }
}

QCoro::Task<std::optional<PinStatus>> AccountControl::pinStatus(RelayApi api, const VelkaniIdentity& identity)
{
    // The challenge is signed before the first wait: `identity` is the caller's.
    const QString identityKey = base64(identity.identityKey());
    // A signer of its own is built from the words before the first wait, so the caller's reference
    // is not used after it. The signature is made later, once the nonce has arrived.
    const VelkaniIdentity signer = VelkaniIdentity::fromMnemonic(identity.mnemonic());
    try {
        auto challengeCall = api.loginChallenge(identityKey);
        const LoginChallenge challenge = co_await std::move(challengeCall);
        const auto nonce
            = QByteArray::fromBase64Encoding(challenge.nonce.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        // Only a nonce that is valid base64 and exactly 32 bytes long is signed; one of 31 bytes
        // ends in none, like any other failure.
        if (!nonce || nonce.decoded.size() != kNonceBytes)
            co_return std::nullopt;
        const QString signature = base64(bytesOf(signer.sign(bytesOf(nonce.decoded))));
        auto statusCall = api.pinStatus(challenge.challenge, signature);
        const PinStatus status = co_await std::move(statusCall);
        co_return status;
    } catch (const std::exception&) {
        co_return std::nullopt;
    }
}

QCoro::Task<std::optional<QString>> AccountControl::refreshResetWait()
{
    if (!m_account.account().pinResetDueAt)
        co_return std::nullopt;
    // The relay identity takes precedence when there is one.
    const VelkaniIdentity* identity = m_account.relayIdentity() ? m_account.relayIdentity() : m_account.identity();
    if (!identity)
        co_return std::nullopt;
    auto statusCall = pinStatus(RelayApi(m_account.relayUrl()), *identity);
    const std::optional<PinStatus> status = co_await std::move(statusCall);
    // A failed query proves nothing about the reset, so the recorded wait stays as it is.
    if (!status)
        co_return std::nullopt;
    // An answer without a due time means the reset no longer runs. The wait is cleared before the
    // channel is connected.
    if (!status->resetDueAt) {
        co_await clearResetWait();
        co_await m_hooks.connectChannel();
        co_return u"The PIN reset was cancelled from one of your devices."_s;
    }
    // An unchanged due time is left alone, which avoids saving it and scheduling its notice again.
    if (status->resetDueAt->toMSecsSinceEpoch() != m_account.account().pinResetDueAt)
        co_await waitForReset(status->resetDueAt);
    co_return std::nullopt;
}

QCoro::Task<> AccountControl::waitForReset(std::optional<QDateTime> dueAt)
{
    if (!dueAt)
        co_return;
    const qint64 dueMs = dueAt->toMSecsSinceEpoch();
    m_account.account().pinResetDueAt = dueMs;
    co_await m_store->savePinResetDue(dueMs);
    auto scheduling = m_hooks.scheduleSecurity(*dueAt);
    co_await std::move(scheduling);
    m_account.notify();
}

// Zero is saved in place of a due time, while in memory the value becomes empty.
QCoro::Task<> AccountControl::clearResetWait()
{
    m_account.account().pinResetDueAt.reset();
    co_await m_store->savePinResetDue(0);
    m_account.notify();
}

} // namespace velkani
