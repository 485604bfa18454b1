#pragma once

// The user's presence rules per account: bit 1 hides the online status and
// the last seen from that account, bit 2 only the last seen. A change tells
// the account at once (offline when now hidden, online when the user shares
// it again), is logged and saved in the background; the saved rules come
// back at start. What the user shares with a contact follows from these
// rules, the user's own presence settings and blocks. Main thread only.

#include <QString>

#include <map>
#include <optional>

namespace velkani {

struct ContactsHooks;
class PresenceOut;

class PresencePolicy {
public:
    static constexpr int kHideOnline = 1;
    static constexpr int kHideLastSeen = 2;

    // The hooks and the announcements outlive the policy.
    PresencePolicy(const ContactsHooks& hooks, PresenceOut& out);

    int bitsFor(const QString& accountId) const;
    // Keeps bits 1 and 2 only; nothing happens when they do not change.
    void setBits(const QString& accountId, int bits);
    // The saved rules, taken at start without telling anyone; an unreadable
    // text or entry is left out.
    void restore(const std::optional<QString>& saved);

    // What the user shares with the contact; a blocked account sees nothing.
    bool sharesOnlineWith(const QString& account) const;
    bool sharesLastSeenWith(const QString& account) const;

private:
    void save();

    const ContactsHooks& m_hooks;
    PresenceOut& m_out;
    std::map<QString, int> m_bits;
};

} // namespace velkani
