/*
 * Decides what a contact may see and turns the policy map into stored text and back. Storing and
 * syncing share the map form of policyJson(), and policyOf() reads it back, masking each value and
 * dropping those that come to zero, so a decoded policy holds only the values 1 to 3. Input of the
 * wrong shape gives an empty policy instead of an error.
 */
#include "app/state/contacts/presence_rules.h"

#include "app/models/json_read.h"
#include "app/models/message_clock.h"
#include "app/util/json_parse.h"

namespace velkani {

bool PresenceRules::sharesOnline(int bits, bool blocked, bool request, bool shareOnline)
{
    return shareOnline && !blocked && !request && !onlineHidden(bits);
}

bool PresenceRules::sharesLastSeen(int bits, bool blocked, bool request, bool shareOnline, bool shareLastSeen)
{
    // Built on sharesOnline(), so the last-seen time is not shared while the online state is
    // hidden. For an ordinary contact with both switches on, bits of 2 give true there and false
    // here.
    return sharesOnline(bits, blocked, request, shareOnline) && shareLastSeen && (bits & kBits) == 0;
}

Json PresenceRules::policyJson(const Policy& policy)
{
    Json map = Json::object();
    for (const auto& [account, bits] : policy)
        map[account.toStdString()] = bits;
    return map;
}

QString PresenceRules::encodePolicy(const Policy& policy, qint64 atMs)
{
    return qstr(Json { { "p", policyJson(policy) }, { "at", atMs } }.dump());
}

PresenceRules::Policy PresenceRules::policyOf(const Json& map)
{
    Policy policy;
    if (!map.is_object())
        return policy;
    for (const auto& [account, value] : map.items()) {
        // A bad entry is skipped rather than ending the reading: stopping
        // would share the user's online state with every contact after it.
        const std::optional<qint64> bits = jsonread::number(&value);
        // The mask applies to the test and to the stored value: 6 is kept as 2, while 4 has
        // neither low bit and is skipped.
        if (!bits || account.empty() || (*bits & kBits) == 0)
            continue;
        policy[QString::fromStdString(account)] = int(*bits & kBits);
    }
    return policy;
}

std::pair<PresenceRules::Policy, qint64> PresenceRules::decodePolicy(const std::optional<QString>& text)
{
    if (!text || text->isEmpty())
        return { {}, 0 };
    const Json value = parseJson(*text);
    if (!value.is_object())
        return { {}, 0 };
    // One of the two keys is enough for the present form: an object with only "at" gives no rules
    // but keeps its time, while {"a": 1} is read as the map itself.
    if (!value.contains("p") && !value.contains("at"))
        return { policyOf(value), 0 };
    const Json* at = jsonread::member(value, "at");
    return { policyOf(value.value("p", Json())), jsonread::number(at).value_or(0) };
}

PresenceRules::Policy PresenceRules::migrateHidden(const std::optional<QString>& text)
{
    Policy policy;
    if (!text || text->isEmpty())
        return policy;
    const Json list = parseJson(*text);
    if (!list.is_array())
        return policy;
    for (const Json& item : list) {
        const std::optional<QString> account = jsonread::text(&item);
        if (!account)
            break;
        if (!account->isEmpty())
            policy[*account] = kHideOnline;
    }
    return policy;
}

std::optional<qint64> PresenceRules::relayAtMs(const Json& value)
{
    if (value.is_number())
        return jsonread::number(&value);
    return MessageClock::parseRelayAt(value);
}

} // namespace velkani
