/*
 * Supplies the add-place page with the synced folders, found once at construction, and with the
 * cloud offer, which rebuild() works out from the account's places.
 */
#include "app/screens/backup/add_place_screen.h"

#include "app/backup/destinations/dest_folder.h"
#include "app/screens/backup/backup_wording.h"
#include "app/screens/backup/place_setup_form.h"
#include "app/state/app_scope.h"
#include "app/state/app_state.h"
#include "app/state/backup/backup_family.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace velkani {

AddPlaceController::AddPlaceController(QObject* parent) : QObject(parent)
{
    // Filled before QML can read it: `synced` is a CONSTANT property, so later changes would go
    // unnoticed.
    for (const SyncedFolder& folder : FolderDestination::syncedFolders())
        m_synced.append(QVariantMap { { u"kind"_s, folder.kind }, { u"label"_s, folder.label },
            { u"path"_s, folder.path }, { u"icon"_s, placeIcon(folder.kind).name } });
    rebuild();
}

void AddPlaceController::rebuild()
{
    const AppState* state = AppScope::maybeOf(this, &AddPlaceController::rebuild);
    const std::vector<BackupPlace> places = state ? state->backup().places() : std::vector<BackupPlace> {};
    // Without a state there is no offer; the test comes first because none_of is true for an empty
    // list. A switched-off cloud place still counts.
    m_cloudOffered = state
        && std::none_of(places.begin(), places.end(), [](const BackupPlace& place) { return place.kind == u"cloud"; });
    m_cloudTitle = placeSetupTitle(u"cloud"_s, state ? state->backup().defaultCloudRegion() : QString(), {});
    Q_EMIT changed();
}

} // namespace velkani
