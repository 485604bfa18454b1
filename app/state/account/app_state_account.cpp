// The state's side of the account families: own devices, PIN sign-in and
// account control, each its own class (account_families.h); the state
// hands them what they read of it and forwards its public operations.
#include "app/state/app_state.h"

#include "app/state/account/account_families.h"
#include "app/state/account/security_texts.h"
#include "app/state/relay/relay_family.h"
#include "app/state/send/family/send_family.h"

namespace velkani {

// Gives a new set of callbacks on each call, so every family holds its own. They read the members
// at the moment they run: a family sees a changed relay URL, identity or decoy state without being
// built again. Since they capture this, none may be called once the AppState is gone.
AccountHooks AppState::accountHooks()
{
    return AccountHooks {
        [this] { return m_relayBaseUrl; },
        [this] { return m_identity ? &*m_identity : nullptr; },
        [this] {
            // The identity derived at connect comes first; until there is one the account identity
            // stands in, and with neither the result is null. The pointer is borrowed, so a caller
            // must not keep it across a change of identity.
            const auto& derived = relay().connection().relayIdentity();
            return derived ? derived.get() : (m_identity ? &*m_identity : nullptr);
        },
        [this] { return m_values.accountId; },
        [this]() -> AccountSettings& { return m_settings.account; },
        [this] { return m_values.duressActive; },
        [this] {
            // Copies the control family's results into m_values before the listeners run, so that
            // they read flags that agree with it. The test is needed because the hooks exist
            // earlier than m_accountFamilies: while the families are first being built the pointer
            // is still null.
            if (m_accountFamilies) {
                const AccountControl& control = m_accountFamilies->control;
                m_values.securityAlert = control.securityAlert().has_value();
                m_values.pinSetupNeeded = control.needsPinSetup();
            }
            // Holds only whether a reset is pending; the due time stays in the account settings.
            m_values.resetDueAt = m_settings.account.pinResetDueAt.has_value();
            notifyListeners();
        },
    };
}

// The hooks let the families reach each other and the relay by way of AppState. Several go through
// m_accountFamilies, which is set only after all three are built, so no family may call them from
// its constructor.
void AppState::buildAccountFamilies()
{
    // Built in place: the families are neither copied nor moved.
    m_accountFamilies.reset(new AccountFamilies {
        OwnDevices(m_store, accountHooks(),
            DeviceHooks {
                [this] { return relay().channel() != nullptr; },
                [this](const QString& id) {
                    // Keeps an open channel in step with a changed id; without a channel there is
                    // nothing to correct here.
                    if (RelayChannel* live = relay().channel())
                        live->deviceId = id;
                },
                [this] { return m_conversations.value_or(QList<Conversation>()); },
                [this](const QString& accountId) { return m_placement.isBlocked(accountId); },
                [this](
                    Conversation to, Json message) { return send()._sendControl(std::move(to), std::move(message)); },
            }),
        AccountControl(m_store, accountHooks(),
            ControlHooks {
                [this] { return _deviceToken(); },
                [this] { return m_accountFamilies->devices.deviceId(); },
                [this] { return m_values.connected; },
                [this] { return relay().connectChannel(); },
            }),
        PinSignIn(m_store, accountHooks(),
            SignInHooks {
                [this] { return pinAsker; },
                [this](RelayApi api, const VelkaniIdentity& identity, LoginOptions options) {
                    return relay()._loginExisting(std::move(api), identity, std::move(options));
                },
                [this](std::optional<QDateTime> dueAt) { return _waitForReset(std::move(dueAt)); },
                [this] { return _clearResetWait(); },
            }),
    });
}

// Needs buildAccountFamilies to have run. The reference lasts until the families are built again
// or dropped.
const OwnDevices& AppState::ownDevices() const
{
    return m_accountFamilies->devices;
}

const AccountControl& AppState::accountControl() const
{
    return m_accountFamilies->control;
}

QCoro::Task<> AppState::refreshAccountControl(QString why)
{
    auto refreshing = m_accountFamilies->control.refresh(std::move(why));
    co_await std::move(refreshing);
}

QCoro::Task<std::optional<QString>> AppState::refreshResetWait()
{
    auto asking = m_accountFamilies->control.refreshResetWait();
    const std::optional<QString> sentence = co_await std::move(asking);
    co_return sentence;
}

// The qualified name picks the free function of the namespace. Without it the call would find this
// member and recurse without end.
std::optional<QString> AppState::accountControlSentence(const std::exception& error)
{
    return velkani::accountControlSentence(error);
}

// The bridge from sign-in to account control: PinSignIn's hook lands here and AccountControl does
// the work, so neither class needs to know the other.
QCoro::Task<> AppState::_waitForReset(std::optional<QDateTime> dueAt)
{
    auto waiting = m_accountFamilies->control.waitForReset(std::move(dueAt));
    co_await std::move(waiting);
}

QCoro::Task<> AppState::_clearResetWait()
{
    auto clearing = m_accountFamilies->control.clearResetWait();
    co_await std::move(clearing);
}

void AppState::dismissSecurityAlert()
{
    m_accountFamilies->control.dismissAlert();
}

// LostDevice asks for the id through its own hook, which leads here, and gives up its relay check
// when the result is missing or blank.
QCoro::Task<std::optional<QString>> AppState::_ensureDeviceId()
{
    auto ensuring = m_accountFamilies->devices.ensureDeviceId();
    const std::optional<QString> id = co_await std::move(ensuring);
    co_return id;
}

QCoro::Task<> AppState::_ensureDeviceRecord()
{
    auto registering = m_accountFamilies->devices.ensureDeviceRecord();
    co_await std::move(registering);
}

QCoro::Task<> AppState::refreshDevices()
{
    auto refreshing = m_accountFamilies->devices.refreshDevices();
    co_await std::move(refreshing);
}

QCoro::Task<std::optional<QString>> AppState::revokeDevice(QString deviceId)
{
    auto revoking = m_accountFamilies->devices.revokeDevice(std::move(deviceId));
    const std::optional<QString> sentence = co_await std::move(revoking);
    co_return sentence;
}

QCoro::Task<std::optional<QString>> AppState::_deviceToken()
{
    auto reading = m_accountFamilies->devices.deviceToken();
    const std::optional<QString> token = co_await std::move(reading);
    co_return token;
}

// The placement hook sendDeviceListTo calls this with one peer and does not wait for the end.
QCoro::Task<> AppState::_broadcastDeviceList(std::optional<QString> toPeer)
{
    auto sending = m_accountFamilies->devices.broadcastDeviceList(std::move(toPeer));
    co_await std::move(sending);
}

// Not a coroutine: the family's task goes straight to the caller. The identity is passed on by
// reference, so it has to stay alive until that task has finished.
QCoro::Task<std::optional<Credentials>> AppState::_loginWithPin(
    RelayApi api, const VelkaniIdentity& identity, PinAskKind kind)
{
    return m_accountFamilies->signIn.loginWithPin(std::move(api), identity, kind);
}

QCoro::Task<std::optional<QString>> AppState::setAppPin(QString pin)
{
    auto setting = m_accountFamilies->signIn.setAppPin(std::move(pin));
    const std::optional<QString> sentence = co_await std::move(setting);
    co_return sentence;
}

} // namespace velkani
