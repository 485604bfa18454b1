#include "app/state/later_steps.h"

namespace velkani {

int LaterSteps::runs(QStringView step) const
{
    const auto it = m_runs.find(step);
    return it == m_runs.end() ? 0 : it->second;
}

void LaterSteps::note(QStringView step)
{
    ++m_runs[step.toString()];
}

} // namespace velkani
