#pragma once

#include <QString>

namespace velkani {

class AppState;

// One line on what the contact sees of the user's presence (English):
// hidden, online and last seen, or online alone.
QString presenceSummary(const AppState& state, const QString& accountId);

} // namespace velkani
