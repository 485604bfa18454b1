#pragma once

// The label of a disappearing-message timer: "Off" below 1 s, else whole
// days, hours or minutes, else seconds ("1 day", "90 minutes", "2 hours").

#include <QString>

namespace velkani {

QString disappearLabel(qint64 seconds);

} // namespace velkani
