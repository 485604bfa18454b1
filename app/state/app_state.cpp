#include "app/state/app_state.h"

#include "app/data/secure_store.h"
#include "app/data/setting_defaults.h"
#include "app/data/velkani_storage.h"
#include "app/diag/event_log.h"
#include "app/l10n/lang.h"

#include <QPointer>

#include <chrono>

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

// How long the start waits for the platform's secure storage before it
// goes on in memory-only mode.
constexpr std::chrono::milliseconds kVaultPrimeLimit { 4000 };

ThemeMode themeModeNamed(const std::optional<QString>& name)
{
    if (name == u"light")
        return ThemeMode::light;
    if (name == u"dark")
        return ThemeMode::dark;
    return ThemeMode::system;
}

// A failing platform store is reported by the store itself; the state then
// starts from the defaults.
QCoro::Task<StoredSettings> readStoredSettings(std::shared_ptr<SecureStore> store)
{
    StoredSettings v;
    try {
        v.onboarded = co_await store->readOnboarded();
        v.appLock = co_await store->readAppLock();
        v.eulaAccepted = co_await store->readEulaAccepted();
        v.tourSeen = SettingDefaults::flag(co_await store->readTourSeenRaw(), true);
        v.calmMode = co_await store->readCalmMode();
        v.connected = (co_await store->readConnected()).value_or(true);
        v.themeId = (co_await store->readThemeId()).value_or(QString());
        v.themeMode = themeModeNamed(co_await store->readThemeMode());
        v.chatSkin = (co_await store->readChatSkin()).value_or(QString());
        v.surfaceSkin = (co_await store->readSurfaceSkin()).value_or(QString());
    } catch (const std::exception& error) {
        EventLog::instance().logError(u"settings_load", error);
    }
    co_return v;
}

} // namespace

AppState::AppState(QObject* parent) : ChangeNotifier(parent)
{
}

AppState::~AppState() = default;

QCoro::Task<> AppState::loadSettings()
{
    // A restart may drop this state while the load waits; the load then
    // ends at its next step. The store lives on with the load's own handle.
    QPointer<AppState> self(this);
    co_await EventLog::instance().init();
    if (!self)
        co_return;
    EventLog::instance().log(u"lifecycle", u"app_start");
    m_store = std::make_shared<SecureStore>();
    const std::shared_ptr<SecureStore> store = m_store;
    co_await store->primeWithin(kVaultPrimeLimit);
    const StoredSettings read = co_await readStoredSettings(store);
    if (!self)
        co_return;
    AppStateValues& v = m_values;
    static_cast<StoredSettings&>(v) = read;
    v.locked = v.appLock && v.onboarded && !v.welcomeBackGate;
    m_values.uiLocale = Lang::instance().pack() ? Lang::instance().pack()->code() : u"en"_s;
    m_values.bootReady = true;
    EventLog::instance().log(u"lifecycle", u"boot_ready");
    Q_EMIT bootFactsChanged(m_values.onboarded, m_values.appLock);
    notifyListeners();
    // Conversations come with the message store; until then none are loaded.
    m_values.dataReady = true;
    EventLog::instance().log(u"lifecycle", u"data_ready");
    notifyListeners();
}

QCoro::Task<> AppState::shutdown()
{
    VelkaniStorage::instance().reset();
    co_return;
}

void AppState::onAppPaused()
{
    m_paused = true;
}

void AppState::onAppResumed()
{
    m_paused = false;
}

// Without backup places, a relay connection or a PIN reset there is nothing
// to start or ask yet.
void AppState::backupTickNow()
{
}

QCoro::Task<> AppState::refreshAccountControl(QString)
{
    co_return;
}

QCoro::Task<> AppState::refreshResetWait()
{
    co_return;
}

// No duress pattern can be set up yet, so a tap matches nothing.
void AppState::duressTouch(int, int)
{
}

void AppState::duressStopRecording()
{
    m_values.duressRecording = false;
    notifyListeners();
}

void AppState::pollShareIn()
{
    ++m_shareInPolls;
}

bool AppState::hasContact(const QString& accountId) const
{
    return m_contacts.contains(accountId);
}

QCoro::Task<std::optional<QString>> AppState::addContactFromInvite(VelkaniInvite invite)
{
    m_contacts.insert(invite.accountId);
    notifyListeners();
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> AppState::attuneWithKey(EchoKey)
{
    // Joining asks the Conductor's device through the relay.
    co_return u"Connect to the relay first."_s;
}

void AppState::rejectSyncInvite()
{
    m_values.pendingSyncInvite.reset();
    notifyListeners();
}

void AppState::rejectTransferInvite()
{
    m_values.pendingTransferInvite.reset();
    notifyListeners();
}

} // namespace velkani
