#pragma once

// The code scanner's page. This computer has no code scanner, so the page
// always says so, points to the paste alternatives and answers nothing.
// Nothing on this host opens it: the sign-in offers the code as text.

#include <QString>

#include <optional>
#include <qcoro/qcorotask.h>

class QQuickItem;

namespace velkani {

// Opens the page over the window of `context`; the scanned text, never any
// here. `recoveryCode` says what the caller scans for; this page ignores it.
QCoro::Task<std::optional<QString>> scanCode(QQuickItem* context, bool recoveryCode);

} // namespace velkani
