/*
 * Turns raw message values into the strings and numbers a card shows, and holds no state between
 * calls. Malformed polls and places end in a fallback text or an empty result rather than an
 * error. pollTally and placeOf do the parsing, and locationLine builds on placeOf and
 * liveShareActive, so its live line follows the same end rule. mapSearchLink writes both
 * coordinates through decimalText.
 */
#include "app/screens/conversation/bodies/card_texts.h"

#include "app/data/official_account.h"
#include "app/screens/conversation/bubble/byte_size_text.h"
#include "app/util/json.h"
#include "app/util/json_parse.h"

#include <QDateTime>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace velkani {

QString decimalText(double value)
{
    char buffer[64];
    // to_chars ignores the locale, so the separator is a point everywhere. 13 comes out as "13"
    // and gains ".0" below; 1e+22 has an exponent and infinity is not finite, so both stay as
    // written.
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    QString text = QString::fromLatin1(buffer, error == std::errc() ? int(end - buffer) : 0);
    if (std::isfinite(value) && !text.contains(u'.') && !text.contains(u'e'))
        text += QStringLiteral(".0");
    return text;
}

namespace {

std::optional<double> decimalOf(const QString& piece)
{
    bool ok = false;
    const double value = piece.trimmed().toDouble(&ok);
    return ok && std::isfinite(value) ? std::optional(value) : std::nullopt;
}

} // namespace

QString heldLabel(std::optional<qint64> bytes)
{
    if (!bytes || *bytes < 1)
        return QStringLiteral("On mobile data — tap to download");
    return byteSizeText(bytes) + QStringLiteral(" · on mobile data — tap to download");
}

QString transferLine(bool mine, double fraction, std::optional<qint64> bytes)
{
    // The finite check comes first because casting NaN to int is undefined. 0.429 gives 42.9 and
    // shows 42; 1.7 is clamped to 100.
    const int percent = std::isfinite(fraction) ? int(std::floor(std::clamp(fraction * 100.0, 0.0, 100.0))) : 0;
    return (mine ? QStringLiteral("Sending") : QStringLiteral("Downloading")) + QStringLiteral("… ")
        + QString::number(percent) + QStringLiteral("% · ") + byteSizeText(bytes);
}

PollTally pollTally(const QString& body, const std::optional<QString>& myAccount)
{
    PollTally poll;
    Json map = parseJson(body);
    // With an empty object every lookup below misses, so the card still gets the question "Poll"
    // and no options.
    if (!map.is_object())
        map = Json::object();
    const auto text = [&](const char* key) {
        const auto found = map.find(key);
        return found != map.end() && found->is_string() ? std::optional(qstr(found->get<std::string>())) : std::nullopt;
    };
    poll.question = text("q").value_or(QStringLiteral("Poll"));
    poll.name = text("n").value_or(QString());
    if (const auto o = map.find("o"); o != map.end() && o->is_array()) {
        // An option that is not a string keeps its place as its JSON text: votes refer to options
        // by index, and dropping one would shift those after it.
        for (const Json& option : *o)
            poll.options.append(option.is_string() ? qstr(option.get<std::string>()) : qstr(option.dump()));
    }
    const auto a = map.find("a");
    poll.anonymous = a != map.end() && a->is_boolean() && a->get<bool>();
    poll.counts = QList<int>(poll.options.size(), 0);
    const auto votes = map.find(poll.anonymous ? "t" : "v");
    if (votes == map.end() || !votes->is_object())
        return poll;
    for (const auto& [voter, value] : votes->items()) {
        if (!value.is_number())
            continue;
        const double whole = std::trunc(value.get<double>());
        // The range is tested on the double, before the cast to an index, so a huge number cannot
        // overflow it. With three options 2.9 counts for index 2, and 3 or -1 for none.
        if (whole >= 0 && whole < double(poll.options.size())) {
            ++poll.counts[qsizetype(whole)];
            ++poll.total;
        }
        if (!poll.anonymous && myAccount && qstr(voter) == *myAccount)
            poll.myVote = int(whole);
    }
    return poll;
}

QString pollTotalLine(int total)
{
    if (total == 1)
        return QStringLiteral("1 vote · tap to vote");
    return QString::number(total) + QStringLiteral(" votes · tap to vote");
}

std::optional<std::pair<double, double>> placeOf(const QString& text)
{
    // Pieces after the second are ignored: "12.5, 77.6, 9" gives 12.5 and 77.6.
    const QStringList pieces = text.split(u',');
    if (pieces.size() < 2)
        return std::nullopt;
    const std::optional<double> lat = decimalOf(pieces[0]);
    const std::optional<double> lon = decimalOf(pieces[1]);
    if (!lat || !lon)
        return std::nullopt;
    return std::pair(*lat, *lon);
}

bool liveShareActive(qint64 liveUntil, qint64 nowMs)
{
    // At the end time itself the share is over. An end of 1 is never active yet is above 0, so
    // locationLine reports it as ended whatever the clock says.
    return liveUntil > 1 && nowMs < liveUntil;
}

QString locationLine(const QString& text, qint64 liveUntil, qint64 nowMs)
{
    if (!placeOf(text))
        return QStringLiteral("Location unavailable");
    if (liveShareActive(liveUntil, nowMs)) {
        const QDateTime end = QDateTime::fromMSecsSinceEpoch(liveUntil);
        return QStringLiteral("Live until ") + end.toString(QStringLiteral("HH:mm")) + QStringLiteral(" · Tap to open");
    }
    if (liveUntil > 0)
        return QStringLiteral("Live location ended");
    return QStringLiteral("Tap to open in Maps");
}

QString mapSearchLink(double lat, double lon)
{
    const QString fromEnvironment = qEnvironmentVariable("VELKANI_MAP_HOST").trimmed();
    // A variable that is unset or only blanks falls back to the build's host.
    const QString host = fromEnvironment.isEmpty() ? QStringLiteral(VELKANI_MAP_HOST) : fromEnvironment;
    return QStringLiteral("https://") + host + QStringLiteral("/maps/search/?api=1&query=") + decimalText(lat) + u','
        + decimalText(lon);
}

QString cardAccountLine(const QString& accountId)
{
    constexpr qsizetype kShown = 8;
    if (accountId.size() <= kShown)
        return accountId;
    return accountId.left(kShown) + QStringLiteral("…");
}

QString cardContactName(const QString& shownName, const QString& accountId)
{
    if (!OfficialAccount::isReservedName(shownName))
        return shownName;
    constexpr qsizetype kIdName = 6;
    return accountId.size() < kIdName ? QStringLiteral(":Handle") : accountId.left(kIdName);
}

} // namespace velkani
