/*
 * Reads and writes reminders as JSON and derives their preview text and notification ids.
 * encodeAll and decodeAll handle the whole list and leave each element to toJson and fromJson,
 * which must agree on the short keys. An element that cannot be read is dropped without losing the
 * rest, so writing a decoded list back leaves it out for good.
 */
#include "app/models/ping.h"

#include "app/models/json_read.h"
#include "app/models/sound_choice.h"
#include "app/util/json_parse.h"

#include <cstdlib>

namespace velkani {

std::optional<Ping> Ping::fromJson(const Json& value)
{
    using namespace jsonread;
    const auto id = text(member(value, "id"));
    const auto at = integer(member(value, "at"));
    const auto cid = text(member(value, "cid"));
    if (!id || !at || !cid)
        return std::nullopt;
    Ping p;
    p.id = *id;
    p.name = textForm(member(value, "n"));
    p.action = textForm(member(value, "a"));
    p.at = *at;
    // A ping without a creation time takes its due time instead, so created is never left at 0 for
    // want of the key.
    p.created = integer(member(value, "c")).value_or(*at);
    p.conversationId = *cid;
    p.messageId = text(member(value, "mid"));
    p.messageWire = text(member(value, "wid"));
    p.preview = text(member(value, "p"));
    p.done = isTrue(member(value, "d"));
    return p;
}

Json Ping::toJson() const
{
    Json j = Json::object();
    j["id"] = id;
    j["n"] = name;
    j["a"] = action;
    j["at"] = at;
    j["c"] = created;
    j["cid"] = conversationId;
    // Unset optionals get no key at all rather than null, and fromJson reads a missing key back as
    // unset.
    if (messageId)
        j["mid"] = *messageId;
    if (messageWire)
        j["wid"] = *messageWire;
    if (preview)
        j["p"] = *preview;
    if (done)
        j["d"] = true;
    return j;
}

QString Ping::encodeAll(const QList<Ping>& pings)
{
    Json a = Json::array();
    for (const Ping& p : pings)
        a.push_back(p.toJson());
    return qstr(a.dump());
}

QList<Ping> Ping::decodeAll(const QString& text)
{
    if (text.isEmpty())
        return {};
    const Json parsed = parseJson(text);
    if (!parsed.is_array())
        return {};
    QList<Ping> out;
    for (const Json& item : parsed) {
        if (auto p = fromJson(item))
            out.append(std::move(*p));
    }
    return out;
}

QString Ping::clipPreview(const QString& preview)
{
    if (preview.size() <= kPreviewMax)
        return preview;
    qsizetype keep = kPreviewMax;
    // If the last kept unit opens a surrogate pair, it is dropped too. A cut text thus has 140 or
    // 139 units plus the ellipsis, so the result can be 141 long.
    if (preview.at(keep - 1).isHighSurrogate())
        --keep;
    return preview.left(keep) + QChar(0x2026);
}

int Ping::notifIdFor(const QString& pingId)
{
    // The stable 31-multiplier hash read as a signed 32-bit value; |h| is
    // taken in 64 bits so the most negative value cannot overflow.
    const auto h = static_cast<qint32>(SoundChoice::javaHash(pingId));
    // The remainder lies in 0 to 49,999. For "p1" the hash is 112 * 31 + 49 = 3521, giving 63521.
    // Different pings can share an id, since the span is far smaller than the range of the hash.
    return kNotifIdBase + static_cast<int>(std::llabs(static_cast<long long>(h)) % kNotifIdSpan);
}

} // namespace velkani
