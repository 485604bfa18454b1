/*
 * Feeds the Back-up & Restore screen from the backup state and carries its actions back. rebuild()
 * copies the plan, the run and the places into members that QML reads; the setters do not touch
 * these members but hand a changed plan to the state. The longer actions are coroutines that hold
 * the page, and where needed the state or the controller, by QPointer and test it after waiting.
 * Saving takes two steps: runSaveFile() leaves the sealed path in m_sealed and emits
 * folderWanted(), then saveInto() takes it from there.
 */
#include "app/screens/backup/backup_screen.h"

#include "app/kit/sheets/notice_slot.h"
#include "app/l10n/lang.h"
#include "app/platform/share_sheet.h"
#include "app/screens/backup/backup_screen_texts.h"
#include "app/screens/backup/backup_wording.h"
#include "app/state/app_scope.h"
#include "app/state/app_state.h"
#include "app/state/backup/backup_family.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QTime>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

// Does nothing once the page is gone, so coroutines can pass their QPointer without a test of
// their own.
void notify(QQuickItem* page, const QString& text, const QString& kind)
{
    if (page)
        showVelkaniSnack(page, NoticeArgs { .text = text, .kind = kind });
}

// Streams `from` into `to` (created, or emptied); false on any failure.
bool copyFile(const QString& from, const QString& to)
{
    QFile source(from);
    QFile target(to);
    if (!source.open(QIODevice::ReadOnly) || !target.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QByteArray chunk;
    // Works in pieces of 1 << 20 = 1,048,576 bytes, so a large backup is never held in memory
    // whole. read() gives an empty array both at the end and on an error, which is why the error
    // is checked after the loop.
    while (!(chunk = source.read(1 << 20)).isEmpty()) {
        if (target.write(chunk) != chunk.size())
            return false;
    }
    // The flush brings out write errors still hidden in the buffer, such as a full disk, before
    // saveInto() deletes the source.
    return source.error() == QFileDevice::NoError && target.flush();
}

} // namespace

BackupScreenController::BackupScreenController(QObject* parent) : QObject(parent)
{
    // The members hold finished, translated lines, so a new language needs them built again.
    connect(&Lang::instance(), &Lang::revisionChanged, this, &BackupScreenController::rebuild);
    rebuild();
}

void BackupScreenController::rebuild()
{
    const AppState* state = AppScope::maybeOf(this, &BackupScreenController::rebuild);
    // Without a state the last values stay as they are.
    if (!state) {
        Q_EMIT changed();
        return;
    }
    const BackupFamily& backup = state->backup();
    const std::vector<BackupPlace> places = backup.places();
    const BackupPlan& plan = backup.plan();
    m_lastLine = tx(u"Last backup: "_s) + backupWhenMs(backup.lastBackupAt());
    m_nextLine = backupNextLine(places, plan, backup.nextBackupAt());
    m_running = backup.running();
    // -1 stands for a run without a measure, so it cannot be taken for a share of 0.
    m_progress = backup.progress().value_or(-1);
    m_note = backup.stage().value_or(QString());
    m_weekly = plan.freq == BackupFrequency::weekly;
    m_weekday = plan.weekday;
    m_media = plan.media;
    m_keep = plan.keep;
    m_hour = plan.hour;
    m_minute = plan.minute;
    m_frequencyNote = backupFrequencyNote(plan);
    m_keepNote = backupKeepNote(places);
    const std::map<QString, PlaceStatus> statuses = backup.statuses();
    // Emptied first, as the loop appends and would otherwise double the rows at the next rebuild.
    m_places.clear();
    for (const BackupPlace& place : places) {
        const auto status = statuses.find(place.id);
        // A place with no recorded status passes nullopt, which placeRowLine() words differently
        // from a failure.
        const PlaceLine line
            = placeRowLine(place, status == statuses.end() ? std::nullopt : std::optional(status->second));
        m_places.append(QVariantMap { { u"id"_s, place.id }, { u"title"_s, place.title() },
            { u"icon"_s, placeIcon(place.kind).name }, { u"line"_s, line.text }, { u"failing"_s, line.failing },
            { u"on"_s, place.on } });
    }
    Q_EMIT changed();
}

QString BackupScreenController::timeLabel() const
{
    // The C locale's short format carries seconds, which a plan has none of.
    const QLocale locale;
    // For 3 and 0 the C locale gives "03:00"; other locales use their own short form.
    const QString format = locale.language() == QLocale::C ? u"HH:mm"_s : locale.timeFormat(QLocale::ShortFormat);
    return tx(u"At "_s) + locale.toString(QTime(m_hour, m_minute), format);
}

QString BackupScreenController::mediaNote() const
{
    return backupMediaNote(m_media);
}

QString BackupScreenController::keepLabel(int keep) const
{
    return backupKeepLabel(keep);
}

// Applies `change` to the state's current plan rather than to the members here, so a setter alters
// its own field and keeps the others. As a template defined in this source file, it can only serve
// callers in this file.
template <typename Change> void BackupScreenController::changePlan(Change change)
{
    if (AppState* state = AppScope::instance().state()) {
        // The task starts at once and is not awaited; the controls follow when the state's change
        // brings rebuild().
        auto saving = state->backup().setBackupPlan(change(state->backup().plan()));
        Q_UNUSED(saving);
    }
}

void BackupScreenController::setWeekly(bool weekly)
{
    changePlan([weekly](const BackupPlan& plan) {
        // Switches only between weekly and off. The weekday and time stay in the plan, so they are
        // back when the schedule is turned on again.
        return plan.copyWith({ .freq = weekly ? BackupFrequency::weekly : BackupFrequency::off });
    });
}

