#pragma once

// The state's device sync (state.deviceSync()): what this device holds and
// lacks (sync_delta.h) and the runs with the account's other devices
// (device_sync.h). Built by the state over its hooks
// (compose/app_state_sync.cpp). Main thread only.

#include "app/state/sync/device_sync.h"
#include "app/state/sync/sync_delta.h"

namespace velkani {

class DeviceSyncFamily {
public:
    DeviceSyncFamily(SyncDeltaHooks delta, DeviceSyncHooks run) : m_delta(std::move(delta)), m_run(std::move(run)) { }
    DeviceSyncFamily(const DeviceSyncFamily&) = delete;
    DeviceSyncFamily& operator=(const DeviceSyncFamily&) = delete;

    SyncDelta& delta() { return m_delta; }
    DeviceSync& run() { return m_run; }

private:
    SyncDelta m_delta;
    DeviceSync m_run;
};

} // namespace velkani
