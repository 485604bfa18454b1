/*
 * Secures and erases this device once the relay reports it lost. A check asks the relay, records
 * or lifts a pending erase time and passes on a flag, which counts only when it names this device
 * and its proof matches the account's phrase. Then a backup is tried, the relay is told and the
 * identity is wiped. m_phase keeps a second run out of this object, a marker file one in another
 * process with the same store root. Coroutines hold a weak pointer from life() and test it before
 * they touch members again, as stop() expires it.
 */
#include "app/state/account/lost_device.h"

#include "app/crypto/identity/velkani_identity.h"
#include "app/data/secure_store.h"
#include "app/diag/event_log.h"
#include "app/net/relay/relay_api.h"
#include "app/state/common/completion.h"
#include "app/state/common/state_log.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

void log(QStringView action, Json data = nullptr)
{
    logState(u"lost", action, std::move(data));
}

// Missing, empty and whitespace-only text all count as blank.
bool nonBlank(const std::optional<QString>& text)
{
    return text && !text->trimmed().isEmpty();
}

// Runs one backup to its end and records the result, so that a caller who
// stopped waiting leaves nothing behind to resume.
QCoro::Task<> runBackup(
    std::function<QCoro::Task<bool>()> backupNow, std::shared_ptr<std::optional<bool>> result, Completion done)
{
    try {
        auto running = backupNow();
        *result = co_await std::move(running);
    } catch (const std::exception& error) {
        logState(u"lost", u"backup_fail", Json { { "e", EventLog::errorType(error) } });
        *result = false;
    }
    // Reached after success and failure alike and only once the result is set, so a waiter that
    // wakes finds it filled.
    done.finish();
}

// True when both texts are equal; looks at every position whatever it finds.
bool sameProof(const QString& expected, const QString& given)
{
    // Differences are gathered with OR, so the time taken does not hint at where the first one
    // lies: 'a' against 'b' adds 3, and no later match clears it. Both texts must have
    // kProofLength characters, which lostProofOk tests first.
    int difference = 0;
    for (qsizetype i = 0; i < LostDevice::kProofLength; ++i)
        difference |= expected.at(i).unicode() ^ given.at(i).unicode();
    return difference == 0;
}

} // namespace

LostDevice::LostDevice(std::shared_ptr<SecureStore> store, LostHooks hooks)
    : m_store(std::move(store)), m_hooks(std::move(hooks))
{
}

LostDevice::~LostDevice() = default;

QCoro::Task<> LostDevice::checkLostQuietly(QString why, LostRunOptions options)
{
    const std::weak_ptr<const bool> watch = life();
    // The watch comes first, as no hook may be called after stop(). One check runs at a time, none
    // once the procedure has begun, and a decoy session does not ask the relay.
    if (watch.expired() || m_phase != LostPhase::none || m_checkBusy || m_hooks.decoySession())
        co_return;
    m_checkBusy = true;
    try {
        auto asking = askRelay(why, options);
        co_await std::move(asking);
    } catch (const std::exception& error) {
        if (watch.expired())
            co_return;
        log(u"check_fail", Json { { "why", why }, { "e", EventLog::errorType(error) } });
    }
    // Also reached after a logged error, so one failed check does not block the next.
    if (!watch.expired())
        m_checkBusy = false;
}

QCoro::Task<> LostDevice::askRelay(QString why, LostRunOptions options)
{
    const std::weak_ptr<const bool> watch = life();
    const std::shared_ptr<SecureStore> store = m_store;
    const std::optional<QString> token = co_await store->readToken();
    if (watch.expired() || !nonBlank(token))
        co_return;
    auto ensuring = m_hooks.ensureDeviceId();
    const std::optional<QString> deviceId = co_await std::move(ensuring);
    if (watch.expired() || !nonBlank(deviceId))
        co_return;
    // Set only when token and device id are there, so a check that could not ask the relay does
    // not hold back lostWhileLocked.
    m_lastCheckMs = Clock::instance().nowMs();
    bool pending = false;
    const RelayApi api(m_hooks.relayUrl());
    // Called when the relay reports that the erase is held. pending may be captured by reference
    // because this frame waits for the call. Without a time from the relay the erase is set to now
    // plus kDefaultHold.
    auto call = api.lostCheck(*token, *deviceId, [this, watch, &pending](std::optional<QDateTime> eraseAt) {
        if (watch.expired())
            return;
        pending = true;
        const qint64 fallback = Clock::instance().nowMs() + std::chrono::milliseconds(kDefaultHold).count();
        m_hooks.setEraseAt(eraseAt ? eraseAt->toMSecsSinceEpoch() : fallback);
    });
    const std::optional<Json> flag = co_await std::move(call);
    if (watch.expired())
        co_return;
    // An erase time is on record but the relay no longer confirms it, so the report was taken
    // back. An exception from the call skips this, so a network failure does not lift the hold.
    const bool withdrawn = !pending && m_hooks.eraseAt();
    if (withdrawn) {
        // The device may connect again.
        m_hooks.setEraseAt(std::nullopt);
        if (!m_hooks.hasChannel()) {
            auto connecting = m_hooks.connectChannel();
            Q_UNUSED(connecting);
        }
    }
    // Either way the held cover changes.
    if (pending || withdrawn)
        m_hooks.notify();
    log(u"check", Json { { "why", why }, { "open", flag.has_value() }, { "held", pending } });
    // A hold without a flag ends here; only a flag leads on to the erase.
    if (!flag)
        co_return;
    auto handling = onLostFlag(*flag, options);
    co_await std::move(handling);
}

