/*
 * Backs the page of one backup place: it copies the place and its last status from the app state
 * into members for QML, and runs listing, deleting and removing as coroutines. rebuild() refreshes
 * the copies, while runLook() fills m_listed, which deleteOne() searches and runDelete() renews by
 * looking again. The controller can be destroyed while a coroutine waits, so each holds a guarded
 * pointer to it and tests that before touching members again.
 */
#include "app/screens/backup/place_screen.h"

#include "app/diag/event_log.h"
#include "app/kit/sheets/kit_routes.h"
#include "app/kit/sheets/notice_slot.h"
#include "app/l10n/lang.h"
#include "app/screens/backup/backup_screen_texts.h"
#include "app/screens/backup/backup_wording.h"
#include "app/state/app_scope.h"
#include "app/state/app_state.h"
#include "app/state/backup/backup_family.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

// Hands out a copy, so a coroutine can hold the place across its waits whatever happens to the
// list. No match gives nullopt, which rebuild() shows as a place that does not exist.
std::optional<BackupPlace> placeOf(const AppState& state, const QString& id)
{
    for (BackupPlace& place : state.backup().places())
        if (place.id == id)
            return place;
    return std::nullopt;
}

} // namespace

PlaceScreenController::PlaceScreenController(QObject* parent) : QObject(parent)
{
    // The title fallback and status line are stored already translated, so a language change has
    // to rebuild them.
    connect(&Lang::instance(), &Lang::revisionChanged, this, &PlaceScreenController::rebuild);
    rebuild();
}

void PlaceScreenController::setPlaceId(const QString& id)
{
    if (id == m_placeId)
        return;
    m_placeId = id;
    // The listing belongs to the former place. It goes before rebuild() emits changed(), or the
    // page would show those backups under the new title.
    m_listed.reset();
    rebuild();
}

// Recomputes the copied members, then emits one changed() for them together. Without a state or a
// matching place the page gets the generic title, no detail and a switch that is off. m_busy,
// m_error and m_listed are left alone, so a running look is not disturbed.
void PlaceScreenController::rebuild()
{
    const AppState* state = AppScope::maybeOf(this, &PlaceScreenController::rebuild);
    const std::optional<BackupPlace> place = state ? placeOf(*state, m_placeId) : std::nullopt;
    m_exists = place.has_value();
    m_kind = place ? place->kind : QString();
    m_title = place ? place->title() : tx(u"Backup place"_s);
    m_detail = place ? place->detail() : QString();
    m_icon = placeIcon(m_kind).name;
    m_on = place && place->on;
    // look() tests this flag, so it starts no listing for an e-mail place or a missing one.
    m_lists = place && m_kind != u"email";
    std::optional<PlaceStatus> status;
    if (state) {
        const std::map<QString, PlaceStatus> statuses = state->backup().statuses();
        if (const auto it = statuses.find(m_placeId); it != statuses.end())
            status = it->second;
    }
    const PlaceLine line = placeScreenLine(status);
    m_statusLine = line.text;
    m_failing = line.failing;
    Q_EMIT changed();
}

QVariantList PlaceScreenController::backups() const
{
    QVariantList rows;
    // Not yet listed and listed but empty both give no rows here; `listed` tells them apart.
    for (const RemoteBackup& backup : m_listed.value_or(std::vector<RemoteBackup> {}))
        rows.append(QVariantMap { { u"name"_s, backup.name }, { u"when"_s, backupWhen(backup.time()) },
            { u"size"_s, bytesLabel(backup.size) } });
    return rows;
}

void PlaceScreenController::setOn(bool on)
{
    if (AppState* state = AppScope::instance().state(); state && m_exists) {
        // A QCoro task starts when called, so the switch goes ahead without being awaited. m_on
        // keeps its value until the next rebuild().
        auto switching = state->backup().setBackupPlaceOn(m_placeId, on);
        Q_UNUSED(switching);
    }
}

void PlaceScreenController::look()
{
    if (!m_lists || m_busy)
        return;
    runLook();
}

