/*
 * Converts messages to and from their short-key JSON form and manages the shared block of rarely
 * set fields. toJson() omits most unset members but writes receipt times even when unset, as null;
 * fromJson() depends on that to tell a known absence from older data without the key. Reading goes
 * through the lenient json_read helpers, so bad members become defaults. Reactions by person,
 * reader and delivery sets, labels, link preview, media path and the media-gone flag are not part
 * of this form.
 */
#include "app/models/message.h"

#include "app/models/json_read.h"

#include <algorithm>
#include <array>

namespace velkani {

namespace {

// The largest instant the stored forms accept, in ms either side of the epoch.
constexpr qint64 kTimeLimitMs = 8640000000000000;

// Both tables are indexed by enum value in toString(), without a bounds check. A new enumerator
// needs its name at the same position here, and fromJson()'s clamp needs the new upper bound.
constexpr std::array<const char16_t*, 4> kStatusNames = { u"sending", u"sent", u"delivered", u"read" };
constexpr std::array<const char16_t*, 11> kKindNames = { u"none", u"image", u"file", u"voice", u"location", u"video",
    u"pay", u"sticker", u"poll", u"contact", u"expression" };

void putOptional(Json& j, const char* key, const std::optional<QString>& v)
{
    // Only an unset optional is left out; an empty text is still written, so the two stay distinct
    // after reading back.
    if (v)
        j[key] = *v;
}

void putOptional(Json& j, const char* key, const std::optional<qint64>& v)
{
    if (v)
        j[key] = *v;
}

Json timeOrNull(const std::optional<qint64>& v)
{
    // An explicit null keeps the key present, which stops receiptAt() from applying its legacy
    // rule on the next read.
    return v ? Json(*v) : Json(nullptr);
}

// A time member: any number, truncated, within the accepted range.
std::optional<qint64> timeAt(const Json& map, const char* key)
{
    // number() saturates huge values to the 64-bit range, which lies beyond the limit, so they are
    // dropped here instead of turning into a false time.
    const auto v = jsonread::number(jsonread::member(map, key));
    if (!v || *v > kTimeLimitMs || *v < -kTimeLimitMs)
        return std::nullopt;
    return v;
}

qint64 numberAt(const Json& map, const char* key, qint64 fallback)
{
    return jsonread::number(jsonread::member(map, key)).value_or(fallback);
}

bool trueAt(const Json& map, const char* key)
{
    return jsonread::isTrue(jsonread::member(map, key));
}

// A receipt time: the member's value when present (null, or anything that is
// no valid time, gives none); without the member, `legacy` decides.
std::optional<qint64> receiptAt(const Json& map, const char* key, bool legacy)
{
    // Tests for presence, not for a usable value: a null member gives a non-null pointer and ends
    // up as none, whatever `legacy` says.
    if (jsonread::member(map, key))
        return timeAt(map, key);
    return legacy ? std::optional<qint64>(0) : std::nullopt;
}

} // namespace

QString toString(MessageStatus status)
{
    return QStringLiteral("MessageStatus.") + QString::fromUtf16(kStatusNames[static_cast<size_t>(status)]);
}

QString toString(MediaKind kind)
{
    return QStringLiteral("MediaKind.") + QString::fromUtf16(kKindNames[static_cast<size_t>(kind)]);
}

// Constant-initialised: a message made while another file's statics are set
// up reads it safely.
constinit const Message::RareFields Message::RarePart::kDefaults;

Message::RareFields& Message::RarePart::edit()
{
    // The block is allocated on the first write, so a message without rare fields carries only a
    // null pointer.
    if (!m_fields)
        m_fields = new SharedRareFields;
    // Non-const data() detaches first: if copies of the message share the block, this one gets its
    // own before the write and the others stay unchanged.
    return *m_fields.data();
}

Message::Message(QString id, bool mine, QString text, qint64 t)
    : m_id(std::move(id)), m_text(std::move(text)), m_mine(mine), m_t(t)
{
}

Json Message::toJson() const
{
    Json j = Json::object();
    j["id"] = m_id;
    j["text"] = m_text;
    j["mine"] = m_mine;
    j["t"] = m_t;
    putOptional(j, "sts", m_sentAt);
    j["dts"] = timeOrNull(m_deliveredAt);
    j["rts"] = timeOrNull(m_readAt);
    j["sns"] = timeOrNull(m_seenAt);
    putOptional(j, "ab", albumId());
    putOptional(j, "ai", albumIdx());
    putOptional(j, "an", albumN());
    j["vo"] = m_viewOnce;
    j["vd"] = m_viewed;
    j["st"] = static_cast<int>(m_status);
    putOptional(j, "w", m_wireId);
    putOptional(j, "sid", m_senderId);
    j["rr"] = m_readReceiptSent;
    putOptional(j, "rt", replyToText());
    putOptional(j, "rw", replyToWire());
    // Both keys are written so that forwardHopsOfWire() can still fall back to "fwd" and report
    // one hop where no usable "fwdn" exists.
    if (m_forwardHops > 0) {
        j["fwd"] = true;
        j["fwdn"] = m_forwardHops;
    }
    putOptional(j, "ffl", filedFromLabel());
    putOptional(j, "ffa", filedFromAccount());
    putOptional(j, "ffc", filedFromChat());
    putOptional(j, "rfw", refWire());
    j["del"] = m_deleted;
    j["ed"] = m_edited;
    putOptional(j, "rx", reaction());
    j["mk"] = static_cast<int>(m_mediaKind);
    putOptional(j, "bid", blobId());
    putOptional(j, "ct", contentType());
    putOptional(j, "mn", mediaName());
    putOptional(j, "sz", mediaSize());
    putOptional(j, "mkey", mediaKey());
    // Expiry, the system flag and permissions are written only when not default; fromJson()
    // restores the same defaults for missing keys.
    if (m_expiresAt != 0)
        j["exp"] = m_expiresAt;
    if (m_system)
        j["sys"] = true;
    if (m_perms != 0)
        j["pm"] = m_perms;
    putOptional(j, "en", echoTag());
    putOptional(j, "ep", parentWire());
    return j;
}

Message Message::fromJson(const Json& map)
{
    // Read before the rest because the constructor fixes it and `sentAt` falls back to it. A
    // message stored without "sts" therefore comes back with `sentAt` equal to `t`.
    const qint64 t = timeAt(map, "t").value_or(0);
    Message m(jsonread::textAt(map, "id").value_or(QString()), trueAt(map, "mine"),
        jsonread::textAt(map, "text").value_or(QString()), t);
    m.m_sentAt = timeAt(map, "sts").value_or(t);

    // A missing status counts as 3, read; 9 becomes 3 and -1 becomes 0. Clamping before the cast
    // keeps the enum within its name table. The number is kept for the receipt rules below.
    const qint64 status = std::clamp<qint64>(numberAt(map, "st", 3), 0, 3);
    m.m_status = static_cast<MessageStatus>(status);
    m.m_mediaKind = static_cast<MediaKind>(std::clamp<qint64>(numberAt(map, "mk", 0), 0, 10));

    m.m_viewOnce = trueAt(map, "vo");
    m.m_viewed = trueAt(map, "vd");
    m.m_readReceiptSent = trueAt(map, "rr");
    m.m_deleted = trueAt(map, "del");
    m.m_edited = trueAt(map, "ed");
    m.m_system = trueAt(map, "sys");

    m.m_expiresAt = numberAt(map, "exp", 0);
    m.m_perms = numberAt(map, "pm", 0);
    // Unset values passed to these setters leave the rare part null, so reading a plain text
    // message allocates no block.
    m.setMediaSize(jsonread::number(jsonread::member(map, "sz")));
    m.setAlbumId(jsonread::textAt(map, "ab"));
    // Index and count are stored as read, with fractions truncated and no range check against each
    // other; hasAlbumKeys() judges the three keys together later.
    m.setAlbumIdx(jsonread::number(jsonread::member(map, "ai")));
    m.setAlbumN(jsonread::number(jsonread::member(map, "an")));

    m.m_wireId = jsonread::textAt(map, "w");
    m.m_senderId = jsonread::textAt(map, "sid");
    m.setReplyToText(jsonread::textAt(map, "rt"));
    m.setReplyToWire(jsonread::textAt(map, "rw"));
    m.setFiledFromLabel(jsonread::textAt(map, "ffl"));
    m.setFiledFromAccount(jsonread::textAt(map, "ffa"));
    m.setFiledFromChat(jsonread::textAt(map, "ffc"));
    m.setRefWire(jsonread::textAt(map, "rfw"));
    m.setReaction(jsonread::textAt(map, "rx"));
    m.setBlobId(jsonread::textAt(map, "bid"));
    m.setContentType(jsonread::textAt(map, "ct"));
    m.setMediaName(jsonread::textAt(map, "mn"));
    m.setMediaKey(jsonread::textAt(map, "mkey"));
    m.setEchoTag(jsonread::textAt(map, "en"));
    m.setParentWire(jsonread::textAt(map, "ep"));

    // Set directly, since the helper's result already lies between 0 and 999.
    m.m_forwardHops = forwardHopsOfWire(map);

    // Data written before the receipt times existed: an own message already
    // delivered or read, and a received message already on screen, count as
    // timed at the epoch marker.
    m.m_deliveredAt = receiptAt(map, "dts", m.m_mine && status >= 2);
    // Without receipt keys, an own message with status 2 gets a delivery time of 0 and no read
    // time, while status 3 gets 0 for both.
    m.m_readAt = receiptAt(map, "rts", m.m_mine && status == 3);
    // Needs `m_system`, set above: a system notice without "sns" gets no seen time.
    m.m_seenAt = receiptAt(map, "sns", !m.m_mine && !m.m_system);
    return m;
}

int Message::forwardHopsOfWire(const Json& map)
{
    const auto n = jsonread::integer(jsonread::member(map, "fwdn"));
    // The cap is applied while the value is still 64-bit, so the cast to int cannot overflow: 5000
    // gives 999. Zero, negative or real counts such as 2.0 fall through to "fwd".
    if (n && *n > 0)
        return static_cast<int>(std::min<qint64>(*n, kMaxForwardHops));
    return trueAt(map, "fwd") ? 1 : 0;
}

} // namespace velkani