// The tests go from cheap to costly: target, phase, marker of another process, and last the proof,
// which has to be derived from the phrase. A flag that fails one of them changes nothing on the
// device.
QCoro::Task<> LostDevice::onLostFlag(Json flag, LostRunOptions options)
{
    const std::weak_ptr<const bool> watch = life();
    if (watch.expired())
        co_return;
    // A flag that is no object or names no targets gives null here, which isLostTarget refuses.
    const Json targets = flag.is_object() ? flag.value("targets", Json()) : Json();
    auto ensuring = m_hooks.ensureDeviceId();
    const std::optional<QString> deviceId = co_await std::move(ensuring);
    if (watch.expired())
        co_return;
    if (!isLostTarget(targets, deviceId)) {
        log(u"flag_not_me");
        co_return;
    }
    if (m_phase != LostPhase::none)
        co_return;
    if (lostRunElsewhere()) {
        log(u"already_running");
        co_return;
    }
    auto checking = lostProofOk(flag.is_object() ? flag.value("proof", Json()) : Json());
    const bool proven = co_await std::move(checking);
    // A second flag may have started the procedure while the proof was checked.
    if (watch.expired() || m_phase != LostPhase::none)
        co_return;
    // The relay's word alone is not enough to erase a device: the proof must come from the phrase.
    if (!proven) {
        log(u"flag_unproven");
        co_return;
    }
    auto securing = secureAndErase(options);
    co_await std::move(securing);
}

// The order matters. Phase and marker are set before the first suspension to keep other runs out.
// The backup needs the data and the message to the relay needs the stored token, so both come
// before the wipe.
QCoro::Task<> LostDevice::secureAndErase(LostRunOptions options)
{
    const std::weak_ptr<const bool> watch = life();
    setPhase(LostPhase::securing);
    markLostRun();
    log(u"flag_received");
    if (options.canBackup && !m_hooks.storeOpen()) {
        try {
            auto opening = m_hooks.initStore();
            co_await std::move(opening);
        } catch (const std::exception&) {
            // Without the database there is nothing to back up; the erase goes on.
        }
        if (watch.expired())
            co_return;
    }
    // Asked again after initStore, which may have failed. A decoy session is not backed up, yet
    // the erase goes on.
    const bool mayBackup = options.canBackup && m_hooks.storeOpen() && !m_hooks.decoySession();
    // This hook and the next are optional; calling an empty std::function would throw.
    if (m_hooks.endCalls)
        m_hooks.endCalls();
    if (m_hooks.ensureBackupPlace)
        m_hooks.ensureBackupPlace();
    bool backedUp = false;
    if (mayBackup) {
        auto backing = finalBackup(options.budget);
        backedUp = co_await std::move(backing);
        if (watch.expired())
            co_return;
    }
    // Also false when no backup was tried. The result is only reported and does not stop the wipe.
    m_backupOk = backedUp;
    log(u"backup", Json { { "ok", backedUp } });
    auto confirming = confirmErased();
    co_await std::move(confirming);
    if (watch.expired())
        co_return;
    // The wipe may end this state (a restart): what follows it needs no member.
    const std::optional<QString> marker = lostRunFile();
    try {
        auto wiping = m_hooks.deleteIdentity();
        co_await std::move(wiping);
    } catch (const std::exception& error) {
        // Not erased: the cover keeps saying the device is being secured.
        logState(u"error", u"lost_wipe_fail", Json { { "e", EventLog::errorType(error) } });
        // Removed so that another process need not wait until the marker is old. m_phase stays at
        // securing, so this object does not start a second run.
        if (marker)
            QFile::remove(*marker);
        co_return;
    }
    if (marker)
        QFile::remove(*marker);
    if (!watch.expired())
        setPhase(LostPhase::erased);
}

