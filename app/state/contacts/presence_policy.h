#pragma once

// The user's presence rules: the bits per contact (presence_rules.h) with
// the time of their last change, and the two account-wide switches (share
// the online state, share the last-seen time). A change tells the contact
// at once (offline when now hidden, online when shared again), is logged,
// saved, handed to the relay as its private mode and sent to the user's
// other devices, whose own changes come back here when newer. Main thread
// only.

#include "app/state/contacts/presence_rules.h"
#include "app/util/json.h"

#include <QString>

#include <optional>

namespace velkani {

struct ContactsHooks;
class PresenceOut;

class PresencePolicy {
public:
    static constexpr int kHideOnline = PresenceRules::kHideOnline;
    static constexpr int kHideLastSeen = PresenceRules::kHideLastSeen;

    // The hooks and the announcements outlive the policy.
    PresencePolicy(const ContactsHooks& hooks, PresenceOut& out);

    int bitsFor(const QString& accountId) const;
    const PresenceRules::Policy& policy() const { return m_bits; }
    // 0 until the rules first change.
    qint64 policyTime() const { return m_at; }
    // Keeps bits 1 and 2 only; nothing happens when they do not change.
    void setBits(const QString& accountId, int bits);
    // The saved rules, taken at start without telling anyone. Without them
    // the older hidden list is taken, saved in the new form with the time
    // of now.
    void restore(const std::optional<QString>& saved, const std::optional<QString>& olderHidden);
    // Back to no rules at time 0 (the identity is gone).
    void clear();

    // What the user shares with the contact.
    bool sharesOnlineWith(const QString& account) const;
    bool sharesLastSeenWith(const QString& account) const;
    // The relay keeps the user's online state private: sharing is off or
    // some contact has it hidden.
    bool presPrivate() const;

    // The account-wide switches; only a change is saved, logged and sent.
    void setSharePresence(bool on);
    void setShareLastSeen(bool on);

    // Rules from another device of the user's: taken only when newer than
    // these, and sent to no contact.
    void applySync(const Json& data);
    // The relay is told the private mode when it changed.
    void syncPrivate();
    // The rules and both switches to the user's other devices.
    void syncSettings();

private:
    // Stamped now, saved, and handed to the relay and the other devices.
    void changed();
    void save();

    const ContactsHooks& m_hooks;
    PresenceOut& m_out;
    PresenceRules::Policy m_bits;
    qint64 m_at = 0;
};

} // namespace velkani
