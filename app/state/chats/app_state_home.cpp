// The home shell and the chat list: the facade over home_families.h.
#include "app/state/app_state.h"

#include "app/state/chats/home_families.h"
#include "app/state/own_account/family/own_account_family.h"

namespace velkani {

// Nothing is built here, so m_home must be set before the first call. The reference is not const
// although the method is, which lets const callers reach the families.
HomeFamilies& AppState::home() const
{
    return *m_home;
}

bool AppState::notifOff() const
{
    const std::optional<DeliverySnapshot>& snapshot = m_later.deliveryHealth();
    // Without a snapshot the answer is false: notifications count as off only once a snapshot says
    // so.
    return snapshot && snapshot->notificationsOff();
}

std::optional<QString> AppState::mutedNotifChannel() const
{
    const std::optional<DeliverySnapshot>& snapshot = m_later.deliveryHealth();
    // None can mean that no snapshot exists yet or that the snapshot names no muted channel;
    // callers cannot tell the two apart.
    return snapshot ? snapshot->mutedChannel() : std::nullopt;
}

bool AppState::postRestoreNotice() const
{
    return m_settings.ui.postRestoreNotice;
}

ChatLine2 AppState::chatLine2() const
{
    return m_settings.display.chatLine2;
}

ChatSwipe AppState::chatSwipe() const
{
    return m_settings.display.swipe;
}

bool AppState::appLockOn() const
{
    return m_values.appLock;
}

// Starts the locking without waiting for it, so the lock may still be in progress when this
// returns.
void AppState::lockNow()
{
    // QCoro keeps a started coroutine alive when its handle is dropped.
    auto locking = ownAccount().lockNow();
    Q_UNUSED(locking);
}

bool AppState::testingTools() const
{
    return m_settings.ui.testingTools;
}

std::optional<GroupCallInfo> AppState::groupCallInfoFor(const QString& groupId) const
{
    return m_groupCallEngine->infoFor(groupId);
}

bool AppState::inGroupCall(const QString& groupId) const
{
    // Both conditions are needed: a matching group id counts only while the engine is active, and
    // an active call in another group gives false.
    return m_groupCallEngine->active() && m_groupCallEngine->currentGroupId() == groupId;
}

int AppState::homeTab() const
{
    // The tab is kept with the home requests, not in this class, so reading and setting must both
    // go through them.
    return m_home->requests.homeTab();
}

void AppState::setHomeTab(int tab)
{
    m_home->requests.setHomeTab(tab);
}

void AppState::setDesktopListHidden(bool hidden)
{
    m_home->requests.setDesktopListHidden(hidden);
}

std::optional<QString> AppState::groupCallScreenForHome() const
{
    return m_home->requests.groupCallScreenForHome();
}

bool AppState::takeGroupCallScreen(const QString& groupId)
{
    // This call is not const, unlike wantsGroupCallScreen, which only asks. Use that one where a
    // mere look must not take the request.
    return m_home->requests.takeGroupCallScreen(groupId);
}

bool AppState::wantsGroupCallScreen(const QString& groupId) const
{
    return m_home->requests.wantsGroupCallScreen(groupId);
}

bool AppState::takeGroupCallScreenInChat(const QString& groupId)
{
    return m_home->requests.takeGroupCallScreenInChat(groupId);
}

bool AppState::discoveryAfterTour() const
{
    return m_home->requests.discoveryAfterTour();
}

void AppState::clearDiscoveryAfterTour()
{
    // There is no separate clearing step: the flag is set to false through the same object that
    // discoveryAfterTour reads.
    m_home->requests.setDiscoveryAfterTour(false);
}

bool AppState::discoveryAsked() const
{
    // Read directly from the settings, while markDiscoveryAsked goes through the home requests.
    return m_settings.discovery.asked;
}

void AppState::markDiscoveryAsked()
{
    m_home->requests.markDiscoveryAsked();
}

bool AppState::quietForPrompt() const
{
    return m_home->requests.quietForPrompt();
}

// No system setting keeps calls from ringing on this desktop host.
QCoro::Task<std::optional<QString>> AppState::ringBlockerToAsk()
{
    // The co_return makes this a coroutine, so callers can await it like any other task; it has
    // nothing to wait for and gives none.
    co_return std::nullopt;
}

void AppState::markRingBlockerAsked(const QString& gate)
{
    m_home->requests.markRingBlockerAsked(gate);
}

// Public Echoes are not available in this build: there is nothing to refresh.
void AppState::refreshAttunedPublic()
{
}

} // namespace velkani
