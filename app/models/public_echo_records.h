#pragma once

// The records of public Echoes as the Echo service hands them out and the
// stored public-Echo state keeps them: EchoPost (a post or reply),
// PublicEcho (one Echo's description) and EchoStanding (the user's standing
// in one Echo). Reading is lenient: a missing or null optional key takes its
// default, a real is truncated to an integer, and a flag is true only for
// the JSON boolean true. A missing or mistyped required key gives none.

#include "app/util/json.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

namespace velkani {

struct EchoPost {
    QString id;
    std::optional<QString> parent; // none for a top-level post
    QString pn; // the poster's public key, base64url
    QString body;
    qint64 amp = 0;
    qint64 views = 0;
    qint64 reverbs = 0;
    bool removed = false;
    QString status = QStringLiteral("live");
    std::optional<QString> title; // trimmed; none when blank
    QStringList media;
    bool hasLink = false;
    std::optional<QString> badge;
    std::optional<QString> pav; // the poster's wave-mark code
    qint64 created = 0; // ms since the epoch
    // This user amplified the post; never read or written as JSON.
    bool amplifiedByMe = false;

    static std::optional<EchoPost> fromJson(const Json& value);
    Json toJson() const;

    // Four capital letters and a digit from the poster's key; "????0" when
    // "pn" does not decode to at least five bytes.
    QString tag() const;
    QDateTime time() const;
    bool pending() const { return status == u"pending"; }
    // "amp" halved per half-life of age (whole minutes, now from the
    // clock); a half-life below one day counts as one day.
    double amplitude(qint64 halfLifeDays) const;
    double amplitudeAt(qint64 halfLifeDays, qint64 nowMs) const;
};

struct PublicEcho {
    QString id;
    QString handle;
    QString title;
    QString blurb;
    QString conductor; // the Conductor's poster public key
    qint64 halfLifeDays = 7;
    bool closed = false;
    qint64 posts = 0;
    qint64 reach = 0;
    QString review = QStringLiteral("new_voices");
    qint64 pending = 0;
    QStringList topics;
    std::optional<QString> avatar; // version tag of the Echo's picture
    std::optional<qint64> lastPost; // ms since the epoch
    QString created; // ISO 8601 text as the service wrote it
    QStringList mods;

    static std::optional<PublicEcho> fromJson(const Json& value);
    Json toJson() const;

    std::optional<QDateTime> lastPostAt() const;
    // "created" in UTC; a text with neither "Z" nor "+" is read as UTC.
    std::optional<QDateTime> createdAt() const;
};

struct EchoStanding {
    std::optional<QString> badge;
    qint64 posts = 0;
    qint64 amps = 0;
    qint64 reverbs = 0;
    qint64 velocity = 0;
    std::optional<QString> avatar;

    // Never fails: whatever does not read takes its default.
    static EchoStanding fromJson(const Json& value);
    // A copy with the avatar replaced by `avatar` when given, cleared when
    // `clearAvatar`, else kept.
    EchoStanding copyWith(const std::optional<QString>& avatar, bool clearAvatar = false) const;

    bool operator==(const EchoStanding&) const = default;
};

} // namespace velkani
