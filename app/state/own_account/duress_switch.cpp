#include "app/state/own_account/duress_switch.h"

#include "app/data/app_pin.h"
#include "app/data/message_store.h"
#include "app/data/pin_limiter.h"
#include "app/data/secure_store.h"
#include "app/state/app_state.h"
#include "app/state/chats/family/chats_family.h"
#include "app/state/own_account/family/own_account_family.h"
#include "app/state/weak_state.h"
#include "app/util/clock.h"

using namespace Qt::StringLiterals;

namespace velkani {

// ---- taps ---------------------------------------------------------------

bool DuressTaps::onLastSpot(const QString& surface, int col, int row) const
{
    return !m_steps.isEmpty() && m_steps.last().sameSpot(surface, col, row);
}

void DuressTaps::record(const QString& surface, int col, int row)
{
    if (onLastSpot(surface, col, row))
        ++m_steps.last().taps;
    else if (m_steps.size() < kMaxSteps)
        m_steps.append(DuressStep(surface, col, row, 1));
}

void DuressTaps::slide(const QString& surface, int col, int row, qint64 nowMs)
{
    const std::optional<qint64> last = std::exchange(m_lastTapMs, nowMs);
    const bool restart = !last || nowMs - *last > kRestartGapMs;
    if (!restart && onLastSpot(surface, col, row) && nowMs - *last <= kSameSpotGapMs) {
        ++m_steps.last().taps;
        return;
    }
    if (m_steps.isEmpty() || restart)
        m_steps.clear();
    m_steps.append(DuressStep(surface, col, row, 1));
    if (m_steps.size() > kMaxSteps)
        m_steps.removeFirst();
}

int DuressTaps::taps() const
{
    int sum = 0;
    for (const DuressStep& step : m_steps)
        sum += step.taps;
    return sum;
}

// ---- secret, contact, visible chats ----------------------------------------

DuressSwitch::DuressSwitch(AppState& state) : m_state(&state)
{
}

QCoro::Task<std::optional<QString>> DuressSwitch::setSecret(QString secret)
{
    const QPointer<AppState> state = m_state;
    secret = secret.trimmed();
    if (!Duress::plausible(secret))
        co_return u"Use at least 4 characters."_s;
    if (state->m_values.duressActive)
        co_return std::nullopt;
    const auto store = state->m_store;
    const QString phrase = (co_await store->readMnemonic()).value_or(QString()).trimmed().toLower();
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
    alive(state);
    m_salt.reset();
    m_check.reset();
    co_return std::nullopt;
}

QCoro::Task<> DuressSwitch::setContact(std::optional<QString> contactId)
{
    const QPointer<AppState> state = m_state;
    const QString id = contactId.value_or(QString()).trimmed();
    state->m_backed.duressContact = id;
    if (!state->m_values.duressActive)
        co_await state->m_store->saveDuressContact(id);
    alive(state).notifyListeners();
}

QCoro::Task<> DuressSwitch::setVisible(QString contactId, bool visible)
{
    const QPointer<AppState> state = m_state;
    QStringList list = state->m_backed.duressVisible;
    list.removeAll(contactId);
    if (visible)
        list.append(contactId);
    state->m_backed.duressVisible = list;
    if (!state->m_values.duressActive) {
        const auto store = state->m_store;
        co_await store->saveDuressVisible(list);
        MessageStore& messages = *alive(state).m_messages;
        messages.decoyVisible() = QSet<QString>(list.begin(), list.end());
        if (list.isEmpty()) {
            co_await messages.disableMirror();
        } else {
            const QString key = co_await store->readOrCreateStoreBKey();
            co_await alive(state).m_messages->enableMirror(key);
        }
    }
    alive(state).notifyListeners();
}

// ---- recording -------------------------------------------------------------

void DuressSwitch::publishRecording()
{
    m_state->update([this](AppStateValues& v) {
        v.duressRecordedTaps = m_recorded.taps();
        v.duressRecordedSpots = int(m_recorded.steps().size());
    });
}

void DuressSwitch::startRecording()
{
    m_recorded.clear();
    m_state->m_values.duressRecording = true;
    publishRecording();
}

void DuressSwitch::stopRecording()
{
    m_state->m_values.duressRecording = false;
    publishRecording();
}

void DuressSwitch::resetRecording()
{
    m_recorded.clear();
    m_firstRecording.reset();
    m_state->m_values.duressRecording = false;
    publishRecording();
}

void DuressSwitch::keepFirstRecording()
{
    m_firstRecording = m_recorded.steps();
}

// ---- recognition -----------------------------------------------------------

QString DuressSwitch::surfaceOf(const AppState& s)
{
    if (s.m_values.appLock && s.m_values.locked)
        return u"lock"_s;
    if (s.routeDepth() == 0)
        return u"home"_s + QString::number(s.chats().homeTab());
    return u"push"_s;
}

void DuressSwitch::touch(int col, int row)
{
    const QString where = surfaceOf(*m_state);
    if (m_state->m_values.duressRecording) {
        m_recorded.record(where, col, row);
        publishRecording();
        return;
    }
    m_window.slide(where, col, row, Clock::instance().nowMs());
    if (m_window.taps() < kCheckFromTaps)
        return;
    m_checks.push_back(Duress::patternSecret(m_window.steps()));
    if (!m_checking) {
        auto checking = runChecks();
        Q_UNUSED(checking);
    }
}

QCoro::Task<> DuressSwitch::runChecks()
{
    const QPointer<AppState> state = m_state;
    m_checking = true;
    while (state && !m_checks.empty()) {
        const QString secret = m_checks.front();
        m_checks.pop_front();
        co_await state->_evalPattern(secret);
    }
    if (state)
        m_checking = false;
}

QCoro::Task<bool> DuressSwitch::matchesStored(QString secret)
{
    const QPointer<AppState> state = m_state;
    const auto store = state->m_store;
    if (!m_salt) {
        const QString salt = co_await store->readOrCreateDuressSalt();
        alive(state);
        m_salt = salt;
    }
    if (!m_check) {
        const std::optional<QString> check = co_await store->readDuressCheck();
        alive(state);
        if (!check)
            co_return false;
        m_check = check;
    }
    co_return co_await Duress::matches(*m_salt, secret, m_check);
}

QCoro::Task<> DuressSwitch::evalPattern(QString secret)
{
    const QPointer<AppState> state = m_state;
    try {
        const bool matched = co_await matchesStored(secret);
        if (!matched)
            co_return;
        alive(state);
        m_window.clear();
        co_await state->switchDuress();
    } catch (const std::exception&) {
        // A check that cannot run is no match; a failing switch stays where it is.
    }
}

// ---- the switch --------------------------------------------------------------

QCoro::Task<> DuressSwitch::switchDuress()
{
    const QPointer<AppState> state = m_state;
    if (state->m_values.duressActive) {
        co_await leaveDecoy();
        co_return;
    }
    if (!state->m_values.locked) {
        state->m_values.locked = true;
        co_await state->m_store->saveLocked(true);
        alive(state).notifyListeners();
        co_await state->ownAccount()._teardownSession();
    }
    co_await alive(state)._unlockDecoy();
}

QCoro::Task<> DuressSwitch::leaveDecoy()
{
    const QPointer<AppState> state = m_state;
    co_await state->ownAccount()._teardownSession();
    AppState& s = alive(state);
    s.m_messages->setDecoyActive(false);
    s.m_values.duressActive = false;
    const auto store = s.m_store;
    const bool appLock = co_await store->readAppLock();
    const std::optional<QString> record = co_await store->readAppPin();
    AppState& after = alive(state);
    after.m_values.appLock = appLock;
    after.m_settings.account.appPinSet = record.has_value();
    after.m_settings.account.appPinDigits = AppPin::digitsOf(record).value_or(6);
    after.m_values.locked = true;
    co_await store->saveLocked(true);
    if (appLock)
        alive(state).notifyListeners();
    else
        co_await alive(state).ownAccount().unlock();
}

QCoro::Task<> DuressSwitch::openStoreB()
{
    const QPointer<AppState> state = m_state;
    const auto store = alive(state).m_store;
    const QString key = co_await store->readOrCreateStoreBKey();
    co_await MessageStore::ensureStoreB(key);
    AppState& s = alive(state);
    s.m_values.duressActive = true;
    MessageStore& messages = *s.m_messages;
    messages.setDecoyActive(true);
    co_await messages.disableMirror();
    co_await alive(state).m_messages->openAt(MessageStore::storeBPath(), key);
    const bool byReceived = alive(state).m_settings.display.messageOrder == MessageOrder::received;
    QList<Conversation> chats = co_await state->m_messages->loadConversations(byReceived);
    AppState& after = alive(state);
    after.m_conversations = std::move(chats);
    after.m_backed.callLog.clear();
    after.m_backed.stories.clear();
    after.m_values.locked = false;
    co_await store->saveLocked(false);
    co_await resetPinTries();
}

QCoro::Task<> DuressSwitch::resetPinTries()
{
    const QPointer<AppState> state = m_state;
    std::optional<QString>& record = state->m_settings.account.pinLimiterRecord;
    const PinLimiter tries = PinLimiter::decode(record);
    if (tries.n() == 0 && tries.until() == 0)
        co_return;
    // The lock's limiter reads the record again once it changed.
    record = PinLimiter().encode();
    try {
        co_await state->m_store->saveAppPinFail(*record);
    } catch (const std::exception&) {
        // Memory holds the reset; the next save writes it.
    }
}

QCoro::Task<bool> DuressSwitch::unlockDecoy()
{
    const QPointer<AppState> state = m_state;
    co_await state->ownAccount()._sendDuressAlert();
    bool opened = true;
    try {
        co_await openStoreB();
    } catch (const std::exception&) {
        opened = false;
    }
    if (!state)
        co_return false;
    if (opened) {
        state->notifyListeners();
        co_return true;
    }
    state->m_values.duressActive = false;
    // A store B opened halfway must not pass for the real store.
    co_await state->m_messages->close();
    if (state)
        state->m_messages->setDecoyActive(false);
    co_return false;
}

} // namespace velkani
