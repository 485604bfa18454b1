/*
 * Creates the presence policy on first use and reads or sets its hide-online bit for an account.
 */
#include "app/state/app_state.h"
#include "app/state/contacts/presence_policy.h"

namespace velkani {

PresencePolicy& AppState::presencePolicy()
{
    if (!m_presencePolicy)
        m_presencePolicy = std::make_unique<PresencePolicy>(*this);
    return *m_presencePolicy;
}

bool AppState::presenceHidden(const QString& accountId) const
{
    // Does not create the policy, so the answer is false until presencePolicy() has run.
    return m_presencePolicy && (m_presencePolicy->bitsFor(accountId) & PresencePolicy::kHideOnline) != 0;
}

void AppState::setPresenceHidden(const QString& accountId, bool on)
{
    PresencePolicy& policy = presencePolicy();
    const int bits = policy.bitsFor(accountId);
    // Only kHideOnline changes; the account's other bits, such as kHideLastSeen, are written back
    // as they were.
    policy.setBits(accountId, on ? (bits | PresencePolicy::kHideOnline) : (bits & ~PresencePolicy::kHideOnline));
}

} // namespace velkani
