#include "app/state/app_state.h"

#include "app/data/velkani_storage.h"
#include "app/diag/event_log.h"

namespace velkani {

AppState::AppState(QObject* parent) : ChangeNotifier(parent) {}

AppState::~AppState() = default;

QCoro::Task<> AppState::loadSettings()
{
    co_await EventLog::instance().init();
    EventLog::instance().log(u"lifecycle", u"app_start");
    // The account's settings are not read yet: the state keeps its start
    // values. The boot hint is left as it is, since these values are not the
    // account's and would overwrite its real hint.
    m_values.bootReady = true;
    EventLog::instance().log(u"lifecycle", u"boot_ready");
    notifyListeners();
    m_values.dataReady = true;
    EventLog::instance().log(u"lifecycle", u"data_ready");
    notifyListeners();
}

QCoro::Task<> AppState::shutdown()
{
    VelkaniStorage::instance().reset();
    co_return;
}

void AppState::onAppPaused() { m_paused = true; }

void AppState::onAppResumed() { m_paused = false; }

void AppState::pollShareIn() { ++m_shareInPolls; }

bool AppState::hasContact(const QString& accountId) const { return m_contacts.contains(accountId); }

QCoro::Task<std::optional<QString>> AppState::addContactFromInvite(QString accountId)
{
    m_contacts.insert(accountId);
    notifyListeners();
    co_return std::nullopt;
}

} // namespace velkani
