#pragma once

namespace velkani {

// Registers the Velkani.Expressive QML types (the reaction view). The module
// lives in a static library, so its generated registration is only linked
// in through this call, made once before the first QML engine loads a page.
void registerExpressiveViewQmlTypes();

} // namespace velkani
