// The state's side of onboarding and of the account and app lifecycle: each
// its own class (onboarding.h, app_lifecycle.h), built on first use; the
// state forwards its public operations.
#include "app/state/app_lifecycle.h"
#include "app/state/app_state.h"
#include "app/state/common/handle_rules.h"
#include "app/state/own_account/onboarding.h"

namespace velkani {

Onboarding& AppState::onboarding()
{
    if (!m_onboarding)
        m_onboarding = std::make_unique<Onboarding>(*this);
    return *m_onboarding;
}

AppLifecycle& AppState::lifecycle()
{
    if (!m_lifecycle)
        m_lifecycle = std::make_unique<AppLifecycle>(*this);
    return *m_lifecycle;
}

QCoro::Task<std::optional<QString>> AppState::quickStart()
{
    return onboarding().quickStart();
}

QCoro::Task<> AppState::generateIdentity()
{
    return onboarding().generateIdentity();
}

QCoro::Task<> AppState::registerWithRelay()
{
    return onboarding().registerWithRelay();
}

QCoro::Task<> AppState::_acdPlace()
{
    return onboarding().acdPlace();
}

QCoro::Task<std::optional<QString>> AppState::setHandle(QString text)
{
    return onboarding().setHandle(std::move(text));
}

std::optional<QString> AppState::validateHandle(const QString& text)
{
    return HandleRules::validate(text);
}

QString AppState::autoHandle()
{
    return HandleRules::autoHandle();
}

QCoro::Task<> AppState::acceptEula()
{
    return onboarding().acceptEula();
}

QCoro::Task<> AppState::completeOnboarding()
{
    return onboarding().completeOnboarding();
}

QCoro::Task<> AppState::dismissFreshStartNotice()
{
    return onboarding().dismissFreshStartNotice();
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
