#pragma once

// The group call engine's signals out: each becomes a "gcall" control of the
// group, delivered as the fan-out plan says (recipients, wake class, ring
// and ring end with the call's ring key), and an invite, join or leave is
// also copied to the user's other devices. Main thread only.

#include "app/state/calls/calls_hooks.h"

#include <optional>
#include <qcoro/qcorotask.h>

namespace velkani {

// Group id, the engine's signal, the engine's requested wake class.
QCoro::Task<> sendGroupCallCtl(const CallsHooks& hooks, QString gid, Json signal, std::optional<QString> wake);

} // namespace velkani
