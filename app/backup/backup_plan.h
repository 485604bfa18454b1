#pragma once

// When the account is backed up automatically: off, or once a week on a
// weekday at a local hour and minute; how many backups each place keeps and
// whether media travel. Stored as JSON under "velkani.backup_plan"; reading
// never fails, every member falls back to its default on its own.

#include "app/util/json.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace velkani {

enum class BackupFrequency { off, weekly };

struct BackupPlan {
    BackupFrequency freq = BackupFrequency::off;
    int hour = 2;
    int minute = 0;
    // 1 = Monday to 7 = Sunday.
    int weekday = 7;
    // Backups kept per place.
    int keep = 3;
    // Carried and stored; nothing on the desktop acts on it.
    bool wifiOnly = false;
    bool media = true;

    bool operator==(const BackupPlan&) const = default;

    static QString nameOf(BackupFrequency freq);
    // The stored text; an absent, empty or unreadable text gives the default
    // plan, values of another JSON type or out of range their defaults, and
    // the old "daily" reads as weekly.
    static BackupPlan fromJson(const std::optional<QString>& text);
    // Keys in the order "freq", "h", "m", "wd", "keep", "wifi", "media".
    Json toJson() const;

    struct Changes {
        std::optional<BackupFrequency> freq;
        std::optional<int> hour;
        std::optional<int> minute;
        std::optional<int> weekday;
        std::optional<int> keep;
        std::optional<bool> wifiOnly;
        std::optional<bool> media;
    };
    // A copy with the given fields replaced; no range checks.
    BackupPlan copyWith(const Changes& changes) const;

    // The latest weekly slot at or before `now`, in the time zone of `now`;
    // none when off. A slot exactly at `now` counts.
    std::optional<QDateTime> previousSlot(const QDateTime& now) const;
    // When the next automatic backup is due; none when off. A missed slot
    // (no last run, or a last run before the previous slot) makes it due at
    // `now`; otherwise it is the first slot strictly after `now`.
    std::optional<QDateTime> nextRun(const QDateTime& now, const std::optional<QDateTime>& lastRun) const;
};

} // namespace velkani
