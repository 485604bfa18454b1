// What the backup screens change: the plan, the places with their secrets
// and chain state, a check of a place, and deleting one backup at a place
// (a whole archive alone, a chain member with its whole chain).

#include "app/backup/backup_chain.h"
#include "app/data/secure_store.h"
#include "app/diag/event_log.h"
#include "app/l10n/lang.h"
#include "app/state/backup/backup_family.h"
#include "app/state/common/state_log.h"
#include "app/state/common/state_saves.h"
#include "app/state/prefs/settings_values.h"

#include <QRandomGenerator>

using namespace Qt::StringLiterals;

namespace velkani {

QString BackupFamily::_newPlaceId()
{
    static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    QString id = u"p"_s;
    for (int i = 0; i < 6; ++i)
        id += QLatin1Char(kDigits[QRandomGenerator::system()->bounded(36)]);
    return id;
}

// Adds a cloud place in the default region if the list has none. A cloud place that is switched
// off still counts as present, so the user's choice is not undone by a second place.
void BackupFamily::_ensureCloudPlace()
{
    const std::vector<BackupPlace> list = places();
    if (std::any_of(list.begin(), list.end(), [](const BackupPlace& place) { return place.kind == u"cloud"; }))
        return;
    // The place is in the list before the first wait, so a run started next
    // serves it.
    auto adding = [](BackupFamily* family, std::map<QString, QString> settings) -> QCoro::Task<> {
        // Nobody awaits this coroutine, so its errors have to end here: a vanished family
        // silently, others in the log. The family comes in as a parameter, which the coroutine
        // frame keeps, because captures would die with the temporary lambda.
        try {
            auto add = family->addBackupPlace(u"cloud"_s, std::move(settings), std::nullopt);
            co_await std::move(add);
        } catch (const StateGone&) {
        } catch (const std::exception& error) {
            logState(u"backup", u"place_add_fail", Json { { "e", EventLog::errorType(error) } });
        }
    }(this, { { u"region"_s, defaultCloudRegion() } });
    // Dropping a QCoro task does not cancel it; the coroutine runs on by itself.
    Q_UNUSED(adding);
}

// The plan takes effect in the settings before the save is awaited, so code running meanwhile
// already sees it. The schedule is armed afterwards, from the new plan.
QCoro::Task<> BackupFamily::setBackupPlan(BackupPlan plan)
{
    const LifeToken::Watch life = m_life.watch();
    m_hooks.settings().plan = plan;
    const std::shared_ptr<SecureStore> store = m_hooks.store;
    auto saving = saveQuietly(store->saveBackupPlan(QString::fromStdString(plan.toJson().dump())));
    co_await std::move(saving);
    if (life.gone())
        co_return;
    logState(u"backup", u"plan",
        Json { { "f", BackupPlan::nameOf(plan.freq) }, { "h", plan.hour }, { "m", plan.minute }, { "wd", plan.weekday },
            { "keep", plan.keep }, { "wifi", plan.wifiOnly } });
    _armBackupSchedule();
    m_hooks.notify();
}

QCoro::Task<> BackupFamily::setBackupPlaceOn(QString placeId, bool on)
{
    const LifeToken::Watch life = m_life.watch();
    std::vector<BackupPlace> list = places();
    // An id that is not in the list changes nothing, yet the list is saved and the schedule armed
    // all the same.
    for (BackupPlace& place : list) {
        if (place.id == placeId)
            place.on = on;
    }
    auto saving = _savePlaces(std::move(list));
    co_await std::move(saving);
    if (life.gone())
        co_return;
    _armBackupSchedule();
    m_hooks.notify();
}

QCoro::Task<BackupPlace> BackupFamily::addBackupPlace(
    QString kind, std::map<QString, QString> settings, std::optional<QString> secret)
{
    const LifeToken::Watch life = m_life.watch();
    BackupPlace place { _newPlaceId(), std::move(kind), true, std::move(settings) };
    const std::shared_ptr<SecureStore> store = m_hooks.store;
    // The secret is stored before the place is listed, so if that save throws, no place appears
    // without its secret. With no secret there is no wait before _savePlaces puts the list into
    // the hooks, and _ensureCloudPlace relies on that.
    if (secret && !secret->isEmpty()) {
        auto savingSecret = store->saveBackupSecret(place.id, *secret);
        co_await std::move(savingSecret);
        life.check();
    }
    std::vector<BackupPlace> list = places();
    list.push_back(place);
    auto saving = _savePlaces(std::move(list));
    co_await std::move(saving);
    life.check();
    logState(u"backup", u"place_added", Json { { "kind", place.kind } });
    _armBackupSchedule();
    m_hooks.notify();
    co_return place;
}

// Takes a place away together with its status, secret and chain state. The status text is changed
// in the settings before the first wait; the stored list and stored status follow after the secret
// is gone. An unknown id returns early and saves nothing.
QCoro::Task<> BackupFamily::removeBackupPlace(QString placeId)
{
    const LifeToken::Watch life = m_life.watch();
    std::vector<BackupPlace> list = places();
    const auto found
        = std::find_if(list.begin(), list.end(), [&](const BackupPlace& place) { return place.id == placeId; });
    if (found == list.end())
        co_return;
    // Releasing a Google Drive sign-in has nothing to do on this desktop.
    const QString kind = found->kind;
    // Erasing invalidates `found`, which is why the kind needed for the log was copied out first.
    list.erase(found);
    std::map<QString, PlaceStatus> kept = statuses();
    kept.erase(placeId);
    const QString statusText = PlaceStatus::mapToJson(kept);
    m_hooks.settings().placeStatus = statusText;
    const std::shared_ptr<SecureStore> store = m_hooks.store;
    auto deleting = saveQuietly(store->deleteBackupSecret(placeId));
    co_await std::move(deleting);
    life.check();
    _forgetChainState(placeId);
    auto saving = _savePlaces(std::move(list));
    co_await std::move(saving);
    life.check();
    auto savingStatus = saveQuietly(store->saveBackupStatus(statusText));
    co_await std::move(savingStatus);
    life.check();
    logState(u"backup", u"place_removed", Json { { "kind", kind } });
    _armBackupSchedule();
    m_hooks.notify();
}

// An empty result means the check passed; otherwise it is a sentence to show. A destination error
// brings its own message, while other exceptions are named by their type alone, without their
// text.
QCoro::Task<std::optional<QString>> BackupFamily::checkBackupPlace(std::shared_ptr<BackupDestination> destination)
{
    std::optional<QString> problem;
    try {
        auto checking = destination->check();
        co_await std::move(checking);
    } catch (const BackupDestError& error) {
        problem = error.message();
    } catch (const std::exception& error) {
        problem = tx(u"That did not work ("_s) + EventLog::errorType(error) + u")."_s;
    }
    co_return problem;
}

// Errors from the destination are not caught here and reach the caller. The place is listed afresh
// for a chain, because the item handed in is one member and the others have to be found by their
// names.
QCoro::Task<> BackupFamily::deleteBackupIn(std::shared_ptr<BackupDestination> destination, RemoteBackup item)
{
    const std::optional<QString> chain = BackupChain::chainOf(item.name);
    if (!chain) {
        auto removing = destination->remove(std::move(item));
        co_await std::move(removing);
        co_return;
    }
    auto listing = destination->list();
    const std::vector<RemoteBackup> items = co_await std::move(listing);
    for (const RemoteBackup& member : items) {
        // Compares optionals: a whole archive has no chain id, so it never equals the wanted one
        // and is left alone. Deleting a member of one chain therefore leaves other chains and
        // single archives at the place untouched.
        if (BackupChain::chainOf(member.name) != chain)
            continue;
        auto removing = destination->remove(member);
        co_await std::move(removing);
    }
}

} // namespace velkani
