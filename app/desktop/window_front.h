#pragma once

namespace velkani {

// The toolkit's own lifecycle: the app is active and its focused window is
// shown. Some platforms (the headless one) keep a hidden window focused.
bool appWindowInFront();

} // namespace velkani
