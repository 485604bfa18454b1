/*
 * Reads and writes the weekly backup plan and works out its slots. fromJson() starts from the
 * defaults and overwrites them member by member. nextRun() builds on previousSlot() to see whether
 * a slot was missed, and both get their moments from slotOn(), so they agree on the time zone.
 * Neither reads a clock: the caller passes `now`.
 */
#include "app/backup/backup_plan.h"

#include "app/backup/lenient_json.h"

#include <QTimeZone>

namespace velkani {

namespace {

// The slot's wall-clock time on `day`, in the zone `now` is given in, so a
// slot keeps its local time across a daylight-saving change.
QDateTime slotOn(const QDateTime& now, QDate day, int hour, int minute)
{
    const QTime time(hour, minute);
    // A named zone is passed on whole so that Qt applies the offset valid on that day; with a
    // fixed offset the same one holds for each day.
    if (now.timeSpec() == Qt::TimeZone)
        return QDateTime(day, time, now.timeZone());
    if (now.timeSpec() == Qt::OffsetFromUTC)
        return QDateTime(day, time, Qt::OffsetFromUTC, now.offsetFromUtc());
    return QDateTime(day, time, now.timeSpec());
}

} // namespace

QString BackupPlan::nameOf(BackupFrequency freq)
{
    return freq == BackupFrequency::weekly ? QStringLiteral("weekly") : QStringLiteral("off");
}

BackupPlan BackupPlan::fromJson(const std::optional<QString>& text)
{
    BackupPlan plan;
    const Json value = LenientJson::parse(text);
    if (!value.is_object())
        return plan;
    const auto freq = value.find("freq");
    if (freq != value.end() && freq->is_string()) {
        const std::string name = freq->get<std::string>();
        // Text other than these two means off. "daily" is not kept: toJson() writes such a plan
        // back as "weekly".
        plan.freq = name == "weekly" || name == "daily" ? BackupFrequency::weekly : BackupFrequency::off;
    }
    plan.hour = LenientJson::integerIn(value, "h", 0, 23, plan.hour);
    plan.minute = LenientJson::integerIn(value, "m", 0, 59, plan.minute);
    plan.weekday = LenientJson::integerIn(value, "wd", 1, 7, plan.weekday);
    plan.keep = LenientJson::integerIn(value, "keep", 1, 5, plan.keep);
    // The two flags are compared in opposite ways to match their defaults: only a literal true
    // sets wifiOnly, and only a literal false clears media.
    plan.wifiOnly = value.value("wifi", Json()) == Json(true);
    plan.media = value.value("media", Json()) != Json(false);
    return plan;
}

Json BackupPlan::toJson() const
{
    return Json { { "freq", nameOf(freq) }, { "h", hour }, { "m", minute }, { "wd", weekday }, { "keep", keep },
        { "wifi", wifiOnly }, { "media", media } };
}

BackupPlan BackupPlan::copyWith(const Changes& c) const
{
    BackupPlan copy = *this;
    copy.freq = c.freq.value_or(freq);
    copy.hour = c.hour.value_or(hour);
    copy.minute = c.minute.value_or(minute);
    copy.weekday = c.weekday.value_or(weekday);
    copy.keep = c.keep.value_or(keep);
    copy.wifiOnly = c.wifiOnly.value_or(wifiOnly);
    copy.media = c.media.value_or(media);
    return copy;
}

std::optional<QDateTime> BackupPlan::previousSlot(const QDateTime& now) const
{
    if (freq == BackupFrequency::off)
        return std::nullopt;
    QDate day = now.date();
    // Today is ruled out while its slot is still ahead. For Sunday 02:00 and `now` Sunday 01:00,
    // the day moves to Saturday and the loop goes on back to the Sunday before.
    if (slotOn(now, day, hour, minute) > now)
        day = day.addDays(-1);
    // Ends only for a weekday of 1 to 7, as does the loop in nextRun(); copyWith() does not check
    // this.
    while (day.dayOfWeek() != weekday)
        day = day.addDays(-1);
    return slotOn(now, day, hour, minute);
}

std::optional<QDateTime> BackupPlan::nextRun(const QDateTime& now, const std::optional<QDateTime>& lastRun) const
{
    const std::optional<QDateTime> previous = previousSlot(now);
    if (!previous)
        return std::nullopt;
    // A last run exactly at the slot counts as having served it, as does one made at any time
    // after it.
    if (!lastRun || *lastRun < *previous)
        return now;
    QDate day = now.date();
    // With `now` exactly at Sunday 02:00 that slot is passed over, and the result is the Sunday
    // after.
    while (day.dayOfWeek() != weekday || slotOn(now, day, hour, minute) <= now)
        day = day.addDays(1);
    return slotOn(now, day, hour, minute);
}

} // namespace velkani
