/*
 * Passes settings straight on to the platform side and keeps nothing itself, so it has to be
 * called again whenever a value changes.
 */
#include "app/state/appearance/platform_prefs.h"

#include "app/desktop/phone_push.h"
#include "app/desktop/push_service.h"
#include "app/platform/screen_security.h"
#include "app/state/prefs/settings_values.h"

namespace velkani {

void PlatformPrefs::switcherPrivacy(bool on)
{
    if (ScreenSecurity* security = ScreenSecurity::ofWindow())
        security->setSwitcherPrivacy(on);
}

void PlatformPrefs::sounds(const SoundSettings& sounds)
{
    PushService::setNotifySound(sounds.notifySound);
    VelkaniRing::sounds(sounds.notifySound, sounds.ringtone);
}

} // namespace velkani
