#pragma once

// Whether the operating system may stop the app in the background. Phone
// hosts answer it natively; a desktop host has nothing to report.

#include "app/util/json.h"

#include <QString>

#include <optional>
#include <qcoro/qcorotask.h>

namespace velkani {

// One reading of the background-stopping risk (immutable).
struct WakeStatus {
    QString manufacturer; // log key "mfr"
    QString brand;
    bool batteryOptExempt = false; // log key "bopt_exempt"
    bool backgroundRestricted = false; // log key "bg_restricted"

    // The manufacturer or the brand is one of the vendors known to stop
    // background apps (compared exactly, lower case).
    bool aggressiveVendor() const;
    // Restricted; otherwise not when exempt; otherwise an aggressive vendor.
    bool atRisk() const;
    // {"mfr", "bopt_exempt", "bg_restricted", "at_risk"}
    Json toLog() const;
    // "wake: <mfr or ?> · battery-opt exempt|ACTIVE · bg RESTRICTED|ok[ · ⚠ AT RISK]"
    QString summary() const;
};

class WakeHealth {
public:
    // The current reading; none on this host, at once.
    static QCoro::Task<std::optional<WakeStatus>> status();
};

} // namespace velkani