QCoro::Task<> PlaceScreenController::runLook()
{
    QPointer<PlaceScreenController> self = this;
    QPointer<AppState> state = AppScope::instance().state();
    const std::optional<BackupPlace> place = state ? placeOf(*state, m_placeId) : std::nullopt;
    if (!place)
        co_return;
    // Set before the first wait, so a second look() returns at once while this one runs.
    m_busy = true;
    m_error.clear();
    Q_EMIT changed();
    // Failures are gathered in a local, so the catch blocks touch no member of a controller that
    // may be gone. A failed look sets m_error but keeps the earlier m_listed.
    QString error;
    try {
        auto making = state->backup().destinationOf(*place);
        std::shared_ptr<BackupDestination> destination = co_await std::move(making);
        auto listing = BackupFamily::backupsIn(destination);
        std::vector<RemoteBackup> listed = co_await std::move(listing);
        if (self)
            m_listed = std::move(listed);
    } catch (const BackupDestError& failure) {
        error = failure.message();
    } catch (const std::exception& failure) {
        error = tx(u"Could not look there ("_s) + EventLog::errorType(failure) + u")."_s;
    }
    if (!self)
        co_return;
    m_busy = false;
    m_error = error;
    Q_EMIT changed();
}

void PlaceScreenController::deleteOne(QQuickItem* page, const QString& name)
{
    // The const reference keeps the temporary copy alive to the end of the function, so `found`
    // stays valid until runDelete() has its own copy. A name not in the list does nothing.
    const std::vector<RemoteBackup>& listed = m_listed.value_or(std::vector<RemoteBackup> {});
    const auto found
        = std::find_if(listed.begin(), listed.end(), [&](const RemoteBackup& b) { return b.name == name; });
    if (found != listed.end())
        runDelete(page, *found);
}

QCoro::Task<> PlaceScreenController::runDelete(QPointer<QQuickItem> page, RemoteBackup backup)
{
    QPointer<PlaceScreenController> self = this;
    auto asking = velkaniConfirm(page,
        ConfirmArgs { .title = u"Delete this backup?"_s,
            .body = tx(u"The backup of "_s) + backupWhen(backup.time()) + tx(u" is deleted from "_s) + m_title
                + tx(u". This cannot be undone."_s),
            .confirmLabel = u"Delete"_s,
            .icon = u"delete"_s,
            .danger = true });
    const bool confirmed = co_await std::move(asking);
    QPointer<AppState> state = AppScope::instance().state();
    // Looked up only after the answer, since the place may have been removed or changed while the
    // dialog was open.
    const std::optional<BackupPlace> place = self && state ? placeOf(*state, m_placeId) : std::nullopt;
    if (!confirmed || !place)
        co_return;
    try {
        auto making = state->backup().destinationOf(*place);
        std::shared_ptr<BackupDestination> destination = co_await std::move(making);
        auto deleting = BackupFamily::deleteBackupIn(destination, backup);
        co_await std::move(deleting);
    } catch (const BackupDestError& failure) {
        if (self && page)
            showVelkaniSnack(page, NoticeArgs { .text = failure.message(), .kind = u"error"_s });
        co_return;
    }
    // The list is fetched again rather than edited, so the rows show what the place reports after
    // the deletion.
    if (self) {
        auto looking = runLook();
        co_await std::move(looking);
    }
}

void PlaceScreenController::remove(QQuickItem* page)
{
    if (m_exists)
        runRemove(page);
}

QCoro::Task<> PlaceScreenController::runRemove(QPointer<QQuickItem> page)
{
    QPointer<PlaceScreenController> self = this;
    auto asking = velkaniConfirm(page,
        ConfirmArgs { .title = tx(u"Remove "_s) + m_title + u'?',
            .body = u"Backups stop going there. The backups already there stay where they are."_s,
            .confirmLabel = u"Remove"_s,
            .icon = u"delete"_s,
            .danger = true });
    const bool confirmed = co_await std::move(asking);
    AppState* state = AppScope::instance().state();
    if (!confirmed || !self || !state)
        co_return;
    auto removing = state->backup().removeBackupPlace(m_placeId);
    co_await std::move(removing);
    // removed() waits for the removal task to finish and is not emitted if it throws.
    if (self)
        Q_EMIT removed();
}

} // namespace velkani
