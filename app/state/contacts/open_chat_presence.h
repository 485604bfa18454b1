#pragma once

// The presence exchange while a chat is open on screen: the user's own
// presence told to the peer, and the peer's asked of the relay and of the
// peer itself. Main thread only.

#include <QString>

namespace velkani {

class AppState;

class OpenChatPresence {
public:
    explicit OpenChatPresence(AppState& state) : m_state(state) { }

    // Tells the peer the user is online, then asks the relay and the peer
    // for the peer's presence.
    void refresh(const QString& account);
    // Online as the presence settings allow; offline only while the app is
    // not on screen, and only to a peer that was told online.
    void announce(const QString& account, bool online);

private:
    AppState& m_state;
};

} // namespace velkani
