#pragma once

// The settings that the platform side must hear of as soon as the state
// holds them: switcher privacy goes to the window's screen security, the
// sounds to the push service and the ring player.

namespace velkani {

struct SoundSettings;

class PlatformPrefs {
public:
    // Without a host window there is nothing to tell.
    static void switcherPrivacy(bool on);
    // The notification sound to the push service; both sounds to the ring player.
    static void sounds(const SoundSettings& sounds);
};

} // namespace velkani
