/*
 * Turns a backup's time, a place's kind and a byte count into the short texts and icon names the
 * backup screens show. The time functions form a chain: the millisecond one turns unset values
 * into no time, the next supplies the app clock's time, and the one taking `now` picks the words.
 * Nothing is kept between calls but a constant table.
 */
#include "app/screens/backup/backup_wording.h"

#include "app/l10n/lang.h"
#include "app/util/clock.h"

#include <array>

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

QString wordedHourMinute(const QDateTime& time)
{
    return time.toString(u"HH:mm"_s);
}

} // namespace

QString backupWhen(const std::optional<QDateTime>& time, const QDateTime& now)
{
    if (!time)
        return tx(u"never"_s);
    const QDateTime local = time->toLocalTime();
    // Positive for a past time. A future one is negative and skips the minute wordings, so 30
    // minutes ahead reads as today or tomorrow with its hour.
    const qint64 ms = local.msecsTo(now);
    if (ms >= 0) {
        // Whole minutes, rounded down: 59,999 ms gives 0 and "just now", 90,000 ms gives 1.
        const qint64 minutes = ms / 60000;
        if (minutes < 1)
            return tx(u"just now"_s);
        if (minutes < 60)
            return QString::number(minutes) + tx(u" min ago"_s);
    }
    // Calendar dates, so a day of 23 or 25 hours still counts as one.
    const qint64 days = now.toLocalTime().date().daysTo(local.date());
    if (days == 0)
        return tx(u"today "_s) + wordedHourMinute(local);
    if (days == 1)
        return tx(u"tomorrow "_s) + wordedHourMinute(local);
    if (days == -1)
        return tx(u"yesterday "_s) + wordedHourMinute(local);
    // Reached two or more calendar days away, either way. The static table holds the untranslated
    // names; tx runs on each call.
    static const std::array<QString, 12> months { u"Jan"_s, u"Feb"_s, u"Mar"_s, u"Apr"_s, u"May"_s, u"Jun"_s, u"Jul"_s,
        u"Aug"_s, u"Sep"_s, u"Oct"_s, u"Nov"_s, u"Dec"_s };
    return QString::number(local.date().day()) + u' ' + tx(months[size_t(local.date().month() - 1)]) + u' '
        + wordedHourMinute(local);
}

QString backupWhen(const std::optional<QDateTime>& time)
{
    return backupWhen(time, Clock::instance().nowLocal());
}

QString backupWhenMs(std::optional<qint64> ms)
{
    if (!ms || *ms < 1)
        return backupWhen(std::nullopt);
    return backupWhen(QDateTime::fromMSecsSinceEpoch(*ms));
}

PlaceIcon placeIcon(const QString& kind)
{
    if (kind == u"cloud")
        return { u"cloud_done"_s, u"outlined"_s };
    if (kind == u"icloud" || kind == u"icloud_folder")
        return { u"cloud"_s, u"outlined"_s };
    if (kind == u"drive" || kind == u"gdrive_folder")
        return { u"add_to_drive"_s, u"rounded"_s };
    if (kind == u"onedrive_folder" || kind == u"dropbox_folder")
        return { u"cloud_sync"_s, u"outlined"_s };
    if (kind == u"folder")
        return { u"folder"_s, u"outlined"_s };
    if (kind == u"webdav" || kind == u"s3" || kind == u"sftp" || kind == u"ftp")
        return { u"dns"_s, u"outlined"_s };
    if (kind == u"email")
        return { u"mail_outline"_s, u"rounded"_s };
    return { u"backup"_s, u"outlined"_s };
}

QString bytesLabel(qint64 bytes)
{
    // Units step by 1024, so 1,572,864 bytes reads "1.5 MB".
    constexpr qint64 kMiB = 1048576;
    constexpr qint64 kGiB = 1073741824;
    if (bytes < 1)
        return QString();
    if (bytes < kMiB)
        return QString::number(double(bytes) / 1024.0, 'f', 0) + u" KB"_s;
    if (bytes < kGiB)
        return QString::number(double(bytes) / double(kMiB), 'f', 1) + u" MB"_s;
    return QString::number(double(bytes) / double(kGiB), 'f', 2) + u" GB"_s;
}

} // namespace velkani
