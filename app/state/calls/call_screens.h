#pragma once

// What ties the call screens to the rest of the window: whether the
// one-to-one or the group call screen is minimised to its pill, how many
// group call screens are mounted, and the group call's name for the pill.
// Main thread only.

#include <QString>

#include <functional>
#include <optional>

namespace velkani {

struct CallScreensHooks {
    std::function<bool&()> callMinimized;
    std::function<bool&()> groupCallMinimized;
    std::function<int&()> groupCallScreens;
    std::function<bool()> groupCallActive;
    // The group of the group engine's current call; none without one.
    std::function<std::optional<QString>()> currentGroupCall;
    // The name of the group's conversation; none without one.
    std::function<std::optional<QString>(const QString& groupId)> groupName;
    std::function<void()> notify;
    // Notifies on the event loop's next turn, once the screens now being
    // built have drawn their frame.
    std::function<void()> notifySoon;
};

class CallScreens {
public:
    // Mounted group call screens are counted up to this.
    static constexpr int kMaxGroupCallScreens = 99;

    explicit CallScreens(CallScreensHooks hooks) : m_hooks(std::move(hooks)) { }

    // The screen's "back to the app" minimises, the call pill restores.
    void setCallMinimized(bool minimized);
    // Only while a group call is active.
    void minimizeGroupCall();
    // A mount clears the group call's minimised mark; listeners hear of it
    // after the next frame.
    void groupCallScreenMounted(bool mounted);
    // "Group" without a current call or a named group.
    QString groupCallName() const;

private:
    CallScreensHooks m_hooks;
};

} // namespace velkani