void BackupScreenController::setWeekday(int weekday)
{
    // Days run from 1 for Monday to 7 for Sunday; 0 becomes 1 and 9 becomes 7.
    changePlan([weekday](const BackupPlan& plan) { return plan.copyWith({ .weekday = std::clamp(weekday, 1, 7) }); });
}

void BackupScreenController::setMedia(bool media)
{
    changePlan([media](const BackupPlan& plan) { return plan.copyWith({ .media = media }); });
}

void BackupScreenController::setKeep(int keep)
{
    changePlan([keep](const BackupPlan& plan) { return plan.copyWith({ .keep = keep }); });
}

void BackupScreenController::setTime(int hour, int minute)
{
    changePlan([hour, minute](const BackupPlan& plan) {
        // Keeps the pair a valid QTime for timeLabel(): 24:60 becomes 23:59.
        return plan.copyWith({ .hour = std::clamp(hour, 0, 23), .minute = std::clamp(minute, 0, 59) });
    });
}

void BackupScreenController::setPlaceOn(const QString& placeId, bool on)
{
    if (AppState* state = AppScope::instance().state()) {
        auto switching = state->backup().setBackupPlaceOn(placeId, on);
        Q_UNUSED(switching);
    }
}

void BackupScreenController::backupNow(QQuickItem* page)
{
    // Ignores a tap while the last rebuild showed a run in progress.
    if (!m_running)
        runBackupNow(page);
}

// Runs a backup and sums it up in one notice. No member is used after the wait, so only the page
// and the state need guarding, not the controller.
QCoro::Task<> BackupScreenController::runBackupNow(QPointer<QQuickItem> page)
{
    QPointer<AppState> state = AppScope::instance().state();
    if (!state)
        co_return;
    const std::vector<BackupPlace> places = state->backup().places();
    // Also true for an empty list, so having no places and having all of them off give the same
    // hint.
    if (std::none_of(places.begin(), places.end(), [](const BackupPlace& place) { return place.on; })) {
        notify(page, u"Add a place for your backups first."_s, u"info"_s);
        co_return;
    }
    auto running = state->backup().backupNow();
    const bool served = co_await std::move(running);
    if (!page || !state)
        co_return;
    const std::map<QString, PlaceStatus> statuses = state->backup().statuses();
    QStringList failing;
    // Reads the places again, since they may have been switched or removed during the run. A place
    // that is off is passed over even if its last try failed.
    for (const BackupPlace& place : state->backup().places()) {
        const auto status = statuses.find(place.id);
        if (place.on && status != statuses.end() && status->second.failing())
            failing.append(place.title());
    }
    const BackupNotice notice = backupNowNotice(served, failing);
    notify(page, notice.text, notice.kind);
}

void BackupScreenController::saveFile(QQuickItem* page)
{
    runSaveFile(page);
}

QCoro::Task<> BackupScreenController::runSaveFile(QPointer<QQuickItem> page)
{
    // Needed here, unlike in runBackupNow(), because m_sealed is written after the wait.
    QPointer<BackupScreenController> self = this;
    QPointer<AppState> state = AppScope::instance().state();
    if (!state)
        co_return;
    notify(page, u"Sealing a backup file…"_s, u"info"_s);
    auto exporting = state->backup().exportBackupToFile();
    const std::optional<QString> path = co_await std::move(exporting);
    if (!self || !page)
        co_return;
    if (!path) {
        notify(page, u"Could not create the backup file."_s, u"error"_s);
        co_return;
    }
    // Set before the signal, as a handler may call saveInto() directly. A later export replaces a
    // path still waiting.
    m_sealed = path;
    Q_EMIT folderWanted();
}

void BackupScreenController::saveInto(QQuickItem* page, const QUrl& folder)
{
    // Takes the path out of m_sealed whatever happens next, so one export is offered to one folder
    // only; after a cancel or a failure a new saveFile() is needed.
    const std::optional<QString> sealed = std::exchange(m_sealed, std::nullopt);
    // Cancelled: the export stays in the private temporary folder, swept as usual.
    if (!sealed || folder.isEmpty())
        return;
    const QString name = QFileInfo(*sealed).fileName();
    const QString target = QDir(folder.isLocalFile() ? folder.toLocalFile() : folder.toString()).filePath(name);
    if (!copyFile(*sealed, target)) {
        // Leaves no half-written backup behind. The sealed source is kept in this case.
        QFile::remove(target);
        notify(page, u"Could not save the file there."_s, u"error"_s);
        return;
    }
    // Only after the whole copy has been written, so a complete file exists at every moment.
    QFile::remove(*sealed);
    notify(page, u"Backup saved as "_s + name + u" ✓"_s, u"success"_s);
}

void BackupScreenController::shareFile(QQuickItem* page)
{
    runShareFile(page);
}

// Uses no member of the controller, so it guards only the page; closing the page during the export
// means no sheet is opened.
QCoro::Task<> BackupScreenController::runShareFile(QPointer<QQuickItem> page)
{
    QPointer<AppState> state = AppScope::instance().state();
    if (!state)
        co_return;
    notify(page, u"Sealing a backup to send…"_s, u"info"_s);
    auto exporting = state->backup().exportBackupToFile();
    const std::optional<QString> path = co_await std::move(exporting);
    if (!page || !path)
        co_return;
    // The sealed file is deleted once the sheet is done with it; a sheet
    // that fails counts as closed.
    auto sharing = shareThroughSheet(page,
        ShareRequest { .text = tx(u"My encrypted Velkani backup. Only my 12 words can open it."_s),
            .subject = tx(u"Velkani backup"_s),
            .files = { ShareFile { *path, u"application/octet-stream"_s, true } } });
    co_await std::move(sharing);
}

} // namespace velkani
