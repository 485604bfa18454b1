#pragma once

// What the host window hands the channels that need the window the app's
// view is shown in (dialog parents, capture settings).

#include <functional>

class QWindow;

namespace velkani::host {

// The window of the app's view; none once it is gone.
using ViewWindow = std::function<QWindow*()>;

} // namespace velkani::host
