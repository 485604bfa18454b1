#pragma once

// What this device knows of its contacts' presence, and when each contact's
// presence was last on screen. What a screen reads follows the user's own
// sharing: nothing for a contact the user hides online status from, no
// last-seen time for one the user hides it from; requests show nothing.
// Main thread only.

#include "app/models/presence_info.h"

#include <QString>

#include <map>
#include <optional>

namespace velkani {

struct ContactsHooks;
class PresencePolicy;

class PeerPresence {
public:
    // An online state older than this reads as offline.
    static constexpr qint64 kStaleOnlineMs = 100'000;

    // The hooks and the policy outlive the presence.
    PeerPresence(const ContactsHooks& hooks, const PresencePolicy& policy);

    // The contact's presence as it arrived at `atMs`.
    void note(const QString& account, const PresenceInfo& presence, qint64 atMs);
    std::optional<PresenceInfo> presenceFor(const std::optional<QString>& account) const;
    // Records the clock's time as the moment the contact's presence was shown.
    void rowShown(const std::optional<QString>& account);
    std::optional<qint64> shownAt(const QString& account) const;

private:
    struct Known {
        PresenceInfo presence;
        qint64 updatedAt = 0;
    };

    const ContactsHooks& m_hooks;
    const PresencePolicy& m_policy;
    std::map<QString, Known> m_known;
    std::map<QString, qint64> m_shownAt;
};

} // namespace velkani
