/*
 * Looks for backups in the cloud regions and the saved places, gathers them in one list, and
 * restores a chosen one or a picked file. Each source goes through `lookIn`, which holds its key
 * in the set of running searches while it works and leaves list entries or one sentence behind.
 * Restoring and importing share the busy flag, progress and status, and both end in
 * `finishRestore`. The work runs in coroutines, so the controller can vanish during a wait;
 * guarded pointers are tested before its members are used again. For places added later,
 * `noteOwnServer` must run before `lookInAdded`.
 */
#include "app/screens/backup/restore_search.h"

#include "app/diag/event_log.h"
#include "app/kit/sheets/kit_routes.h"
#include "app/l10n/lang.h"
#include "app/screens/backup/backup_wording.h"
#include "app/state/app_scope.h"
#include "app/state/app_state.h"
#include "app/state/backup/backup_family.h"

#include <QUrl>

#include <algorithm>
#include <limits>
#include <utility>

using namespace Qt::StringLiterals;

namespace velkani {

RestoreSearchController::RestoreSearchController(QObject* parent) : QObject(parent)
{
}

// Built anew on each read. `key` is what `restore` expects back, and `line` names the size only
// from 1 byte up, so a backup of size 0 shows just its label.
QVariantList RestoreSearchController::found() const
{
    QVariantList rows;
    for (const Found& found : m_found)
        rows.append(QVariantMap { { u"key"_s, found.key() }, { u"label"_s, found.label },
            { u"icon"_s, placeIcon(found.kind).name }, { u"when"_s, backupWhen(found.backup.modified) },
            { u"line"_s,
                found.backup.size >= 1 ? found.label + u" · "_s + bytesLabel(found.backup.size) : found.label } });
    return rows;
}

QStringList RestoreSearchController::messages() const
{
    QStringList texts;
    for (const auto& [key, text] : m_messages)
        texts.append(text);
    return texts;
}

// Replaces the key's sentence, or only removes it when `message` is empty. A new sentence goes to
// the end, so a key has at most one and the order is that of the latest setting.
void RestoreSearchController::setMessage(const QString& key, std::optional<QString> message)
{
    std::erase_if(m_messages, [&key](const auto& entry) { return entry.first == key; });
    if (message)
        m_messages.emplace_back(key, *message);
}

void RestoreSearchController::lookEverywhere()
{
    // Ignored while any search is still running, one for added places included.
    if (m_searching.empty())
        runLookEverywhere();
}

QCoro::Task<> RestoreSearchController::runLookEverywhere()
{
    QPointer<RestoreSearchController> self = this;
    QPointer<AppState> state = AppScope::instance().state();
    if (!state)
        co_return;
    // Every search starts at once; a failure stops only its own.
    std::vector<QCoro::Task<>> searches;
    for (const QString& region : { u"eu"_s, u"in"_s }) {
        auto making = state->backup().cloudIn(region);
        std::unique_ptr<CloudDestination> cloud = co_await std::move(making);
        if (!self || !state)
            co_return;
        // A region that yields no destination is passed over without a message.
        if (cloud)
            searches.push_back(lookIn(u"cloud-"_s + region,
                u"Velkani Cloud · "_s + (region == u"in" ? u"India"_s : u"Europe"_s), u"cloud"_s, std::move(cloud)));
    }
    for (const BackupPlace& place : state->backup().places()) {
        // The loop above has already gone through the cloud regions, so cloud places are not
        // searched a second time here.
        if (place.kind == u"email" || place.kind == u"cloud")
            continue;
        try {
            auto making = state->backup().destinationOf(place);
            std::shared_ptr<BackupDestination> destination = co_await std::move(making);
            if (!self || !state)
                co_return;
            searches.push_back(lookIn(u"place-"_s + place.id, place.title(), place.kind, std::move(destination)));
        } catch (const std::exception&) {
            // A place without its destination shows nothing.
        }
    }
    // QCoro tasks start running when they are created, so the searches already overlap; awaiting
    // them in turn only waits until the last has ended.
    for (QCoro::Task<>& search : searches)
        co_await std::move(search);
}

void RestoreSearchController::noteOwnServer()
{
    const AppState* state = AppScope::instance().state();
    // Without the app state no count is kept, and the next `lookInAdded` does nothing.
    m_placesBefore = state ? std::optional(state->backup().places().size()) : std::nullopt;
}

void RestoreSearchController::lookInAdded()
{
    // The exchange empties the stored count, so one note serves one look and a repeated call finds
    // nothing to do.
    if (const std::optional<size_t> known = std::exchange(m_placesBefore, std::nullopt))
        runLookInAdded(*known);
}

QCoro::Task<> RestoreSearchController::runLookInAdded(size_t known)
{
    QPointer<RestoreSearchController> self = this;
    QPointer<AppState> state = AppScope::instance().state();
    if (!state)
        co_return;
    // A copy, so the loop and its references are unaffected when the state's own list changes
    // during a wait.
    const std::vector<BackupPlace> places = state->backup().places();
    // A cloud place added here is searched as a place: its title is its
    // region's label, so its entries replace that region's.
    for (size_t i = known; i < places.size(); ++i) {
        // Relies on new places standing at the end of the list: with 2 noted and 3 now, only index
        // 2 is searched. If the list has not grown, nothing is.
        const BackupPlace& place = places[i];
        if (place.kind == u"email")
            continue;
        std::shared_ptr<BackupDestination> destination;
        try {
            auto making = state->backup().destinationOf(place);
            destination = co_await std::move(making);
        } catch (const std::exception&) {
            // A place without its destination shows nothing.
        }
        if (!self || !state)
            co_return;
        if (!destination)
            continue;
        auto looking = lookIn(u"place-"_s + place.id, place.title(), place.kind, std::move(destination));
        co_await std::move(looking);
        if (!self)
            co_return;
    }
}

// Searches one destination and publishes the outcome. The parameters are taken by value because
// the coroutine goes on after its caller's arguments are gone. Each entry found shares the
// destination, which keeps it alive for a later restore.
QCoro::Task<> RestoreSearchController::lookIn(
    QString key, QString label, QString kind, std::shared_ptr<BackupDestination> destination)
{
    QPointer<RestoreSearchController> self = this;
    m_searching.insert(key);
    setMessage(key, std::nullopt);
    Q_EMIT changed();
    std::optional<QString> message;
    try {
        auto listing = BackupFamily::backupsIn(destination);
        const std::vector<RemoteBackup> listed = co_await std::move(listing);
        if (!self)
            co_return;
        // Earlier entries with this label go first, so searching a place again does not list its
        // backups twice. This comes after the listing has succeeded; when the listing throws, the
        // older entries stay.
        std::erase_if(m_found, [&label](const Found& found) { return found.label == label; });
        for (const RemoteBackup& backup : listed)
            m_found.push_back(Found { destination, label, kind, backup });
        std::stable_sort(m_found.begin(), m_found.end(), [](const Found& a, const Found& b) {
            // A backup without a date counts as the oldest possible and sinks to the bottom. The
            // stable sort leaves equal dates in the order they had.
            const qint64 at
                = a.backup.modified ? a.backup.modified->toMSecsSinceEpoch() : std::numeric_limits<qint64>::min();
            const qint64 bt
                = b.backup.modified ? b.backup.modified->toMSecsSinceEpoch() : std::numeric_limits<qint64>::min();
            return at > bt;
        });
        if (listed.empty())
            message = tx(u"Nothing on "_s) + label + tx(u" for these 12 words."_s);
    } catch (const BackupDestError& failure) {
        message = label + u": "_s + failure.message();
    } catch (const std::exception& failure) {
        // Here the sentence carries the error's type, not its message.
        message = label + tx(u" could not be reached ("_s) + EventLog::errorType(failure) + u")."_s;
    }
    if (!self)
        co_return;
    setMessage(key, message);
    // Reached after success and failure alike. A key left behind would keep `searching` true and
    // make `lookEverywhere` ignore later calls.
    m_searching.erase(key);
    Q_EMIT changed();
}

void RestoreSearchController::restore(QQuickItem* page, const QString& key)
{
    const auto found = std::find_if(m_found.begin(), m_found.end(), [&key](const Found& f) { return f.key() == key; });
    if (!m_busy && found != m_found.end())
        runRestore(page, *found);
}

// `found` is a copy, so a search that rewrites the list while the question is open or the restore
// runs cannot change what is restored.
QCoro::Task<> RestoreSearchController::runRestore(QPointer<QQuickItem> page, Found found)
{
    QPointer<RestoreSearchController> self = this;
    const QString size = found.backup.size >= 1 ? u" ("_s + bytesLabel(found.backup.size) + u")"_s : QString();
    auto asking = velkaniConfirm(page,
        ConfirmArgs { .title = u"Restore this backup?"_s,
            .body = tx(u"The backup of "_s) + backupWhen(found.backup.modified) + tx(u" from "_s) + found.label + size
                + tx(u" is brought down and added to this "_s) + tx(u"device"_s)
                + tx(u". Nothing here is deleted. Keep Velkani open until it finishes."_s),
            .confirmLabel = u"Restore"_s,
            .icon = u"unarchive"_s });
    const bool confirmed = co_await std::move(asking);
    QPointer<AppState> state = AppScope::instance().state();
    // Busy is tested again because a file import or another restore may have begun while the
    // question was open.
    if (!confirmed || !self || !state || m_busy)
        co_return;
    m_busy = true;
    m_progress = 0;
    m_status = tx(u"Bringing the backup down from "_s) + found.label + u"…"_s;
    m_error.clear();
    Q_EMIT changed();
    const BackupProgress progress = [self](qint64 done, qint64 total) {
        if (!self)
            return;
        // 30 of 120 gives 0.25, and a total below 1 gives -1. Once `done` reaches `total` the
        // status moves on to putting the chats back, as the awaited restore may still be at work.
        self->m_progress = total < 1 ? -1 : double(done) / double(total);
        if (total > 0 && done >= total)
            self->m_status = tx(u"Putting your chats back…"_s);
        Q_EMIT self->changed();
    };
    // Stays empty when the restore throws, which `finishRestore` takes as a failure.
    std::optional<qint64> count;
    try {
        auto restoring = state->backup().restoreFrom(found.destination, found.backup, progress);
        count = co_await std::move(restoring);
    } catch (const std::exception&) {
        // Told below with the import's sentence, as a failed restore.
    }
    if (self)
        finishRestore(count, tx(u"The backup could not be restored."_s));
}

void RestoreSearchController::fromFile(const QUrl& file)
{
    // A local URL becomes a plain path; another kind, such as a content URI, is passed on whole as
    // text.
    if (!m_busy && !file.isEmpty())
        runFromFile(file.isLocalFile() ? file.toLocalFile() : file.toString());
}

QCoro::Task<> RestoreSearchController::runFromFile(QString path)
{
    QPointer<RestoreSearchController> self = this;
    QPointer<AppState> state = AppScope::instance().state();
    if (!state)
        co_return;
    m_busy = true;
    m_progress = -1;
    m_status = tx(u"Putting your chats back…"_s);
    m_error.clear();
    Q_EMIT changed();
    auto importing = state->backup().importBackupFromFile(path);
    const std::optional<qint64> count = co_await std::move(importing);
    if (!self)
        co_return;
    finishRestore(count, tx(u"That file could not be restored."_s));
}

void RestoreSearchController::finishRestore(std::optional<qint64> count, const QString& fallback)
{
    const AppState* state = AppScope::instance().state();
    m_busy = false;
    m_progress = -1;
    // A count of 0 is still a success, with its own sentence. Only a missing count is a failure,
    // told by the import's stored error or, without one, by `fallback`.
    if (count)
        m_done = *count == 0 ? tx(u"Restored ✓ Nothing in it was missing here."_s)
                             : tx(u"Restored ✓ "_s) + QString::number(*count) + tx(u" messages are back."_s);
    else
        m_error = (state ? state->backup().importError() : std::nullopt).value_or(fallback);
    Q_EMIT changed();
}

} // namespace velkani