// A given budget goes to one single try. Without one there are up to kBackupAttempts tries, each
// with its own limit and a pause before all but the first: three would mean try, pause, try,
// pause, try.
QCoro::Task<bool> LostDevice::finalBackup(std::optional<std::chrono::milliseconds> budget)
{
    const std::weak_ptr<const bool> watch = life();
    if (budget) {
        auto once = backupWithin(*budget);
        const bool ok = co_await std::move(once);
        co_return ok;
    }
    for (int attempt = 1; attempt <= kBackupAttempts; ++attempt) {
        if (attempt > 1)
            co_await delayFor(kBackupRetryWait);
        if (watch.expired())
            co_return false;
        auto trying = backupWithin(kBackupAttempt);
        const bool ok = co_await std::move(trying);
        if (ok)
            co_return true;
    }
    co_return false;
}

QCoro::Task<bool> LostDevice::backupWithin(std::chrono::milliseconds limit)
{
    // Shared with runBackup, which may still write to it after this frame has ended; a plain local
    // would be gone by then.
    auto result = std::make_shared<std::optional<bool>>();
    const Completion done;
    // Started but not awaited, so that the wait below can end at the limit. The backup is not
    // cancelled then, just no longer waited for.
    auto running = runBackup(m_hooks.backupNow, result, done);
    Q_UNUSED(running);
    auto waiting = done.wait(limit);
    const bool finished = co_await std::move(waiting);
    // One that runs out of time counts as failed, whatever it answers later.
    co_return finished && result->value_or(false);
}

QCoro::Task<> LostDevice::confirmErased()
{
    const std::weak_ptr<const bool> watch = life();
    const std::shared_ptr<SecureStore> store = m_store;
    try {
        const std::optional<QString> token = co_await store->readToken();
        if (watch.expired())
            co_return;
        auto ensuring = m_hooks.ensureDeviceId();
        const std::optional<QString> deviceId = co_await std::move(ensuring);
        // Without token or id the relay cannot be told; the caller goes on to the wipe all the
        // same.
        if (watch.expired() || !nonBlank(token) || !nonBlank(deviceId))
            co_return;
        auto telling = RelayApi(m_hooks.relayUrl()).confirmLostErased(*token, *deviceId);
        co_await std::move(telling);
    } catch (const std::exception&) {
        // Best effort: the relay erases a reported device on its own in time.
    }
}

QCoro::Task<bool> LostDevice::lostProofOk(Json proof)
{
    if (!proof.is_string())
        co_return false;
    // Lowered so that a proof sent in capitals matches too. The length is tested before the phrase
    // is read.
    const QString given = qstr(proof.get<std::string>()).toLower();
    if (given.size() != kProofLength)
        co_return false;
    const std::weak_ptr<const bool> watch = life();
    const std::shared_ptr<SecureStore> store = m_store;
    try {
        auto deriving = lostDeviceCode();
        const std::optional<QString> code = co_await std::move(deriving);
        if (watch.expired())
            co_return false;
        std::optional<QString> accountId = m_hooks.accountId();
        // The id may not be in memory yet; the stored one then takes its place.
        if (!nonBlank(accountId))
            accountId = co_await store->readAccountId();
        if (!code || !nonBlank(accountId))
            co_return false;
        const QString expected = VelkaniIdentity::lostProof(*code, *accountId);
        // Both lengths have to be known before sameProof, which reads kProofLength positions of
        // each text.
        co_return expected.size() == kProofLength&& sameProof(expected, given);
    } catch (const std::exception&) {
        co_return false;
    }
}

// Derived from the stored phrase at each call; a blank phrase gives none. Both the uploaded
// verifier and the expected proof are made from this code, so they rest on the same phrase.
QCoro::Task<std::optional<QString>> LostDevice::lostDeviceCode()
{
    const std::shared_ptr<SecureStore> store = m_store;
    const std::optional<QString> phrase = co_await store->readMnemonic();
    if (!nonBlank(phrase))
        co_return std::nullopt;
    const QString code = VelkaniIdentity::deriveLostCode(*phrase);
    co_return code;
}

// An entry that is no text is passed over without spoiling the rest: for the id "d1" the list [7,
// "d1"] matches, while a bare "d1" outside a list does not.
bool LostDevice::isLostTarget(const Json& targets, const std::optional<QString>& deviceId)
{
    if (!deviceId || deviceId->isEmpty() || !targets.is_array())
        return false;
    const std::string id = deviceId->toStdString();
    return std::any_of(
        targets.begin(), targets.end(), [&](const Json& target) { return target.is_string() && target == id; });
}

