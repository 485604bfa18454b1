// The state's side of the account and app lifecycle: its own class
// (app_lifecycle.h), built on first use; the state forwards its public
// operations.
#include "app/state/app_lifecycle.h"
#include "app/state/app_state.h"

namespace velkani {

AppLifecycle& AppState::lifecycle()
{
    if (!m_lifecycle)
        m_lifecycle = std::make_unique<AppLifecycle>(*this);
    return *m_lifecycle;
}

QCoro::Task<> AppState::_onAccountGone(QString why)
{
    return lifecycle().onAccountGone(std::move(why));
}

QCoro::Task<std::optional<QString>> AppState::eraseThisDevice()
{
    return lifecycle().eraseThisDevice();
}

QCoro::Task<> AppState::deleteIdentity()
{
    return lifecycle().deleteIdentity();
}

QCoro::Task<std::optional<QString>> AppState::addAccount()
{
    return lifecycle().addAccount();
}

QCoro::Task<> AppState::switchToAccount(QString slot)
{
    return lifecycle().switchToAccount(std::move(slot));
}

QCoro::Task<> AppState::shutdown()
{
    return lifecycle().shutdown();
}

void AppState::onAppPaused()
{
    lifecycle().onAppPaused();
}

void AppState::onAppResumed()
{
    lifecycle().onAppResumed();
}

bool AppState::noSaveArmed() const
{
    return m_lifecycle && m_lifecycle->noSaveArmed();
}

void AppState::setArmNoSave(bool on)
{
    lifecycle().setArmNoSave(on);
}

QCoro::Task<> AppState::_savePreAuth()
{
    return lifecycle().savePreAuth();
}

} // namespace velkani
