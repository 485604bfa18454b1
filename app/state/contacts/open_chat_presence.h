#pragma once

// The presence exchange while a chat is open on screen: the user's own
// presence told to the peer, and the peer's asked of the relay and of the
// peer itself. Main thread only.

#include <QString>

namespace velkani {

struct ContactsHooks;
class PresenceOut;

class OpenChatPresence {
public:
    // The hooks and the announcements outlive the exchange.
    OpenChatPresence(const ContactsHooks& hooks, PresenceOut& out) : m_hooks(hooks), m_out(out) { }

    // Tells the peer the user is online, then asks the relay and the peer
    // for the peer's presence.
    void refresh(const QString& account);
    // Online as the presence settings allow; offline only while the app is
    // not on screen, and only to a peer that was told online.
    void announce(const QString& account, bool online);

private:
    const ContactsHooks& m_hooks;
    PresenceOut& m_out;
};

} // namespace velkani
