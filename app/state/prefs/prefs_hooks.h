#pragma once

// What the settings family reads and asks of the rest of the application
// state. The state fills these when it builds the family.

#include "app/util/json.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace velkani {

class MessageStore;
class SecureStore;
struct StoredSettings;
struct UserSettings;

struct PrefsHooks {
    // The settings store every choice is saved in.
    std::shared_ptr<SecureStore> store;
    // The message database, open or not.
    std::function<MessageStore&()> messageStore;
    // The shell's stored values and the account's user settings as the
    // state holds them.
    std::function<StoredSettings&()> shell;
    std::function<UserSettings&()> settings;
    // The shell's values no setting stores: the active language's code and
    // whether low-power mode is in effect; the wipe ends a due restore offer.
    std::function<void(const QString& code)> setUiLocale;
    std::function<void(bool on)> setLowPowerEffective;
    std::function<void()> dropRestoreOffer;
    // The platform's last power report.
    std::function<const std::optional<Json>&()> powerInfo;
    // The relay address the next connection dials.
    std::function<QString()> relayBaseUrl;
    std::function<void(const QString& url)> setRelayBaseUrl;
    // Once the tour was seen: the address-book offer when it is due.
    std::function<void()> maybeOfferAddressBook;
    // What the wipe's reset tells outside the state: the data-card
    // preferences are forgotten, switcher privacy and the notification
    // sound go to the platform.
    std::function<void()> forgetCardPrefs;
    std::function<void(bool on)> switcherPrivacy;
    std::function<void(const QString& sound)> notifySound;
    // Tells the state's listeners that something changed.
    std::function<void()> notify;
};

} // namespace velkani
