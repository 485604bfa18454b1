/*
 * Maps each call phase to the fixed lower-case name used in log data.
 */
#include "app/calls/call_phase.h"

using namespace Qt::StringLiterals;

namespace velkani {

QString phaseName(CallPhase phase)
{
    switch (phase) {
    case CallPhase::idle:
        return u"idle"_s;
    case CallPhase::outgoing:
        return u"outgoing"_s;
    case CallPhase::incoming:
        return u"incoming"_s;
    case CallPhase::connecting:
        return u"connecting"_s;
    case CallPhase::active:
        return u"active"_s;
    case CallPhase::ended:
        return u"ended"_s;
    }
    // Reached only by a value outside the listed phases, which reads as idle.
    return u"idle"_s;
}

} // namespace velkani
