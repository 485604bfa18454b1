#pragma once

// The presence sharing rules and the stored form of the user's rules per
// contact. Bit 1 of a contact's bits hides the user's online state (and
// with it the last-seen time) from it, bit 2 only the last-seen time; only
// the two low bits are kept, and a contact with none set has no entry.

#include "app/util/json.h"

#include <QString>

#include <map>
#include <optional>
#include <utility>

namespace velkani {

class PresenceRules {
public:
    static constexpr int kHideOnline = 1;
    static constexpr int kHideLastSeen = 2;
    static constexpr int kBits = kHideOnline | kHideLastSeen;

    using Policy = std::map<QString, int>;

    PresenceRules() = delete;

    // Never with a blocked account or a pending request.
    static bool sharesOnline(int bits, bool blocked, bool request, bool shareOnline);
    // Only where the online state is shared and neither bit is set.
    static bool sharesLastSeen(int bits, bool blocked, bool request, bool shareOnline, bool shareLastSeen);
    static bool onlineHidden(int bits) { return (bits & kHideOnline) != 0; }

    // {"p": {account id: bits}, "at": ms since the epoch of the last change}.
    static QString encodePolicy(const Policy& policy, qint64 atMs);
    static Json policyJson(const Policy& policy);
    // The policy and its time; an empty or unreadable text gives nothing at
    // time 0. An entry whose value is no number is skipped. A map without
    // "p" and "at" is the plain form of earlier builds, read at time 0.
    static std::pair<Policy, qint64> decodePolicy(const std::optional<QString>& text);
    // The entries of a "p" map: numbers with a low bit set, as bits.
    static Policy policyOf(const Json& map);
    // The older hidden list: each account id in it hidden (bit 1); what
    // was read before an unreadable element stands.
    static Policy migrateHidden(const std::optional<QString>& text);

    // The relay's time of an envelope: a number as milliseconds, a text as
    // an ISO 8601 date and time (UTC unless it names its zone); none for
    // anything else.
    static std::optional<qint64> relayAtMs(const Json& value);
};

} // namespace velkani
