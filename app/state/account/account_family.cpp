/*
 * Builds the parts of the account family over one shared store and forwards calls to them. Most
 * methods return the part's own task unchanged, so waiting and failures are those of the part.
 * allowBioRecovery does its work here, writing to the account settings and then to the store.
 */
#include "app/state/account/account_family.h"

#include "app/data/secure_store.h"
#include "app/state/account/security_texts.h"
#include "app/state/common/handle_rules.h"

namespace velkani {

// Members are built in the order the header declares them, whatever the order here. m_restore is
// given m_signIn and m_control, and m_link is given m_restore, so those must stay declared
// earlier. The store and the onboarding hooks are moved in the last initialiser because earlier
// ones still copy them.
AccountFamily::AccountFamily(std::shared_ptr<SecureStore> store, AccountSources sources)
    : m_account(sources.account), m_store(store), m_devices(store, sources.account, std::move(sources.devices)),
      m_control(store, sources.account, std::move(sources.control)),
      m_signIn(store, sources.account, std::move(sources.signIn)), m_lost(store, std::move(sources.lost)),
      m_profile(store, std::move(sources.profile)), m_onboarding(store, sources.onboarding),
      m_restore(store, sources.onboarding, std::move(sources.restore), m_signIn, m_control),
      m_link(std::move(store), std::move(sources.onboarding), m_restore)
{
}

QCoro::Task<std::optional<QString>> AccountFamily::revokeDevice(QString deviceId)
{
    return m_devices.revokeDevice(std::move(deviceId));
}

QCoro::Task<> AccountFamily::_broadcastDeviceList(std::optional<QString> toPeer)
{
    return m_devices.broadcastDeviceList(std::move(toPeer));
}

QCoro::Task<> AccountFamily::refreshAccountControl(QString why)
{
    return m_control.refresh(std::move(why));
}

std::optional<QString> AccountFamily::accountControlSentence(const std::exception& error)
{
    // The namespace prefix is needed: without it the name would find this member and call itself.
    return velkani::accountControlSentence(error);
}

QCoro::Task<> AccountFamily::_waitForReset(std::optional<QDateTime> dueAt)
{
    return m_control.waitForReset(std::move(dueAt));
}

QCoro::Task<std::optional<Credentials>> AccountFamily::_loginWithPin(
    RelayApi api, const VelkaniIdentity& identity, PinAskKind kind)
{
    return m_signIn.loginWithPin(std::move(api), identity, kind);
}

QCoro::Task<std::optional<QString>> AccountFamily::setAppPin(QString pin)
{
    return m_signIn.setAppPin(std::move(pin));
}

QCoro::Task<> AccountFamily::allowBioRecovery()
{
    m_account.account().bioRecovery = true;
    // The local copy keeps the store alive through the wait even if the family is destroyed
    // meanwhile.
    const std::shared_ptr<SecureStore> store = m_store;
    auto saving = store->saveBioRecovery(true);
    co_await std::move(saving);
}

QCoro::Task<std::optional<QString>> AccountFamily::restoreFromPhrase(QString phrase, bool allowNewIdentity)
{
    return m_restore.restoreFromPhrase(std::move(phrase), allowNewIdentity);
}

QCoro::Task<std::optional<QString>> AccountFamily::setHandle(QString text)
{
    return m_onboarding.setHandle(std::move(text));
}

std::optional<QString> AccountFamily::validateHandle(const QString& text)
{
    return HandleRules::validate(text);
}

QString AccountFamily::autoHandle()
{
    return HandleRules::autoHandle();
}

void AccountFamily::stopLostAndProfile()
{
    m_lost.stop();
    m_profile.stop();
}

} // namespace velkani
