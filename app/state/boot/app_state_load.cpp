// The start of the account's state: the settings load and its hand-overs.
#include "app/state/app_state.h"
#include "app/state/backup/backup_family.h"

#include "app/data/account_slots.h"
#include "app/data/secure_store.h"
#include "app/state/boot/startup_load.h"

using namespace Qt::StringLiterals;

namespace velkani {

QCoro::Task<> AppState::loadSettings()
{
    // The load keeps itself alive; a restart may drop this state meanwhile,
    // and the load then ends at its next step.
    auto load = std::make_shared<StartupLoad>(*this);
    auto running = load->run();
    co_await std::move(running);
}

void AppState::_publishDataReady()
{
    if (m_values.dataReady)
        return;
    m_values.dataReady = true;
    const auto convos = m_conversations ? static_cast<qint64>(m_conversations->size()) : 0;
    _log(u"lifecycle"_s, u"data_ready"_s, Json { { "convos", convos } });
    notifyListeners();
}

QCoro::Task<> AppState::_rememberAccount()
{
    auto remembering = AccountSlots::remember(AccountSlots::current(), m_settings.account.handle, m_values.accountId);
    co_await std::move(remembering);
}

void AppState::installScheduledBackupHook()
{
    if (!m_wiring)
        return;
    LaterFamilies::scheduledBackupHook() = [self = QPointer<AppState>(this)]() -> QCoro::Task<bool> {
        if (!self)
            return []() -> QCoro::Task<bool> { co_return false; }();
        return self->backup()._scheduledBackupIfDue();
    };
}

} // namespace velkani
