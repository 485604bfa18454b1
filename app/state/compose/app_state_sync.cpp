// Device sync built over the state: the inbox and the database for the
// manifest and delta, the secure store's phrase, the transfer's own-device
// signals and the account's device list for the controls, the calls' ICE
// servers and the process's media engine for the link, and the backup
// import in its sync mode for a received delta.

#include "app/calls/gst/gst_media_engine.h"
#include "app/data/secure_store.h"
#include "app/data/velkani_storage.h"
#include "app/state/account/account_family.h"
#include "app/state/account/own_devices.h"
#include "app/state/app_state.h"
#include "app/state/backup/backup_family.h"
#include "app/state/calls/calls_family.h"
#include "app/state/sync/device_sync_family.h"

namespace velkani {

DeviceSyncFamily& AppState::deviceSync() const
{
    if (!m_deviceSync) {
        auto* state = const_cast<AppState*>(this);
        const std::shared_ptr<SecureStore> store = m_store;
        const auto phrase = [store] { return store->readMnemonic(); };
        m_deviceSync = std::make_unique<DeviceSyncFamily>(
            SyncDeltaHooks {
                .conversations = [state]() -> const QList<Conversation>* { return state->loadedConversations(); },
                .fullHistory = [state] { return state->backup()._fullHistory(); },
                .messageStore = [state]() -> MessageStore& { return state->messageStore(); },
                .phrase = phrase,
            },
            DeviceSyncHooks {
                .sendXf =
                    [state](QString device, Json map, std::optional<QString> sid, QString wake) {
                        state->calls().transfer()._sendXf(
                            std::move(device), std::move(map), std::move(sid), std::move(wake));
                    },
                .devices = [state] { return state->account().ownDevices().devices(); },
                .deviceId = [state] { return state->account().ownDevices().deviceId(); },
                .iceServers = [state] { return state->calls()._callIceServers(); },
                .media = []() -> MediaEngine& { return gst::processMediaEngine(); },
                .phrase = phrase,
                .manifest = [state] { return state->deviceSync().delta().syncManifest(); },
                .delta
                = [state](Json manifest) { return state->deviceSync().delta().syncDeltaFor(std::move(manifest)); },
                .importDelta
                = [state](QString path) { return state->backup().importBackupFromFile(std::move(path), {}, true); },
                .tempFolder = [] { return VelkaniStorage::instance().dirFor(u"tmp"); },
                .pendingInvite = [state]() -> std::optional<Json>& { return state->m_values.pendingSyncInvite; },
                .notify = [state] { state->notifyListeners(); },
            });
    }
    return *m_deviceSync;
}

} // namespace velkani