// Runs detached from the join housekeeping, so the state may stop or go
// while the relay answers: after every suspension it checks first.
QCoro::Task<> LostDevice::ensureLostVerifier()
{
    const std::weak_ptr<const bool> watch = life();
    if (watch.expired())
        co_return;
    const std::optional<QString> accountId = m_hooks.accountId();
    if (!nonBlank(accountId) || m_hooks.decoySession())
        co_return;
    const std::shared_ptr<SecureStore> store = m_store;
    // Read before the first suspension, so the verifier goes to the relay that was in force when
    // the call began.
    const QString relayUrl = m_hooks.relayUrl();
    try {
        const std::optional<QString> token = co_await store->readToken();
        if (watch.expired() || !nonBlank(token))
            co_return;
        const std::optional<QString> registeredFor = co_await store->readLostVerifierFor();
        // The record holds the account id and not a mere flag, so after a change of account the
        // verifier is uploaded again. A missing record never equals the id.
        if (watch.expired() || registeredFor == accountId)
            co_return;
        auto deriving = lostDeviceCode();
        const std::optional<QString> code = co_await std::move(deriving);
        if (watch.expired() || !code)
            co_return;
        auto uploading = RelayApi(relayUrl).putLostVerifier(*token, VelkaniIdentity::lostVerifier(*code));
        co_await std::move(uploading);
        // Not recorded once the state stopped: the next join uploads the same verifier again.
        if (watch.expired())
            co_return;
        // Written only after the upload: a failed one throws past this line, and a later call
        // tries again.
        auto saving = store->saveLostVerifierFor(*accountId);
        co_await std::move(saving);
        if (!watch.expired())
            log(u"verifier_registered");
    } catch (const std::exception& error) {
        if (!watch.expired())
            log(u"verifier_fail", Json { { "err", EventLog::ownErrText(error) } });
    }
}

void LostDevice::lostWhileLocked(QString why)
{
    // Counts from the last check that reached the relay call, whatever started it. If
    // kLockedRecheck were 1000 ms, a check at 5000 would turn away a call at 5999 and let one at
    // 6000 through.
    const qint64 since = Clock::instance().nowMs() - m_lastCheckMs;
    if (!m_hooks.locked() || !m_hooks.onboarded()
        || since < std::chrono::duration_cast<std::chrono::milliseconds>(kLockedRecheck).count())
        return;
    auto checking = checkLostQuietly(std::move(why));
    Q_UNUSED(checking);
}

void LostDevice::armLostLockedTick()
{
    // After stop() there is no life token, so no new tick is armed.
    if (!m_life)
        return;
    m_lockedTick = Clock::instance().schedule(kLockedTick, [this] {
        // The call that is running now stays alive until the next one fires.
        m_firedTick = std::move(m_lockedTick);
        lostWhileLocked(u"locked_tick"_s);
        // Each firing arms the next one, so the ticks go on until stop(), also while the device is
        // unlocked; lostWhileLocked decides whether to ask.
        armLostLockedTick();
    });
}

std::optional<QString> LostDevice::lostRunFile() const
{
    const std::optional<QString> root = m_hooks.storeRoot();
    if (!root)
        return std::nullopt;
    return *root + u'/' + kMarkerName;
}

// The modification time is the clock's, so that every process of the
// installation ages the marker on the same time line.
void LostDevice::markLostRun() const
{
    const std::optional<QString> path = lostRunFile();
    if (!path)
        return;
    QFile file(*path);
    const qint64 now = Clock::instance().nowMs();
    // A marker that cannot be written does not stop the erase; other processes then just do not
    // see this run.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    file.write(QByteArray::number(now));
    // Flushed before the time is set, since a later write would put the file system's own time
    // back.
    file.flush();
    file.setFileTime(QDateTime::fromMSecsSinceEpoch(now), QFileDevice::FileModificationTime);
}

bool LostDevice::lostRunElsewhere() const
{
    const std::optional<QString> path = lostRunFile();
    if (!path)
        return false;
    const QFileInfo marker(*path);
    if (!marker.exists())
        return false;
    const QDateTime modified = marker.lastModified();
    if (!modified.isValid())
        return false;
    // A marker older than kMarkerFresh is taken as left over from a run that broke off, and no
    // longer blocks. One dated in the future has a negative age and counts as fresh.
    const qint64 age = Clock::instance().nowMs() - modified.toMSecsSinceEpoch();
    return age < std::chrono::duration_cast<std::chrono::milliseconds>(kMarkerFresh).count();
}

// Dropping the token expires the weak pointers that life() gave out, so suspended coroutines end
// at their next test instead of calling hooks.
void LostDevice::stop()
{
    m_lockedTick.reset();
    m_life.reset();
}

void LostDevice::setPhase(LostPhase phase)
{
    // After the assignment, as the hook reads the new value back through phase().
    m_phase = phase;
    m_hooks.notify();
}

} // namespace velkani
