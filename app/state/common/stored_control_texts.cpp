/*
 * Reads and writes the comma-separated location texts, and converts contact cards and media keys
 * from and to JSON. The writers put latitude, longitude, "live" and the until time at the
 * positions where liveUntilOf and locationOf look for them.
 */
#include "app/state/common/stored_control_texts.h"

#include "app/crypto/media/media_v2_key.h"
#include "app/models/json_read.h"
#include "app/util/json_parse.h"

#include <QStringList>

namespace velkani {

qint64 liveUntilOf(const QString& text)
{
    const QStringList parts = text.split(u',');
    // Parts after the fourth are ignored. An ended share yields 1, so it stays distinct from the 0
    // of a text that is not live.
    if (parts.size() < 4 || parts[2] != u"live")
        return 0;
    bool ok = false;
    const qint64 until = parts[3].toLongLong(&ok);
    return ok ? until : 0;
}

std::pair<double, double> locationOf(const QString& text)
{
    const QStringList parts = text.split(u',');
    const auto part = [&parts](qsizetype i) {
        bool ok = false;
        // A missing part leaves ok false and gives 0, so "52.5,x" reads as (52.5, 0).
        const double value = i < parts.size() ? parts[i].toDouble(&ok) : 0;
        return ok ? value : 0.0;
    };
    return { part(0), part(1) };
}

std::optional<std::pair<double, double>> positionOf(const Json& ctl)
{
    const Json* lat = jsonread::member(ctl, "lat");
    const Json* lon = jsonread::member(ctl, "lon");
    if (!lat || !lon || !lat->is_number() || !lon->is_number())
        return std::nullopt;
    return std::pair { lat->get<double>(), lon->get<double>() };
}

QString plainLocationText(double latitude, double longitude)
{
    // QString::number writes a point as decimal mark in every locale, so the comma stays free as
    // separator.
    return QString::number(latitude, 'f', 6) + u',' + QString::number(longitude, 'f', 6);
}

QString liveLocationText(double latitude, double longitude, qint64 until)
{
    return plainLocationText(latitude, longitude) + QStringLiteral(",live,") + QString::number(until);
}

std::optional<ContactCard> decodeContactCard(const QString& text)
{
    const Json card = parseJson(text);
    const auto account = jsonread::text(jsonread::member(card, "acc"));
    // The account is required; a missing label becomes empty text.
    if (!account || account->isEmpty())
        return std::nullopt;
    return ContactCard { *account, jsonread::text(jsonread::member(card, "label")).value_or(QString()) };
}

Json keyWire(const QString& key)
{
    if (const auto v2 = MediaV2Key::decode(key))
        return v2->wire();
    return Json { { "key", key } };
}

} // namespace velkani
