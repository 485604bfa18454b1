#pragma once

// The words this build uses wherever the system names the platform it runs on.

#include <QStringView>

#include <utility>

namespace velkani::platform {

// Sent to the relay and written into logs as the platform's name.
inline constexpr QStringView kPlatformWord = u"linux";
// Shown to people where the platform's name appears in a sentence or label.
inline constexpr QStringView kPlatformLabel = u"Linux";
// The label of this kind of device in device lists.
inline constexpr QStringView kDeviceLabel = u"Linux PC";
// The operating-system word at the start of the diagnostics device line.
inline constexpr QStringView kOsWord = u"linux";
// Whether a pending newer build locks the app until it is installed. There
// is no in-place update path here, so the update screen only announces it.
inline constexpr bool kUpdateEnforced = false;
// How the update screen says a new build is installed here: the build comes
// from the download page and replaces this one; the chats stay in the
// user's data folder.
inline constexpr QStringView kUpdateHowTo
    = u"Download the new build, close Velkani, and install it over this one. Your chats live in your home folder, "
      u"not in the program's folder.";
// Said when the system has no speech recogniser for the transcription's
// language: the recognisers are the system's speech models.
inline constexpr QStringView kNoSpeechRecogniser
    = u"This computer has no speech recogniser for your language. Install the speech model for your language from "
      u"your system's packages, then try again. Nothing is ever sent to a server.";

// The words of the speech-model prompts: who makes the speech engine, what
// this device is called in a sentence, and how a missing model is added
// (this host's models are packages; no settings page is opened).
inline constexpr QStringView kSpeechVendor = u"PocketSphinx";
inline constexpr QStringView kDeviceNoun = u"computer";
inline constexpr QStringView kSpeechModelHowTo
    = u"Install its speech model package from your system's packages (for English: pocketsphinx-en-us), then try "
      u"again.";
// The languages (by their part before "-") whose speech model this system
// ships as a package of its own, and that package: a language here whose
// model is missing is added in the system's packages; any other has no
// on-device engine at all.
inline constexpr std::pair<QStringView, QStringView> kSpeechModelPackages[] = {
    { u"en", u"pocketsphinx-en-us" },
};

// Where people switch this app's notifications on, in the words of a
// sentence that starts with it (the delivery health card).
inline constexpr QStringView kNotificationSettingsSentence
    = u"Your desktop decides this in its Settings \u2192 Notifications. Tap to check that Velkani is on.";
} // namespace velkani::platform
