#pragma once

// Where the account stands with the relay, as the screens show it.

namespace velkani {

enum class RelayStatus { offline, registering, registered, error };

} // namespace velkani
