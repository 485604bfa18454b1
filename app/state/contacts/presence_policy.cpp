#include "app/state/contacts/presence_policy.h"

#include "app/data/secure_store.h"
#include "app/state/app_state.h"
#include "app/state/common/state_saves.h"
#include "app/util/json.h"

using namespace Qt::StringLiterals;

namespace velkani {

PresencePolicy::PresencePolicy(AppState& state) : m_state(state)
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
        m_state._announceRaw(accountId, false, true);
    else if (m_state.sharesOnlineWith(accountId))
        m_state._announceRaw(accountId, true);
    m_state._log(u"trust"_s, u"pres_policy"_s, Json { { "bits", value } });
    save();
    m_state.notifyListeners();
}

void PresencePolicy::restore(const std::optional<QString>& saved)
{
    m_bits.clear();
    if (!saved)
        return;
    const Json object = Json::parse(saved->toStdString(), nullptr, false);
    if (!object.is_object())
        return;
    for (const auto& [account, bits] : object.items()) {
        const int value = bits.is_number_integer() ? bits.get<int>() & (kHideOnline | kHideLastSeen) : 0;
        if (!account.empty() && value != 0)
            m_bits[QString::fromStdString(account)] = value;
    }
}

void PresencePolicy::save()
{
    if (!m_state.m_store)
        return;
    Json object = Json::object();
    for (const auto& [account, bits] : m_bits)
        object[account.toStdString()] = bits;
    saveDetached(m_state.m_store->savePresPolicy(QString::fromStdString(object.dump())));
}

} // namespace velkani
