#pragma once

// The app's QML modules live in static libraries: their C++ types are
// registered explicitly, once per process, before the first engine loads.

namespace velkani {

void registerAppQmlTypes();

} // namespace velkani
