// The home shell and the chat list: the facade over home_families.h.
#include "app/state/app_state.h"

namespace velkani {

QList<Conversation> AppState::chatConversations() const
{
    return {};
}

// Callers must be ready for an empty optional, which is a plain answer here and not an error; the
// id itself may be empty too.
std::optional<PresenceInfo> AppState::presenceFor(const std::optional<QString>&) const
{
    return std::nullopt;
}

void AppState::presenceRowShown(const std::optional<QString>&)
{
}

std::optional<QString> AppState::peerAvatarPathFor(const std::optional<QString>&) const
{
    return std::nullopt;
}

QCoro::Task<QList<std::pair<QString, Message>>> AppState::searchAllChats(QString)
{
    co_return {};
}

QList<CircleDef> AppState::circlesSorted() const
{
    return {};
}

std::optional<CircleDef> AppState::circleForContact(const QString&) const
{
    return std::nullopt;
}

// Hands out the live map by reference, so a caller sees later changes to it and must not keep the
// reference longer than this object lives. Copy the map before a loop that might alter the
// assignments.
const std::map<QString, QString>& AppState::circleAssignments() const
{
    return m_collections.circleOf;
}

int AppState::echoActivity() const
{
    return 0;
}

bool AppState::notifOff() const
{
    return false;
}

std::optional<QString> AppState::mutedNotifChannel() const
{
    return std::nullopt;
}

bool AppState::showPhraseNudge() const
{
    return false;
}

bool AppState::postRestoreNotice() const
{
    return false;
}

QCoro::Task<> AppState::dismissPostRestoreNotice()
{
    co_return;
}

ChatLine2 AppState::chatLine2() const
{
    return ChatLine2::lastSeen;
}

ChatSwipe AppState::chatSwipe() const
{
    return {};
}

void AppState::setChatSwipe(bool, bool)
{
}

// Reads the stored setting at each call; it tells whether the lock is turned on, not whether the
// app is locked at this moment.
bool AppState::appLockOn() const
{
    return m_values.appLock;
}

void AppState::lockNow()
{
}

bool AppState::testingTools() const
{
    return false;
}

std::vector<StoryItem> AppState::myStories() const
{
    return {};
}

std::optional<GroupCallInfo> AppState::groupCallInfoFor(const QString&) const
{
    return std::nullopt;
}

bool AppState::inGroupCall(const QString&) const
{
    return false;
}

QList<Conversation> AppState::groupEligibleContacts() const
{
    return {};
}

QCoro::Task<std::optional<Conversation>> AppState::createGroup(QString, QStringList)
{
    co_return std::nullopt;
}

const QString& AppState::groupOpError() const
{
    // The function returns a reference, so the empty string has to outlive the call. A static is
    // built once, on first use, and the same object then serves each caller; a plain local would
    // leave the reference dangling.
    static const QString none;
    return none;
}

std::optional<QString> AppState::myInviteUri() const
{
    return std::nullopt;
}

QCoro::Task<> AppState::setConnectedMode()
{
    co_return;
}

int AppState::homeTab() const
{
    return 0;
}

void AppState::setHomeTab(int)
{
}

void AppState::setDesktopListHidden(bool)
{
}

bool AppState::hasUnseenMissedCall() const
{
    return false;
}

void AppState::markCallsSeen()
{
}

std::optional<QString> AppState::groupCallScreenForHome() const
{
    return std::nullopt;
}

bool AppState::takeGroupCallScreen(const QString&)
{
    return false;
}

bool AppState::discoveryAfterTour() const
{
    return false;
}

void AppState::clearDiscoveryAfterTour()
{
}

bool AppState::discoveryAsked() const
{
    return false;
}

void AppState::markDiscoveryAsked()
{
}

bool AppState::quietForPrompt() const
{
    return false;
}

QCoro::Task<std::optional<QString>> AppState::ringBlockerToAsk()
{
    co_return std::nullopt;
}

void AppState::markRingBlockerAsked(const QString&)
{
}

void AppState::refreshAttunedPublic()
{
}

} // namespace velkani
