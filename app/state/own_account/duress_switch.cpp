/*
 * Recognises a secret pattern among taps and moves the app between the real account and a decoy
 * session on store B. touch() adds a tap either to a recording or to a sliding window, whose
 * patterns are queued; runChecks() tests them one by one through evalPattern(), and a match calls
 * switchDuress(). That leaves a running decoy, or locks and tears down the real session before
 * unlockDecoy() sends the quiet alert and opens store B. Coroutines look at their life watch after
 * suspending, since the switch may go while they wait.
 */
#include "app/state/own_account/duress_switch.h"

#include "app/data/app_pin.h"
#include "app/data/message_store.h"
#include "app/data/pin_limiter.h"
#include "app/data/secure_store.h"
#include "app/state/chats/chats_family.h"
#include "app/state/own_account/app_lock.h"
#include "app/state/own_account/duress_alert.h"
#include "app/state/own_account/own_account_hooks.h"
#include "app/util/clock.h"

using namespace Qt::StringLiterals;

namespace velkani {

// ---- taps ---------------------------------------------------------------

bool DuressTaps::onLastSpot(const QString& surface, int col, int row) const
{
    // The emptiness test has to come first, as last() needs an element.
    return !m_steps.isEmpty() && m_steps.last().sameSpot(surface, col, row);
}

void DuressTaps::record(const QString& surface, int col, int row)
{
    // With the list full, further taps on the sixth spot still count; only a new spot is dropped.
    if (onLastSpot(surface, col, row))
        ++m_steps.last().taps;
    else if (m_steps.size() < kMaxSteps)
        m_steps.append(DuressStep(surface, col, row, 1));
}

void DuressTaps::slide(const QString& surface, int col, int row, qint64 nowMs)
{
    // The time is stored before any return, so gaps run from the previous tap, not from the start
    // of the step.
    const std::optional<qint64> last = std::exchange(m_lastTapMs, nowMs);
    const bool restart = !last || nowMs - *last > kRestartGapMs;
    // One cell tapped at 0, 2000 and 4000 ms makes one step of three taps; at 0 and 3000 ms it
    // makes two steps of one tap; at 0 and 7000 ms the window starts over with the second tap.
    if (!restart && onLastSpot(surface, col, row) && nowMs - *last <= kSameSpotGapMs) {
        ++m_steps.last().taps;
        return;
    }
    if (m_steps.isEmpty() || restart)
        m_steps.clear();
    m_steps.append(DuressStep(surface, col, row, 1));
    // Here a seventh step pushes out the oldest, whereas a recording refuses the newest.
    if (m_steps.size() > kMaxSteps)
        m_steps.removeFirst();
}

int DuressTaps::taps() const
{
    int sum = 0;
    // Counts taps, not steps: a step of two and a step of one give 3, enough for a check.
    for (const DuressStep& step : m_steps)
        sum += step.taps;
    return sum;
}

// ---- secret, contact, visible chats ----------------------------------------

DuressSwitch::DuressSwitch(const OwnAccountHooks& hooks, const LockHooks& lock, const DuressAlertHooks& alert,
    const DuressHooks& duress, ChatsFamily& chats, AppLock& appLock, DuressAlert& quietAlert)
    : m_hooks(hooks), m_lock(lock), m_alert(alert), m_duress(duress), m_chats(chats), m_appLock(appLock),
      m_quietAlert(quietAlert)
{
}

QCoro::Task<std::optional<QString>> DuressSwitch::setSecret(QString secret)
{
    const LifeToken::Watch self = m_life.watch();
    secret = secret.trimmed();
    if (!Duress::plausible(secret))
        co_return u"Use at least 4 characters."_s;
    // The decoy session gets the answer of a successful save, while the stored secret stays as it
    // is.
    if (m_hooks.decoySession())
        co_return std::nullopt;
    const auto store = m_hooks.store;
    const QString phrase = (co_await store->readMnemonic()).value_or(QString()).trimmed().toLower();
    // Case and extra white space in the entry are ignored. On the lock screen the real secret goes
    // before the duress secret, so one equal to the phrase or the app PIN could not open the decoy
    // there.
    if (!phrase.isEmpty() && phrase == secret.toLower().simplified())
        co_return u"That is your recovery phrase. Choose something else."_s;
    bool isAppPin = false;
    try {
        const std::optional<QString> record = co_await store->readAppPin();
        isAppPin = record && co_await AppPin::verify(secret, record);
    } catch (const std::exception&) {
        // A PIN that cannot be checked does not block the secret.
    }
    if (isAppPin)
        co_return u"Choose something else."_s;
    const QString salt = co_await store->readOrCreateDuressSalt();
    const QString check = co_await Duress::check(salt, secret);
    co_await store->saveDuressCheck(check);
    self.check();
    // The cached pair goes only after the save: if that throws, the old secret goes on matching;
    // otherwise the next check reads the new values.
    m_salt.reset();
    m_check.reset();
    co_return std::nullopt;
}

QCoro::Task<> DuressSwitch::setContact(std::optional<QString> contactId)
{
    const LifeToken::Watch self = m_life.watch();
    // None and blank both become an empty id, which the quiet alert treats as no contact.
    const QString id = contactId.value_or(QString()).trimmed();
    m_duress.setContact(id);
    // In the decoy session only the value in memory changes.
    if (!m_hooks.decoySession()) {
        const auto store = m_hooks.store;
        co_await store->saveDuressContact(id);
    }
    self.check();
    m_hooks.notify();
}

QCoro::Task<> DuressSwitch::setVisible(QString contactId, bool visible)
{
    const LifeToken::Watch self = m_life.watch();
    QStringList list = m_duress.visibleChats();
    // Removing first keeps the list free of duplicates; a chat made visible again moves to the
    // end.
    list.removeAll(contactId);
    if (visible)
        list.append(contactId);
    m_duress.setVisibleChats(list);
    if (!m_hooks.decoySession()) {
        const auto store = m_hooks.store;
        co_await store->saveDuressVisible(list);
        self.check();
        MessageStore& messages = m_alert.messages();
        // The set is in place before the mirror is enabled below, so mirroring begins with the new
        // choice.
        messages.decoyVisible() = QSet<QString>(list.begin(), list.end());
        if (list.isEmpty()) {
            co_await messages.disableMirror();
        } else {
            const QString key = co_await store->readOrCreateStoreBKey();
            self.check();
            co_await m_alert.messages().enableMirror(key);
        }
    }
    self.check();
    m_hooks.notify();
}

// ---- recording -------------------------------------------------------------

void DuressSwitch::publishRecording()
{
    m_duress.publishRecording(m_recorded.taps(), int(m_recorded.steps().size()));
}

void DuressSwitch::startRecording()
{
    // The first round is left alone here, so the confirming round can be compared with it; only
    // resetRecording() forgets both.
    m_recorded.clear();
    m_duress.setRecording(true);
    publishRecording();
}

void DuressSwitch::stopRecording()
{
    m_duress.setRecording(false);
    publishRecording();
}

void DuressSwitch::resetRecording()
{
    m_recorded.clear();
    m_firstRecording.reset();
    m_duress.setRecording(false);
    publishRecording();
}

void DuressSwitch::keepFirstRecording()
{
    // A copy, since startRecording() clears the recorded steps for the next round.
    m_firstRecording = m_recorded.steps();
}

// ---- recognition -----------------------------------------------------------

QString DuressSwitch::surface() const
{
    // The lock goes before the route, whose depth may be anything underneath. The surface is part
    // of a step, so the same cell on tabs 0 and 2 ("home0", "home2") makes two steps.
    if (m_lock.appLockOn() && m_lock.locked())
        return u"lock"_s;
    if (m_duress.routeDepth() == 0)
        return u"home"_s + QString::number(m_chats.homeTab());
    return u"push"_s;
}

void DuressSwitch::touch(int col, int row)
{
    const QString where = surface();
    // Taps being recorded never reach the window, so practising the pattern cannot set off the
    // switch.
    if (m_duress.recording()) {
        m_recorded.record(where, col, row);
        publishRecording();
        return;
    }
    m_window.slide(where, col, row, Clock::instance().nowMs());
    if (m_window.taps() < kCheckFromTaps)
        return;
    // From the third tap on, each tap queues the window as it stands now; later taps would change
    // it before the check gets its turn.
    m_checks.push_back(Duress::patternSecret(m_window.steps()));
    if (!m_checking) {
        auto checking = runChecks();
        Q_UNUSED(checking);
    }
}

QCoro::Task<> DuressSwitch::runChecks()
{
    const LifeToken::Watch self = m_life.watch();
    // A QCoro task runs at once up to its first suspension, so the flag is set before another
    // touch() can start a second runner.
    m_checking = true;
    while (!self.gone() && !m_checks.empty()) {
        const QString secret = m_checks.front();
        m_checks.pop_front();
        auto checking = evalPattern(secret);
        co_await std::move(checking);
    }
    // evalPattern() swallows its exceptions, so the loop cannot be left with the flag still set.
    if (!self.gone())
        m_checking = false;
}

QCoro::Task<bool> DuressSwitch::matchesStored(QString secret)
{
    const LifeToken::Watch self = m_life.watch();
    const auto store = m_hooks.store;
    if (!m_salt) {
        const QString salt = co_await store->readOrCreateDuressSalt();
        self.check();
        // Read into a local and stored after the life check, so no member is written once the
        // switch has gone.
        m_salt = salt;
    }
    if (!m_check) {
        const std::optional<QString> check = co_await store->readDuressCheck();
        self.check();
        // A missing check value is not cached: the store is asked again each time until a secret
        // is set.
        if (!check)
            co_return false;
        m_check = check;
    }
    const bool matched = co_await Duress::matches(*m_salt, secret, m_check);
    co_return matched;
}

QCoro::Task<> DuressSwitch::evalPattern(QString secret)
{
    const LifeToken::Watch self = m_life.watch();
    try {
        const bool matched = co_await matchesStored(secret);
        if (!matched)
            co_return;
        self.check();
        // Cleared before the switch, so the next tap begins a new pattern instead of extending the
        // matched one.
        m_window.clear();
        auto switching = switchDuress();
        co_await std::move(switching);
    } catch (const std::exception&) {
        // A check that cannot run is no match; a failing switch stays where it is.
    }
}

// ---- the switch --------------------------------------------------------------

QCoro::Task<> DuressSwitch::switchDuress()
{
    const LifeToken::Watch self = m_life.watch();
    // The same secret works both ways: within the decoy session it leads back.
    if (m_hooks.decoySession()) {
        co_await leaveDecoy();
        co_return;
    }
    if (!m_lock.locked()) {
        m_lock.setLocked(true);
        const auto store = m_hooks.store;
        // Saved before the teardown, so the stored state already says locked if that is
        // interrupted.
        co_await store->saveLocked(true);
        self.check();
        m_hooks.notify();
        co_await m_appLock.teardownSession();
    }
    self.check();
    co_await unlockDecoy();
}

QCoro::Task<> DuressSwitch::leaveDecoy()
{
    const LifeToken::Watch self = m_life.watch();
    // Store B is closed while the decoy flag still stands; dropping the flag first would let it
    // pass for the real store.
    co_await m_appLock.teardownSession();
    self.check();
    m_alert.messages().setDecoyActive(false);
    m_duress.setDecoySession(false);
    const auto store = m_hooks.store;
    // The lock's settings are read anew from the secure store, not carried over from the decoy
    // session.
    const bool appLock = co_await store->readAppLock();
    const std::optional<QString> record = co_await store->readAppPin();
    self.check();
    m_lock.setAppLockOn(appLock);
    UserSettings& settings = m_hooks.settings();
    settings.account.appPinSet = record.has_value();
    // Six digits are assumed when the record does not tell.
    settings.account.appPinDigits = AppPin::digitsOf(record).value_or(6);
    // Needed even with the app lock off: unlock() returns at once when not locked and would leave
    // the real account closed.
    m_lock.setLocked(true);
    co_await store->saveLocked(true);
    self.check();
    if (appLock)
        m_hooks.notify();
    else
        co_await m_appLock.unlock();
}

QCoro::Task<> DuressSwitch::openStoreB()
{
    const LifeToken::Watch self = m_life.watch();
    self.check();
    const auto store = m_hooks.store;
    const QString key = co_await store->readOrCreateStoreBKey();
    // Prepared before any flag changes, so a failure up to here leaves the session marked as real.
    co_await MessageStore::ensureStoreB(key);
    self.check();
    m_duress.setDecoySession(true);
    MessageStore& messages = m_alert.messages();
    // Marked before store B is opened, and the mirror goes off because its target now becomes the
    // main store.
    messages.setDecoyActive(true);
    co_await messages.disableMirror();
    self.check();
    co_await m_alert.messages().openAt(MessageStore::storeBPath(), key);
    self.check();
    const bool byReceived = m_hooks.settings().display.messageOrder == MessageOrder::received;
    QList<Conversation> chats = co_await m_alert.messages().loadConversations(byReceived);
    self.check();
    // The decoy's chats replace the lists before the lock opens, so no real chat shows in between.
    m_duress.openDecoyLists(std::move(chats));
    m_lock.setLocked(false);
    co_await store->saveLocked(false);
    co_await resetPinTries();
}

QCoro::Task<> DuressSwitch::resetPinTries()
{
    std::optional<QString>& record = m_hooks.settings().account.pinLimiterRecord;
    const PinLimiter tries = PinLimiter::decode(record);
    // With no misses and no lockout there is nothing to forget, which spares a write.
    if (tries.n() == 0 && tries.until() == 0)
        co_return;
    // The lock's limiter reads the record again once it changed.
    record = PinLimiter().encode();
    try {
        const auto store = m_hooks.store;
        co_await store->saveAppPinFail(*record);
    } catch (const std::exception&) {
        // Memory holds the reset; the next save writes it.
    }
}

QCoro::Task<bool> DuressSwitch::unlockDecoy()
{
    const LifeToken::Watch self = m_life.watch();
    // Must come first: the alert needs the real store and identity, and takes them down again
    // before store B opens.
    co_await m_quietAlert.send();
    bool opened = true;
    try {
        co_await openStoreB();
    } catch (const std::exception&) {
        // C++ allows no co_await inside a catch handler, so the failure is only noted here and
        // cleaned up below.
        opened = false;
    }
    if (self.gone())
        co_return false;
    if (opened) {
        m_hooks.notify();
        co_return true;
    }
    m_duress.setDecoySession(false);
    // A store B opened halfway must not pass for the real store.
    co_await m_alert.messages().close();
    if (!self.gone())
        m_alert.messages().setDecoyActive(false);
    co_return false;
}

} // namespace velkani
