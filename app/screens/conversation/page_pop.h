#pragma once

// Leaving a conversation page: pops the top page of a root navigator (a
// StackView) taken earlier, for flows that decide to leave after a wait.

class QQuickItem;

namespace velkani {

// Nothing when the navigator is gone or holds only its first page.
void popRootPage(QQuickItem* navigator);

} // namespace velkani
