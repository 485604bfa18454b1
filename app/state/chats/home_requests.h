#pragma once

// The home shell's requests and marks on the state: the tab it shows, the
// folded desktop list, the calls seen, the group call screen it owes, the
// discovery question after the tour, whether the state is quiet enough for
// a question, and the ring blockers already asked about. Main thread only.

#include "app/state/chats/chats_hooks.h"

#include <QString>

#include <optional>

namespace velkani {

class HomeRequests {
public:
    HomeRequests(const ChatHomeSources& home, const ChatShellSources& shell);

    // Written by the shell on every build; a plain field, never notified.
    int homeTab() const { return m_homeTab; }
    void setHomeTab(int tab) { m_homeTab = tab; }

    // Stored, saved and notified only when it changes.
    bool desktopListHidden() const;
    void setDesktopListHidden(bool hidden);

    // The group call engine asks for the call screen of the group it is in.
    void requestGroupCallScreen(const QString& groupId);
    // The group while its request is pending, the group call is active, no
    // conversation is waiting to open and that group's chat is not the open one.
    std::optional<QString> groupCallScreenForHome() const;
    // Clears the request when it is still wanted, logged.
    bool takeGroupCallScreen(const QString& groupId);
    // The group's own chat screen: whether the request is pending for that
    // group, and clearing it there (logged) whatever else is open.
    bool wantsGroupCallScreen(const QString& groupId) const { return m_groupCallScreen == groupId; }
    bool takeGroupCallScreenInChat(const QString& groupId);

    // Set by the first-run tour when it ended before the discovery question.
    bool discoveryAfterTour() const { return m_discoveryAfterTour; }
    void setDiscoveryAfterTour(bool on) { m_discoveryAfterTour = on; }
    // Saved once.
    void markDiscoveryAsked();

    // False while the state is not ready, the app is locked, the tour is
    // unseen, an upgrade is required or a call is under way.
    bool quietForPrompt() const;
    // "oem_check" is saved as asked, any other gate by the time it was asked.
    void markRingBlockerAsked(const QString& gate);

private:
    const ChatHomeSources& m_home;
    const ChatShellSources& m_shell;
    int m_homeTab = 0;
    bool m_discoveryAfterTour = false;
    std::optional<QString> m_groupCallScreen;
};

} // namespace velkani
