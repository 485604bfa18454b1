#include "app/state/prefs/settings_reset.h"

#include "app/state/prefs/settings_values.h"

namespace velkani {

void SettingsReset::apply(StoredSettings& shell, UserSettings& u)
{
    const StoredSettings shellDefaults;
    const UserSettings defaults;
    // 1. Presence and previews.
    u.privacy.presShare = true;
    u.privacy.lastSeenShare = true;
    u.privacy.linkPreviews = true;
    u.privacy.viewOnceRevealSec = 0;
    u.privacy.addressBookDecided = false;
    // 2. Call privacy and protection.
    u.calls.hideMyId = false;
    u.calls.hidePeerId = false;
    u.calls.answerNoUnlock = true;
    u.calls.blockRecording = false;
    u.privacy.protectDefault = false;
    u.privacy.protectOverridden.clear();
    // 3. Switcher privacy.
    u.privacy.switcherPrivacy = true;
    // 4. Safety.
    u.safety = defaults.safety;
    // 5. Confirm deletes, no longer the user's own choice.
    u.chat.confirmDeletes = true;
    u.chat.confirmDeletesChanged = false;
    // 6. Lock and recovery on this device.
    shell.appLock = false;
    u.account.bioRecovery = false;
    // 7. Display.
    shell.themeMode = shellDefaults.themeMode;
    shell.themeId = shellDefaults.themeId;
    shell.chatSkin = shellDefaults.chatSkin;
    shell.surfaceSkin = shellDefaults.surfaceSkin;
    u.display.chatLine2 = defaults.display.chatLine2;
    shell.calmMode = false;
    // 8. Chat behaviour and call tools.
    u.chat.quickActions.clear();
    u.chat.doubleTap = defaults.chat.doubleTap;
    u.chat.messageMenuOff.clear();
    u.display.messageOrder = defaults.display.messageOrder;
    u.display.swipe = defaults.display.swipe;
    u.display.e2eBanner = true;
    u.calls.noiseCancel = true;
    u.calls.toolsOff.clear();
    u.calls.transcriptLang.clear();
    u.calls.transcriptTranslate.clear();
    u.ui.lowPower = false;
    u.ui.faceStyle = defaults.ui.faceStyle;
    // 9. Media.
    u.media.sendFullQuality = true;
    u.media.autoDownloadMetered = false;
    // 10. Sounds; the caller forgets the card preferences.
    u.sounds = defaults.sounds;
    // 11. Notifications and rich previews.
    u.notify = defaults.notify;
    u.privacy.richPreviews = true;
    // 12. The backup plan and its places.
    u.backup = defaults.backup;
    // 13. Testing tools and connected mode.
    u.ui.testingTools = false;
    shell.connected = true;
}

} // namespace velkani
