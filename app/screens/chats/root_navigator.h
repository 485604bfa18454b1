#pragma once

// The window's root navigator (the StackView called "navigator") as a flow
// that outlives its screen reaches it: found first, used after a wait.

#include <QString>

class QQuickItem;

namespace velkani {

// The outermost item called "navigator" above `item`; null when none is.
QQuickItem* rootNavigatorOf(QQuickItem* item);
// Replaces the navigator's whole stack with the named page. Nothing when
// the navigator is gone.
void resetRootNavigator(QQuickItem* navigator, const QString& pageName);

} // namespace velkani
