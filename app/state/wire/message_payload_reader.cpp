/*
 * Turns received message bytes into a ReceivedPayload or refuses them whole. The bytes are parsed,
 * the strict members are checked for their JSON type, and only then are the kind and the fields
 * read, all from the same parsed object. That object is also kept in the result, so that object()
 * can hand out members without a field of their own, such as "profile" or "loc".
 */
#include "app/state/wire/message_payload_reader.h"

#include "app/models/json_read.h"
#include "app/models/message.h"
#include "app/state/wire/message_payload.h"
#include "app/state/wire/wire_json.h"

#include <array>

namespace velkani {
namespace {

// Each of these may be absent, but a "mid" of 5 refuses the whole message.
constexpr std::array kStrictTexts { "text", "mid", "reply", "rw", "sig", "pa", "en", "ep", "h", "st", "ct" };
// Because typesHold() checks these, a caller of object() can use the result for one of these keys
// without testing its type again.
constexpr std::array kObjects { "fr", "ctl", "media", "profile", "loc", "cshare", "mm", "face", "pay", "story", "ss",
    "xf", "grp", "grp_meta", "poll" };
// The kind objects after "ctl", in the order the receiver tests them.
constexpr std::array<std::pair<const char*, PayloadKind>, 7> kKindObjects { {
    { "story", PayloadKind::story },
    { "profile", PayloadKind::profile },
    { "face", PayloadKind::face },
    { "loc", PayloadKind::location },
    { "cshare", PayloadKind::contactShare },
    { "mm", PayloadKind::expression },
    { "pay", PayloadKind::payment },
} };
constexpr qsizetype kMaxPollOptions = 10;

bool typesHold(const Json& map)
{
    for (const char* key : kStrictTexts) {
        const Json* value = jsonread::member(map, key);
        if (value && !value->is_string())
            return false;
    }
    for (const char* key : kObjects) {
        const Json* value = jsonread::member(map, key);
        if (value && !value->is_object())
            return false;
    }
    const Json* ttl = jsonread::member(map, "ttl");
    // A ttl of 30 passes, while 30.5 or "30" refuses the message. Zero and negative integers pass
    // here and are left out later by readMessagePayload().
    return !ttl || ttl->is_number_integer();
}

// `fromOwnAccount` is the caller's word about the sender; nothing in the payload can set it.
PayloadKind kindOf(const Json& map, bool fromOwnAccount)
{
    // Self-sync and transfer records from anyone else are read by their other members.
    if (fromOwnAccount && map.contains("ss"))
        return PayloadKind::selfSync;
    if (fromOwnAccount && map.contains("xf"))
        return PayloadKind::transfer;
    // Tested before "ctl" and "media", so a group message that also carries one of those is still
    // of the group kind.
    if (map.contains("grp"))
        return PayloadKind::group;
    if (map.contains("ctl"))
        return PayloadKind::control;
    // The first match wins: an object with both "story" and "loc" is a story.
    for (const auto& [key, kind] : kKindObjects) {
        if (map.contains(key))
            return kind;
    }
    return map.contains("media") ? PayloadKind::media : PayloadKind::text;
}

std::optional<PollOffer> pollOf(const Json* poll)
{
    if (!poll)
        return std::nullopt;
    PollOffer offer;
    const Json* options = jsonread::member(*poll, "o");
    if (options && options->is_array()) {
        for (const Json& option : *options) {
            // Too many options do not refuse the poll: of twelve offered, the first ten are kept.
            if (offer.options.size() == kMaxPollOptions)
                break;
            offer.options.append(jsonread::textForm(&option));
        }
    }
    // A missing "o", or one that is no array, also ends here. Only the poll is lost; the rest of
    // the message is still read.
    if (offer.options.size() < 2)
        return std::nullopt;
    offer.question = jsonread::textForm(jsonread::member(*poll, "q"));
    offer.anonymous = jsonread::isTrue(jsonread::member(*poll, "a"));
    offer.note = jsonread::text(jsonread::member(*poll, "n"));
    return offer;
}

} // namespace

const Json* ReceivedPayload::object(const char* key) const
{
    return jsonread::member(members, key);
}

qint64 deniedPermsOfWire(const Json& map)
{
    const auto denied = [&map](const char* key) {
        const Json* value = jsonread::member(map, key);
        // Only a JSON false denies; a missing member, true, 0 or "false" does not. With "sv" and
        // "cp" false the result is 1 | 4 = 5.
        return value && value->is_boolean() && !value->get<bool>();
    };
    return (denied("sv") ? kDenySave : 0) | (denied("fw") ? kDenyForward : 0) | (denied("cp") ? kDenyCopy : 0);
}

std::optional<ReceivedPayload> readMessagePayload(const QByteArray& plaintext, bool fromOwnAccount)
{
    const std::optional<Json> parsed = decodeWire(plaintext);
    if (!parsed)
        return std::nullopt;
    ReceivedPayload out;
    if (!parsed->is_object()) {
        // Returned before the type checks and kindOf(), so the kind stays text and the other
        // fields keep their defaults.
        out.text = jsonread::textForm(&*parsed);
        return out;
    }
    const Json& map = *parsed;
    if (!typesHold(map))
        return std::nullopt;
    out.kind = kindOf(map, fromOwnAccount);
    out.envelopeVersion = jsonread::integer(jsonread::member(map, "v"));
    out.text = jsonread::text(jsonread::member(map, "text")).value_or(QString());
    out.wireId = jsonread::text(jsonread::member(map, "mid"));
    out.viewOnce = jsonread::isTrue(jsonread::member(map, "vo"));
    // Zero or less leaves the lifetime empty, the same as a message without the member.
    if (const auto ttl = jsonread::integer(jsonread::member(map, "ttl")); ttl && *ttl > 0)
        out.ttl = ttl;
    out.replyText = jsonread::text(jsonread::member(map, "reply"));
    out.replyWire = jsonread::text(jsonread::member(map, "rw"));
    out.forwardHops = Message::forwardHopsOfWire(map);
    if (const Json* lp = jsonread::member(map, "lp"))
        out.linkPreview = LinkPreview::fromJson(*lp);
    out.deniedPerms = deniedPermsOfWire(map);
    out.preAuth = jsonread::text(jsonread::member(map, "pa"));
    out.echoTag = jsonread::text(jsonread::member(map, "en"));
    out.echoParent = jsonread::text(jsonread::member(map, "ep"));
    out.sentMs = jsonread::number(jsonread::member(map, "sts"));
    out.handle = jsonread::text(jsonread::member(map, "h"));
    out.status = jsonread::text(jsonread::member(map, "st"));
    out.callerTune = jsonread::text(jsonread::member(map, "ct"));
    out.signature = jsonread::text(jsonread::member(map, "sig"));
    // Polls exist only in groups; a one-to-one poll reads as its text.
    if (map.contains("grp"))
        out.poll = pollOf(jsonread::member(map, "poll"));
    out.members = map;
    return out;
}

} // namespace velkani
