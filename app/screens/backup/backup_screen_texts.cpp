/*
 * Words the backup screens' lines and notices from plain values, without keeping state, so the
 * same input gives the same text in a given language. Order matters in the functions: the case
 * that overrides the others is tested first.
 */
#include "app/screens/backup/backup_screen_texts.h"

#include "app/l10n/lang.h"
#include "app/screens/backup/backup_wording.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

// False for an empty list, so no places and no active places read the same.
bool anyPlaceOn(const std::vector<BackupPlace>& places)
{
    return std::any_of(places.begin(), places.end(), [](const BackupPlace& place) { return place.on; });
}

QString weekdayName(int weekday)
{
    // The static list holds the English names and tx() is applied per call, so a language change
    // takes effect. Day 1 reads index 0, Monday, and day 7 index 6, Sunday; the clamp keeps other
    // numbers inside the list.
    static const QStringList names { u"Monday"_s, u"Tuesday"_s, u"Wednesday"_s, u"Thursday"_s, u"Friday"_s,
        u"Saturday"_s, u"Sunday"_s };
    return tx(names.value(std::clamp(weekday, 1, 7) - 1));
}

} // namespace

QString backupNextLine(const std::vector<BackupPlace>& places, const BackupPlan& plan, std::optional<QDateTime> next)
{
    // Comes before the schedule, because even a weekly plan has nowhere to store a backup when no
    // place is on.
    if (!anyPlaceOn(places))
        return tx(u"Add a place below to keep a backup."_s);
    if (plan.freq == BackupFrequency::off)
        return tx(u"No schedule: backups run when you tap Back up now."_s);
    return tx(u"Next: "_s) + backupWhen(next);
}

QString backupFrequencyNote(const BackupPlan& plan)
{
    if (plan.freq == BackupFrequency::weekly)
        return tx(u"Every "_s) + weekdayName(plan.weekday);
    return tx(u"Off · only when you tap Back up now"_s);
}

QString backupMediaNote(bool media)
{
    return media ? tx(u"Messages and media: every chat, with its photos, videos, voice notes and files."_s)
                 : tx(u"Messages only: every chat, without its media. Smaller and faster."_s);
}

QString backupKeepNote(const std::vector<BackupPlace>& places)
{
    // Looks at the kind alone, so a cloud place that is switched off still brings the extra
    // sentence.
    const bool cloud
        = std::any_of(places.begin(), places.end(), [](const BackupPlace& place) { return place.kind == u"cloud"; });
    return cloud
        ? tx(
            u"The oldest is deleted only after a new backup has arrived safely. Velkani Cloud keeps only the newest."_s)
        : tx(u"The oldest is deleted only after a new backup has arrived safely."_s);
}

QString backupKeepLabel(int keep)
{
    if (keep == 1)
        return tx(u"The newest backup"_s);
    // For 3 this gives "The newest 3 backups"; 1 is handled above because it takes the singular.
    return tx(u"The newest "_s) + QString::number(keep) + tx(u" backups"_s);
}

PlaceLine placeRowLine(const BackupPlace& place, const std::optional<PlaceStatus>& status)
{
    // "Off" appears only for a place without a status. One that has been tried keeps its last
    // result here even when off.
    if (!status)
        return { place.on ? tx(u"No backup here yet"_s) : tx(u"Off"_s), false };
    if (status->failing())
        return { tx(u"Last try "_s) + backupWhenMs(status->tried) + tx(u" did not go through: "_s)
                + status->err.value_or(QString()),
            true };
    QString line = tx(u"Last backup "_s) + backupWhenMs(status->ok);
    // An unknown or zero size is left out rather than shown as an empty backup.
    if (status->size && *status->size >= 1)
        line += u" · "_s + bytesLabel(*status->size);
    return { line, false };
}

// Has no place to look at, so unlike placeRowLine() it cannot say "Off"; it also leaves out the
// size.
PlaceLine placeScreenLine(const std::optional<PlaceStatus>& status)
{
    if (!status)
        return { tx(u"No backup here yet"_s), false };
    if (status->failing())
        return { tx(u"Last try "_s) + backupWhenMs(status->tried) + u": "_s + status->err.value_or(QString()), true };
    return { tx(u"Last backup "_s) + backupWhenMs(status->ok), false };
}

BackupNotice backupNowNotice(bool served, const QStringList& failing)
{
    // Settles the matter before `failing` is read. If served with "A" and "B" failing, the text
    // begins "Backed up, but not to A, B" and the kind is still error.
    if (!served)
        return { tx(u"The backup did not go through. The reason is on each place below."_s), u"error"_s };
    if (failing.isEmpty())
        return { tx(u"Backed up ✓"_s), u"success"_s };
    return { tx(u"Backed up, but not to "_s) + failing.join(u", "_s) + tx(u". The reason is on its row."_s),
        u"error"_s };
}

} // namespace velkani
