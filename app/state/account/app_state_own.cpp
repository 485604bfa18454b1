// The state's own-account families (own_families.h): behaviour settings,
// lost-device reports, the account's life on this device and the own
// profile. Each operation forwards to its family.
#include "app/state/app_state.h"

#include "app/state/account/own_families.h"

namespace velkani {

// Builds the families on first use, so the operations below need no set-up call and their order
// does not matter. AppState owns the families and hands them a reference to itself, so they may
// use it only while it lives.
OwnFamilies& AppState::own()
{
    if (!m_own)
        m_own = std::make_unique<OwnFamilies>(*this);
    return *m_own;
}

void AppState::setLowPower(bool on)
{
    own().behaviour.setLowPower(on);
}

void AppState::setShowE2eBanner(bool on)
{
    own().behaviour.setShowE2eBanner(on);
}

void AppState::setCalmMode(bool on)
{
    own().behaviour.setCalmMode(on);
}

// A plain function and not a coroutine: the family's task goes straight to the caller. An
// exception thrown inside it therefore shows up only where the task is awaited. The other
// operations here that return a task work alike.
QCoro::Task<> AppState::setSafetyNudge(bool on)
{
    return own().behaviour.setSafetyNudge(on);
}

QCoro::Task<> AppState::setSafetyBlur(bool on)
{
    return own().behaviour.setSafetyBlur(on);
}

QCoro::Task<> AppState::setSendFullQuality(bool on)
{
    return own().behaviour.setSendFullQuality(on);
}

QCoro::Task<> AppState::setLinkPreviews(bool on)
{
    return own().behaviour.setLinkPreviews(on);
}

// Taken by value and moved on, so the task never depends on a string of the caller that may be
// gone before it ends.
QCoro::Task<> AppState::setRelayUrl(QString url)
{
    return own().behaviour.setRelayUrl(std::move(url));
}

QCoro::Task<bool> AppState::testRelay()
{
    return own().behaviour.testRelay();
}

QCoro::Task<> AppState::setShowNotifAvatars(bool on)
{
    return own().behaviour.setShowNotifAvatars(on);
}

QCoro::Task<> AppState::setShowMessagePreviews(bool on)
{
    return own().behaviour.setShowMessagePreviews(on);
}

QCoro::Task<> AppState::setNotifyPolicy(QString policy)
{
    return own().behaviour.setNotifyPolicy(std::move(policy));
}

QCoro::Task<> AppState::setQuickActions(QStringList names)
{
    return own().behaviour.setQuickActions(std::move(names));
}

QCoro::Task<> AppState::setDoubleTapAction(QString action)
{
    return own().behaviour.setDoubleTapAction(std::move(action));
}

QCoro::Task<> AppState::setMenuItem(QString name, bool on)
{
    return own().behaviour.setMenuItem(std::move(name), on);
}

QCoro::Task<> AppState::setTestingTools(bool on)
{
    return own().behaviour.setTestingTools(on);
}

void AppState::markTourSeen()
{
    own().behaviour.markTourSeen();
}

QCoro::Task<> AppState::askNotificationPermission()
{
    return own().behaviour.askNotificationPermission();
}

QCoro::Task<std::optional<int>> AppState::reportOtherDevicesLost()
{
    return own().lost.reportOtherDevicesLost();
}

// An absent PIN is passed on as absent and not as an empty text, so the family can tell the two
// apart.
QCoro::Task<std::optional<QString>> AppState::cancelLostReport(std::optional<QString> pin)
{
    return own().lost.cancelLostReport(std::move(pin));
}

// All three arguments are strings, so a swapped pair would still compile: the PIN in force comes
// before the new one.
QCoro::Task<std::optional<QString>> AppState::notMe(QString deviceId, QString currentPin, QString newPin)
{
    return own().lost.notMe(std::move(deviceId), std::move(currentPin), std::move(newPin));
}

// Being const, this cannot build the families as own() does. While there are none it answers
// "fast", so merely asking for the lane creates nothing.
QString AppState::lostLane() const
{
    return m_own ? m_own->lost.lostLane() : QStringLiteral("fast");
}

QCoro::Task<std::optional<QString>> AppState::deleteAccountEverywhere(std::optional<QString> pin)
{
    return own().removal.deleteAccountEverywhere(std::move(pin));
}

// A static call that gets nothing but the entry; unlike its neighbours it does not build the own
// families.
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

// Only the quality setting goes in, so the limits follow that setting at each call, and no family
// has to be built for them.
std::pair<double, int> AppState::photoPickerLimits() const
{
    return OwnProfile::photoPickerLimits(m_settings.media.sendFullQuality);
}

} // namespace velkani
