#pragma once

namespace velkani {

// Registers the Velkani.Screens QML types; the module lives in a static
// library, so its generated registration is only linked in through this call.
void registerScreensQmlTypes();

} // namespace velkani
