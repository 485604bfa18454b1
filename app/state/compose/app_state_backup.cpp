// The backup family built over the state: the inbox, the database, the own
// profile and the per-chat maps a backup document holds (backup_hooks.h).

#include "app/state/app_state.h"
#include "app/state/backup/backup_family.h"
#include "app/state/boot/startup_load.h"

namespace velkani {

BackupFamily& AppState::backup() const
{
    if (!m_backup) {
        auto* state = const_cast<AppState*>(this);
        m_backup = std::make_unique<BackupFamily>(BackupHooks {
            .conversations = [state]() -> const QList<Conversation>* { return state->loadedConversations(); },
            .messageStore = [state]() -> MessageStore& { return *state->m_messages; },
            .store = m_store,
            .ownHandle = [state] { return state->m_settings.account.handle; },
            .ownStatus = [state] { return state->m_settings.profile.myStatus; },
            .ownPicture = [state] { return state->m_settings.profile.selfAvatar; },
            .peerPictures = [state]() -> const std::map<QString, QString>& { return state->m_collections.peerAvatars; },
            .disappearing = [state]() -> const std::map<QString, qint64>& { return state->m_backed.disappearing; },
            .preAuth = [state] { return state->m_maps.preAuth.toJson(); },
            .circles = [state]() -> const std::map<QString, Json>& { return state->m_collections.circles; },
            .circleOf = [state]() -> const std::map<QString, QString>& { return state->m_collections.circleOf; },
            .starred = [state]() -> const QSet<QString>& { return state->m_collections.starred; },
            .keep = [state] { return state->m_settings.backup.plan.keep; },
            .oldBackupsAt = [state] { return state->account().accountControl().oldBackupsAt(); },
            .accountId = [state] { return state->m_values.accountId; },
            .duressActive = [state] { return state->m_values.duressActive; },
            .relayBaseUrl = [state] { return state->m_relayBaseUrl; },
            .places = [state] { return state->m_settings.backup.places; },
            .setPlaces = [state](QString text) { state->m_settings.backup.places = std::move(text); },
            .notify = [state] { state->notifyListeners(); },
            .settings = [state]() -> BackupSettings& { return state->m_settings.backup; },
            .identityLoaded = [state] { return state->m_identity.has_value(); },
            .onboarded = [state] { return state->m_values.onboarded; },
            .loadHeadless = [state] { return StartupLoad::forBackup(state); },
        });
    }
    return *m_backup;
}

} // namespace velkani
