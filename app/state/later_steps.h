#pragma once

// What the relay connection and its events ask of subsystems that come
// later (packs), in their least form: each
// step only counts that it was asked for, so the road that calls it can be
// checked. A subsystem that lands replaces its step's body with the real one.

#include <QString>

#include <map>
#include <optional>
#include <qcoro/qcorotask.h>

namespace velkani {

class LaterSteps {
public:
    // ---- packs -----------------------------------------------------------------
    void autoUpdatePacks() { note(u"auto_update_packs"); }

    // How often a step was asked for in this run.
    int runs(QStringView step) const;

private:
    void note(QStringView step);

    std::map<QString, int, std::less<>> m_runs;
};

} // namespace velkani
