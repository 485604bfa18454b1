#include "app/state/contacts/presence_policy.h"

#include "app/data/secure_store.h"
#include "app/state/common/state_log.h"
#include "app/state/common/state_saves.h"
#include "app/state/contacts/contacts_hooks.h"
#include "app/state/contacts/presence_out.h"
#include "app/util/json.h"
#include "app/util/json_parse.h"

namespace velkani {

PresencePolicy::PresencePolicy(const ContactsHooks& hooks, PresenceOut& out) : m_hooks(hooks), m_out(out)
{
}

int PresencePolicy::bitsFor(const QString& accountId) const
{
    const auto found = m_bits.find(accountId);
    return found == m_bits.end() ? 0 : found->second;
}

void PresencePolicy::setBits(const QString& accountId, int bits)
{
    const int value = bits & (kHideOnline | kHideLastSeen);
    if (accountId.isEmpty() || value == bitsFor(accountId))
        return;
    if (value == 0)
        m_bits.erase(accountId);
    else
        m_bits[accountId] = value;
    // Hiding tells the account "offline" even when it was never told online.
    if (value & kHideOnline)
        m_out.announce(accountId, false, true);
    else if (sharesOnlineWith(accountId))
        m_out.announce(accountId, true);
    logState(u"trust", u"pres_policy", Json { { "bits", value } });
    save();
    m_hooks.notify();
}

void PresencePolicy::restore(const std::optional<QString>& saved)
{
    m_bits.clear();
    if (!saved)
        return;
    const Json object = parseJson(*saved);
    if (!object.is_object())
        return;
    for (const auto& [account, bits] : object.items()) {
        const int value = bits.is_number_integer() ? bits.get<int>() & (kHideOnline | kHideLastSeen) : 0;
        if (!account.empty() && value != 0)
            m_bits[QString::fromStdString(account)] = value;
    }
}

// Until per-contact presence rules come, the user's one setting holds for
// every contact; a blocked account sees nothing.
bool PresencePolicy::sharesOnlineWith(const QString& account) const
{
    return m_hooks.sharesPresence() && !m_hooks.isBlocked(account) && !(bitsFor(account) & kHideOnline);
}

bool PresencePolicy::sharesLastSeenWith(const QString& account) const
{
    return m_hooks.sharesLastSeen() && !m_hooks.isBlocked(account)
        && !(bitsFor(account) & (kHideOnline | kHideLastSeen));
}

void PresencePolicy::save()
{
    if (!m_hooks.settings)
        return;
    Json object = Json::object();
    for (const auto& [account, bits] : m_bits)
        object[account.toStdString()] = bits;
    saveDetached(m_hooks.settings->savePresPolicy(QString::fromStdString(object.dump())));
}

} // namespace velkani
