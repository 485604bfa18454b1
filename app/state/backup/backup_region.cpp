// The account's data region at the maker's cloud. It is asked of the relay
// once and then kept per account; cloud places follow it at once, and the
// region a place left is wiped only after the place's next backup in the new
// one succeeded.

#include "app/backup/velkani_cloud.h"
#include "app/crypto/identity/velkani_identity.h"
#include "app/data/secure_store.h"
#include "app/diag/event_log.h"
#include "app/net/relay/relay_api.h"
#include "app/state/backup/backup_family.h"
#include "app/state/common/relay_url.h"
#include "app/state/common/state_log.h"

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

// A place without a "region" setting counts as "eu". In an "eu" account such a place is not moved
// by _pinCloudRegion.
QString regionOf(const BackupPlace& place)
{
    return place.s(u"region"_s).value_or(u"eu"_s);
}

} // namespace

// Derives the seed for the cloud from the stored 12 words on each call instead of keeping it in
// the family. Empty when there are no words.
QCoro::Task<std::optional<QByteArray>> BackupFamily::_cloudSeed()
{
    const std::shared_ptr<SecureStore> store = m_hooks.store;
    auto reading = store->readMnemonic();
    const std::optional<QString> phrase = co_await std::move(reading);
    if (!phrase || phrase->trimmed().isEmpty())
        co_return std::nullopt;
    const auto derived = VelkaniIdentity::deriveCloudSeed(*phrase);
    // This QByteArray constructor copies the bytes, so the result outlives the local `derived`.
    co_return QByteArray(reinterpret_cast<const char*>(derived.data()), qsizetype(derived.size()));
}

// Returns a null pointer when no seed can be derived, so callers have to test it before use.
QCoro::Task<std::unique_ptr<CloudDestination>> BackupFamily::cloudIn(QString region)
{
    auto deriving = _cloudSeed();
    const std::optional<QByteArray> seed = co_await std::move(deriving);
    std::unique_ptr<CloudDestination> cloud;
    if (seed)
        cloud = std::make_unique<CloudDestination>(std::move(region), *seed);
    co_return cloud;
}

// Until the account's region is known, the region is guessed from the cell in the relay's address.
// _pinCloudRegion moves a place created on that guess if the known region turns out to differ.
QString BackupFamily::defaultCloudRegion() const
{
    return m_dataRegion.value_or(VelkaniCloud::regionForCell(RelayUrl::cellOf(m_hooks.relayBaseUrl())));
}

// The outer face of _resolveDataRegion: a family that went away during a wait gives an empty
// result here instead of an exception.
QCoro::Task<std::optional<QString>> BackupFamily::resolveDataRegion()
{
    try {
        auto resolving = _resolveDataRegion();
        std::optional<QString> region = co_await std::move(resolving);
        co_return region;
    } catch (const StateGone&) {
        co_return std::nullopt;
    }
}

// Tries the sources in order: the region stored for this account, the relay, then the directory.
// Whichever answers, the cloud places are pinned to it. Failures while asking are logged and the
// region known so far is returned, possibly none, so a later call can ask again.
QCoro::Task<std::optional<QString>> BackupFamily::_resolveDataRegion()
{
    const LifeToken::Watch life = m_life.watch();
    // A copy: a returned member would be moved out of.
    const auto current = [this] { return std::optional<QString>(m_dataRegion); };
    const std::optional<QString> accountId = m_hooks.accountId();
    // Without an account, or while duress is active, neither the store nor the network is asked.
    if (!accountId || m_hooks.duressActive())
        co_return current();
    const std::shared_ptr<SecureStore> store = m_hooks.store;
    auto readingStored = store->readDataRegion(*accountId);
    const std::optional<QString> stored = co_await std::move(readingStored);
    life.check();
    // The places are pinned even when the region was already stored, since a place added earlier
    // may still carry another one.
    if (stored) {
        m_dataRegion = stored;
        auto pinning = _pinCloudRegion();
        co_await std::move(pinning);
        co_return current();
    }
    auto readingToken = store->readToken();
    const std::optional<QString> token = co_await std::move(readingToken);
    life.check();
    if (!token)
        co_return current();
    try {
        const RelayApi api(m_hooks.relayBaseUrl());
        auto asking = api.dataRegion(*token);
        std::optional<QString> region = co_await std::move(asking);
        life.check();
        // The relay has no region on record yet. The directory's answer is tagged at the relay,
        // and what the relay returns from tagging is used, not the directory's own value.
        if (!region) {
            auto askingDirectory = RelayApi::acdRegion();
            const std::optional<QString> placed = co_await std::move(askingDirectory);
            life.check();
            if (placed) {
                auto tagging = api.tagDataRegion(*token, *placed);
                region = co_await std::move(tagging);
                life.check();
            }
        }
        if (!region)
            co_return current();
        // Set before the save, so if saving throws, this session still works with the region. The
        // next call then finds nothing stored and asks the relay again.
        m_dataRegion = region;
        auto saving = store->saveDataRegion(*accountId, *region);
        co_await std::move(saving);
        life.check();
        logState(u"backup", u"data_region", Json { { "r", *region } });
        auto pinning = _pinCloudRegion();
        co_await std::move(pinning);
        m_hooks.notify();
    } catch (const StateGone&) {
        // Passed on to resolveDataRegion, which ends it quietly, so a vanished family is not
        // logged as a failed lookup.
        throw;
    } catch (const std::exception& error) {
        logState(u"backup", u"data_region_fail", Json { { "e", EventLog::errorType(error) } });
    }
    co_return current();
}

