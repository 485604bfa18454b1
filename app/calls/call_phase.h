#pragma once

namespace velkani {

enum class CallPhase { idle, outgoing, incoming, connecting, active, ended };
enum class GroupCallPhase { idle, active };

} // namespace velkani
