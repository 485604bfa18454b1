/*
 * Converts public Echo records between JSON and structs and computes what is derived from them:
 * tags, times and fading amplitudes. The fromJson methods go through small helpers that supply a
 * default for each optional key, and only a missing required text makes a post or an Echo fail.
 * The toJson methods write the same keys back, so a key added on one side needs its counterpart on
 * the other. A post keeps its creation time as milliseconds, while an Echo keeps the service's
 * text and parses it on request.
 */
#include "app/models/public_echo_records.h"

#include "app/crypto/identity/velkani_identity.h"
#include "app/crypto/primitives/bytes.h"
#include "app/crypto/primitives/encoding.h"
#include "app/models/json_read.h"
#include "app/util/clock.h"

#include <QRegularExpression>
#include <QTimeZone>

#include <algorithm>
#include <cmath>

namespace velkani {

using namespace jsonread;

namespace {

// Gives the fallback for whatever number does not read, so a missing count and a stored 0 look the
// same to the caller.
qint64 countAt(const Json& map, const char* key, qint64 fallback = 0)
{
    return number(member(map, key)).value_or(fallback);
}

QString textOr(const Json& map, const char* key, const QString& fallback = {})
{
    return textAt(map, key).value_or(fallback);
}

// A missing key or a value that is no array gives an empty list. Each element adds one entry
// through textForm, so positions match the array.
QStringList textList(const Json& map, const char* key)
{
    QStringList out;
    const Json* list = member(map, key);
    if (list && list->is_array())
        for (const Json& item : *list)
            out << textForm(&item);
    return out;
}

Json listJson(const QStringList& items)
{
    Json out = Json::array();
    for (const QString& item : items)
        out.push_back(item);
    return out;
}

// A required text member; none when missing or not a text.
std::optional<QString> required(const Json& map, const char* key)
{
    return textAt(map, key);
}

} // namespace

std::optional<EchoPost> EchoPost::fromJson(const Json& value)
{
    const std::optional<QString> id = required(value, "id");
    if (!id)
        return std::nullopt;
    EchoPost p;
    p.id = *id;
    p.parent = textAt(value, "parent");
    p.pn = textOr(value, "pn");
    p.body = textOr(value, "body");
    p.amp = countAt(value, "amp");
    p.views = countAt(value, "views");
    p.reverbs = countAt(value, "reverbs");
    p.removed = isTrue(member(value, "removed"));
    // The member's own initial value serves as the fallback, which keeps the default "live" in one
    // place, the struct.
    p.status = textOr(value, "status", p.status);
    // The title is trimmed before it is stored, and a blank one stays unset so that toJson leaves
    // out the key.
    if (const auto title = textAt(value, "title"); title && !title->trimmed().isEmpty())
        p.title = title->trimmed();
    p.media = textList(value, "media");
    p.hasLink = isTrue(member(value, "has_link"));
    p.badge = textAt(value, "badge");
    p.pav = textAt(value, "pav");
    p.created = countAt(value, "created");
    return p;
}

// The result does not carry amplifiedByMe, so a post that goes through JSON comes back with it
// false and the caller has to restore it.
Json EchoPost::toJson() const
{
    Json out = Json::object();
    out["id"] = id;
    // A top-level post writes an explicit null for its parent, unlike title, badge and pav, whose
    // keys are left out when unset.
    out["parent"] = parent ? Json(*parent) : Json(nullptr);
    out["pn"] = pn;
    out["body"] = body;
    out["amp"] = amp;
    out["views"] = views;
    out["reverbs"] = reverbs;
    out["removed"] = removed;
    out["status"] = status;
    if (title)
        out["title"] = *title;
    out["media"] = listJson(media);
    out["has_link"] = hasLink;
    if (badge)
        out["badge"] = *badge;
    if (pav)
        out["pav"] = *pav;
    out["created"] = created;
    return out;
}

QString EchoPost::tag() const
{
    const std::optional<QByteArray> key = fromBase64Url(pn);
    // The fixed tag covers a key that is not base64url; a decoded key of any length is handed to
    // echoTagFromPub.
    return key ? VelkaniIdentity::echoTagFromPub(bytesOf(*key)) : QStringLiteral("????0");
}

QDateTime EchoPost::time() const
{
    return QDateTime::fromMSecsSinceEpoch(created).toLocalTime();
}

// Reads the clock on each call, so two posts compared this way are measured at slightly different
// moments. Pass one time to amplitudeAt to rank a whole list evenly.
double EchoPost::amplitude(qint64 halfLifeDays) const
{
    return amplitudeAt(halfLifeDays, Clock::instance().nowMs());
}

double EchoPost::amplitudeAt(qint64 halfLifeDays, qint64 nowMs) const
{
    const qint64 minutes = (nowMs - created) / 60'000; // truncated toward zero
    const double ageDays = double(minutes) / 1440.0;
    // The floor of one day keeps a zero half-life from dividing by zero and a negative one from
    // turning decay into growth.
    const double halfLife = double(std::max<qint64>(halfLifeDays, 1));
    // An amp of 8 with a half-life of 7 days is worth 4 after 7 days and 2 after 14. The stored
    // amp itself is not changed.
    return double(amp) * std::pow(2.0, -ageDays / halfLife);
}

std::optional<PublicEcho> PublicEcho::fromJson(const Json& value)
{
    const std::optional<QString> id = required(value, "id");
    const std::optional<QString> handle = required(value, "handle");
    // Both the id and the handle are required; every other member has a default or may stay unset.
    if (!id || !handle)
        return std::nullopt;
    PublicEcho e;
    e.id = *id;
    e.handle = *handle;
    e.title = textOr(value, "title");
    e.blurb = textOr(value, "blurb");
    e.conductor = textOr(value, "conductor");
    e.halfLifeDays = countAt(value, "half_life_days", e.halfLifeDays);
    e.closed = isTrue(member(value, "closed"));
    e.posts = countAt(value, "posts");
    e.reach = countAt(value, "reach");
    e.review = textOr(value, "review", e.review);
    e.pending = countAt(value, "pending");
    e.topics = textList(value, "topics");
    e.avatar = textAt(value, "avatar");
    // Read without countAt so that a missing time stays none; a fallback of 0 would make
    // lastPostAt report 1970.
    e.lastPost = number(member(value, "last_post"));
    e.created = textOr(value, "created");
    e.mods = textList(value, "mods");
    return e;
}

Json PublicEcho::toJson() const
{
    Json out = Json::object();
    out["id"] = id;
    out["handle"] = handle;
    out["title"] = title;
    out["blurb"] = blurb;
    out["conductor"] = conductor;
    out["half_life_days"] = halfLifeDays;
    out["closed"] = closed;
    out["posts"] = posts;
    out["reach"] = reach;
    out["review"] = review;
    out["pending"] = pending;
    out["topics"] = listJson(topics);
    if (avatar)
        out["avatar"] = *avatar;
    if (lastPost)
        out["last_post"] = *lastPost;
    out["created"] = created;
    out["mods"] = listJson(mods);
    return out;
}

std::optional<QDateTime> PublicEcho::lastPostAt() const
{
    if (!lastPost)
        return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(*lastPost).toLocalTime();
}

std::optional<QDateTime> PublicEcho::createdAt() const
{
    // A time that names no zone is UTC. A negative offset names a zone as
    // well as a positive one, so it is not given a second one.
    static const QRegularExpression zoned(QStringLiteral("(Z|[+-]\\d\\d(:?\\d\\d)?)$"));
    QString text = created.trimmed();
    if (!zoned.match(text).hasMatch())
        text += u'Z';
    const QDateTime parsed = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!parsed.isValid())
        return std::nullopt;
    // Turns a time with an offset into UTC, so "2024-05-01T10:00:00-03:00" comes out as 13:00.
    return parsed.toUTC();
}

// Returns a plain value rather than an optional because no key is required; an empty object gives
// zero counts and no badge or avatar.
EchoStanding EchoStanding::fromJson(const Json& value)
{
    EchoStanding s;
    s.badge = textAt(value, "badge");
    s.posts = countAt(value, "posts");
    s.amps = countAt(value, "amps");
    s.reverbs = countAt(value, "reverbs");
    s.velocity = countAt(value, "velocity");
    s.avatar = textAt(value, "avatar");
    return s;
}

EchoStanding EchoStanding::copyWith(const std::optional<QString>& newAvatar, bool clearAvatar) const
{
    EchoStanding copy = *this;
    // Clearing wins when both arguments are given. The flag is needed because an unset newAvatar
    // means keep the old one and so cannot ask for removal.
    if (clearAvatar)
        copy.avatar.reset();
    else if (newAvatar)
        copy.avatar = newAvatar;
    return copy;
}

} // namespace velkani