// Points the cloud places at the account's region and notes in "was_region" where old backups
// still lie. For an account in "in", a place with region "eu" becomes region "in" with was_region
// "eu"; _leaveOldRegion later reads that mark.
QCoro::Task<> BackupFamily::_pinCloudRegion()
{
    if (!m_dataRegion)
        co_return;
    const QString region = *m_dataRegion;
    std::vector<BackupPlace> places = BackupPlace::listFromJson(m_hooks.places());
    QStringList moved;
    for (BackupPlace& place : places) {
        if (place.kind != u"cloud" || regionOf(place) == region)
            continue;
        // A mark from an earlier move is carried on. If the place above is sent back to "eu"
        // before the wipe, `left` is "eu" and equals the new region, so the mark is dropped and
        // does not name the region in use.
        const QString left = place.s(u"was_region"_s).value_or(regionOf(place));
        place.settings.erase(u"was_region"_s);
        place.settings[u"region"_s] = region;
        if (left != region)
            place.settings[u"was_region"_s] = left;
        moved.append(place.id);
    }
    // With nothing moved there is no save, no notification and no snapshot upload, which makes it
    // cheap to call on each resolve.
    if (moved.isEmpty())
        co_return;
    // The chain state was built on backups in the region being left, so it is forgotten before the
    // new list is saved.
    for (const QString& id : moved)
        _forgetChainState(id);
    auto saving = _savePlaces(std::move(places));
    co_await std::move(saving);
    logState(u"backup", u"region_pinned", Json { { "r", region }, { "places", moved.size() } });
    m_hooks.notify();
    // Started, not awaited: the snapshot follows the place into its region.
    auto uploading = _maybeUploadProfileSnapshot();
    Q_UNUSED(uploading);
}

// Wipes the region a place has left, then removes its mark. Nothing here checks that a backup in
// the new region succeeded; that is the caller's duty. A place that is gone or has no mark is a
// plain no-op.
QCoro::Task<> BackupFamily::_leaveOldRegion(QString placeId)
{
    const LifeToken::Watch life = m_life.watch();
    std::vector<BackupPlace> places = BackupPlace::listFromJson(m_hooks.places());
    const auto place
        = std::find_if(places.begin(), places.end(), [&](const BackupPlace& p) { return p.id == placeId; });
    if (place == places.end())
        co_return;
    const std::optional<QString> left = place->s(u"was_region"_s);
    if (!left)
        co_return;
    try {
        // A mark that names the region in use must not lead to a wipe, as that would delete the
        // current backups. The mark is then just removed.
        if (*left != regionOf(*place)) {
            auto building = cloudIn(*left);
            const std::unique_ptr<CloudDestination> old = co_await std::move(building);
            life.check();
            if (old) {
                auto wiping = old->wipe();
                co_await std::move(wiping);
                life.check();
            }
        }
    } catch (const StateGone&) {
        throw;
    } catch (const std::exception& error) {
        logState(u"backup", u"region_leave_fail", Json { { "r", *left }, { "e", EventLog::errorType(error) } });
        // Leaving before the mark is erased keeps it in the list, so a later call tries the wipe
        // again.
        co_return;
    }
    for (BackupPlace& p : places) {
        if (p.id == placeId)
            p.settings.erase(u"was_region"_s);
    }
    auto saving = _savePlaces(std::move(places));
    co_await std::move(saving);
    logState(u"backup", u"region_left", Json { { "r", *left } });
}

// Goes through both regions whatever the places say, so backups in a region left earlier are
// reached too. An error in one region is logged and the loop goes on to the next; a vanished
// family ends it.
QCoro::Task<> BackupFamily::_wipeCloudBackups()
{
    const LifeToken::Watch life = m_life.watch();
    for (const QString& region : { u"eu"_s, u"in"_s }) {
        try {
            auto building = cloudIn(region);
            const std::unique_ptr<CloudDestination> cloud = co_await std::move(building);
            life.check();
            if (!cloud)
                continue;
            auto wiping = cloud->wipe();
            co_await std::move(wiping);
            life.check();
        } catch (const StateGone&) {
            co_return;
        } catch (const std::exception& error) {
            logState(u"backup", u"cloud_wipe_fail", Json { { "r", region }, { "e", EventLog::errorType(error) } });
        }
    }
}

// The list reaches the hooks before the first wait, so other code sees it as soon as this is
// called. A store error goes to the caller, with the list in memory already changed.
QCoro::Task<> BackupFamily::_savePlaces(std::vector<BackupPlace> places)
{
    const QString text = BackupPlace::listToJson(places);
    m_hooks.setPlaces(text);
    const std::shared_ptr<SecureStore> store = m_hooks.store;
    auto saving = store->saveBackupPlaces(text);
    co_await std::move(saving);
}

} // namespace velkani
