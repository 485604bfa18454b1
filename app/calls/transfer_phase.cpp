/*
 * Gives each transfer phase its fixed lower-case name.
 */
#include "app/calls/transfer_phase.h"

using namespace Qt::StringLiterals;

namespace velkani {

QString transferPhaseName(TransferPhase phase)
{
    // There is no default label, so the compiler can warn when a new phase has no name here.
    switch (phase) {
    case TransferPhase::idle:
        return u"idle"_s;
    case TransferPhase::preparing:
        return u"preparing"_s;
    case TransferPhase::waiting:
        return u"waiting"_s;
    case TransferPhase::connecting:
        return u"connecting"_s;
    case TransferPhase::transferring:
        return u"transferring"_s;
    case TransferPhase::verifying:
        return u"verifying"_s;
    case TransferPhase::importing:
        return u"importing"_s;
    case TransferPhase::done:
        return u"done"_s;
    case TransferPhase::failed:
        return u"failed"_s;
    }
    // Reached only by a value outside the enum, which then reads as idle.
    return u"idle"_s;
}

} // namespace velkani
