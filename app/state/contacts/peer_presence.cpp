#include "app/state/contacts/peer_presence.h"

#include "app/state/contacts/contacts_hooks.h"
#include "app/state/contacts/presence_policy.h"
#include "app/util/clock.h"

namespace velkani {

PeerPresence::PeerPresence(const ContactsHooks& hooks, const PresencePolicy& policy) : m_hooks(hooks), m_policy(policy)
{
}

void PeerPresence::note(const QString& account, const PresenceInfo& presence, qint64 atMs)
{
    m_known[account] = Known { presence, atMs };
}

std::optional<PresenceInfo> PeerPresence::presenceFor(const std::optional<QString>& account) const
{
    if (!account || m_hooks.isRequest(account) || !m_policy.sharesOnlineWith(*account))
        return std::nullopt;
    const auto it = m_known.find(*account);
    if (it == m_known.end())
        return std::nullopt;
    PresenceInfo out = it->second.presence;
    if (out.online && Clock::instance().nowMs() - it->second.updatedAt > kStaleOnlineMs) {
        out.online = false;
        if (out.lastSeen)
            out.lastSeen = it->second.updatedAt;
    }
    if (!m_policy.sharesLastSeenWith(*account))
        out.lastSeen.reset();
    return out;
}

void PeerPresence::rowShown(const std::optional<QString>& account)
{
    if (account)
        m_shownAt[*account] = Clock::instance().nowMs();
}

std::optional<qint64> PeerPresence::shownAt(const QString& account) const
{
    const auto it = m_shownAt.find(account);
    return it == m_shownAt.end() ? std::nullopt : std::optional<qint64>(it->second);
}

} // namespace velkani
