#pragma once

// The stages of a device-sync run, in the order the progress screen reads
// by index, and what a finished run took in.

#include <QString>
#include <QtGlobal>

namespace velkani {

enum class SyncStage { waiting, connecting, exchanging, preparing, sending, receiving, importing, done };

// "waiting", "connecting", …: the names events carry.
QString syncStageName(SyncStage stage);

struct SyncResult {
    // What this device took in from the other's delta.
    qint64 received = 0;
    // What the other device reported taking in from this device's delta.
    qint64 sent = 0;
};

} // namespace velkani
