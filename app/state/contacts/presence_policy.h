#pragma once

// The user's presence rules per account: bit 1 hides the online status and
// the last seen from that account, bit 2 only the last seen. A change tells
// the account at once (offline when now hidden, online when the user shares
// it again), is logged and saved in the background; the saved rules come
// back at start. Main thread only.

#include <QString>

#include <map>
#include <optional>

namespace velkani {

class AppState;

class PresencePolicy {
public:
    static constexpr int kHideOnline = 1;
    static constexpr int kHideLastSeen = 2;

    explicit PresencePolicy(AppState& state);

    int bitsFor(const QString& accountId) const;
    // Keeps bits 1 and 2 only; nothing happens when they do not change.
    void setBits(const QString& accountId, int bits);
    // The saved rules, taken at start without telling anyone; an unreadable
    // text or entry is left out.
    void restore(const std::optional<QString>& saved);

private:
    void save();

    AppState& m_state;
    std::map<QString, int> m_bits;
};

} // namespace velkani
