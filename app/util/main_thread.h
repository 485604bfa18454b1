#pragma once

// Work handed to the main thread from any other: the event log and most of
// Qt's objects are the main thread's alone.

#include <functional>

namespace velkani {

// Runs `fn` on the main thread: directly when called there, else queued to
// its event loop. Dropped when there is no application object.
void onMainThread(std::function<void()> fn);

} // namespace velkani
