// The state's own-account families (own_families.h): lost-device reports,
// the account's life on this device and the own profile. Each operation
// forwards to its family.
#include "app/state/app_state.h"

#include "app/state/own_account/own_families.h"

namespace velkani {

OwnFamilies& AppState::own()
{
    if (!m_own)
        m_own = std::make_unique<OwnFamilies>(*this);
    return *m_own;
}

QCoro::Task<std::optional<int>> AppState::reportOtherDevicesLost()
{
    return own().lost.reportOtherDevicesLost();
}

QCoro::Task<std::optional<QString>> AppState::cancelLostReport(std::optional<QString> pin)
{
    return own().lost.cancelLostReport(std::move(pin));
}

QCoro::Task<std::optional<QString>> AppState::notMe(QString deviceId, QString currentPin, QString newPin)
{
    return own().lost.notMe(std::move(deviceId), std::move(currentPin), std::move(newPin));
}

QString AppState::lostLane() const
{
    return m_own ? m_own->lost.lostLane() : QStringLiteral("fast");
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

QCoro::Task<> AppState::setMyAvatar(QByteArray jpeg)
{
    return own().profile.setMyAvatar(std::move(jpeg));
}

QCoro::Task<> AppState::removeMyAvatar()
{
    return own().profile.removeMyAvatar();
}

void AppState::notifyAvatarViewed(const Conversation& conversation)
{
    own().profile.notifyAvatarViewed(conversation);
}

QCoro::Task<> AppState::setMyStatus(std::optional<QString> text)
{
    return own().profile.setMyStatus(std::move(text));
}

QCoro::Task<> AppState::setMyFaceCard(QByteArray bytes)
{
    return own().profile.setMyFaceCard(std::move(bytes));
}

std::pair<double, int> AppState::photoPickerLimits() const
{
    return OwnProfile::photoPickerLimits(m_settings.media.sendFullQuality);
}

} // namespace velkani
