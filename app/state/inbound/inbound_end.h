#pragma once

namespace velkani {

// How the handling of one delivered relay item ended: `acknowledge` lets
// the relay forget it (handled to the end, a duplicate, blocked, dropped on
// purpose or poison); `leave` keeps it with the relay for another delivery.
enum class InboundEnd { acknowledge, leave };

} // namespace velkani
