// The state's own-account part over the state object (own_families.h): the
// account's life on this device. Each operation forwards to its family.
#include "app/state/app_state.h"

#include "app/state/own_account/own_families.h"

namespace velkani {

OwnFamilies& AppState::own()
{
    if (!m_own)
        m_own = std::make_unique<OwnFamilies>(*this);
    return *m_own;
}

QCoro::Task<std::optional<QString>> AppState::deleteAccountEverywhere(std::optional<QString> pin)
{
    return own().removal.deleteAccountEverywhere(std::move(pin));
}

QCoro::Task<> AppState::removeAccountFromPhone(AccountEntry entry)
{
    return AccountRemoval::removeAccountFromPhone(std::move(entry));
}

QCoro::Task<std::optional<QString>> AppState::removePasskeyRecovery()
{
    return own().removal.removePasskeyRecovery();
}

QCoro::Task<std::optional<QString>> AppState::logOut()
{
    return own().removal.logOut();
}

void AppState::loadDemoChats()
{
    own().removal.loadDemoChats();
}

void AppState::replayTour()
{
    own().removal.replayTour();
}

} // namespace velkani
