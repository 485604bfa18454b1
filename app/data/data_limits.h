#pragma once

// Constants that bound the behaviour of the local storage layer.

#include <QtGlobal>

#include <chrono>

namespace velkani::data_limits {

// How long the settings load waits for the secure store's read-all before it
// goes on from memory: a keyring that hangs (locked, prompting, stuck daemon)
// must not keep the app from starting.
inline constexpr std::chrono::milliseconds kSecureStorePrime { 4000 };

// Longest setting value written into the event log as it is; longer values
// are logged by their length only, so big JSON blobs never fill the log.
inline constexpr qsizetype kLoggedSettingChars = 40;

} // namespace velkani::data_limits
