#pragma once

// What the account wipe puts back in memory: the user settings of the
// thirteen groups (presence and previews, call privacy, switcher privacy,
// safety, confirm deletes, lock and recovery, display, chat behaviour,
// media, sounds, notifications, the backup plan, testing tools and
// connected mode). Account data, profile and the stored collections are not
// settings and stay. The caller forgets the process's data-card preferences.

namespace velkani {

struct StoredSettings;
struct UserSettings;

class SettingsReset {
public:
    static void apply(StoredSettings& shell, UserSettings& settings);
};

} // namespace velkani
