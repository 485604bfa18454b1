#pragma once

#include <QString>

namespace velkani {

enum class CallPhase { idle, outgoing, incoming, connecting, active, ended };
// The phase's name as logs carry it.
QString phaseName(CallPhase phase);
enum class GroupCallPhase { idle, active };

} // namespace velkani
