// The settings family built over the state: what it reads and asks of the
// state and of the platform (prefs_hooks.h).

#include "app/desktop/push_service.h"
#include "app/state/app_state.h"
#include "app/state/appearance/card_prefs.h"
#include "app/state/appearance/platform_prefs.h"
#include "app/state/prefs/prefs_family.h"
#include "app/state/relay/relay_family.h"
#include "app/state/social/discovery_families.h"

namespace velkani {

// Hands out the settings family and prepares what that family may read and change. Unlike the
// accessors that build on demand, prefs() expects the family to exist already, and prefsHooks()
// supplies the hooks for building it. The hooks act on the state's live values and, for sounds and
// switcher privacy, on platform services.
PrefsFamily& AppState::prefs() const
{
    // There is no test for null: m_prefs has to be set before the first call.
    return *m_prefs;
}

// Being non-const, this method can capture the state directly and needs no cast. The powerInfo
// hook follows m_relay when it is called, so the hooks may be made before buildRelayFamilies() has
// run, but powerInfo may not be asked until then.
PrefsHooks AppState::prefsHooks()
{
    return PrefsHooks {
        .store = m_store,
        .messageStore = [this]() -> MessageStore& { return *m_messages; },
        .shell = [this]() -> StoredSettings& { return m_values; },
        .settings = [this]() -> UserSettings& { return m_settings; },
        .setUiLocale = [this](const QString& code) { m_values.uiLocale = code; },
        .setLowPowerEffective = [this](bool on) { m_values.lowPowerEffective = on; },
        .dropRestoreOffer = [this] { m_values.restoreOfferDue = false; },
        .powerInfo = [this]() -> const std::optional<Json>& { return m_relay->linkHealth().powerInfo(); },
        .relayBaseUrl = [this] { return m_relayBaseUrl; },
        .setRelayBaseUrl = [this](const QString& url) { m_relayBaseUrl = url; },
        .maybeOfferAddressBook =
            [this] {
                // The offer's result is dropped, so the settings code goes on without waiting for
                // it.
                auto offering = addressBook()._abMaybeOffer();
                Q_UNUSED(offering);
            },
        .forgetCardPrefs = [] { CardPrefs::instance().forgetForWipe(); },
        .switcherPrivacy = [](bool on) { PlatformPrefs::switcherPrivacy(on); },
        .notifySound = [](const QString& sound) { PushService::setNotifySound(sound); },
        .notify = [this] { notifyListeners(); },
    };
}

} // namespace velkani
