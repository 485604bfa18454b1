#pragma once

// The account's settings as the state holds them, by family. Member
// initialisers are the defaults the state is built with; the settings load
// decodes the stored texts over them (settings_decoding.h) and the account
// wipe puts the user settings back (resetSettingsToDefaults).

#include "app/backup/backup_plan.h"
#include "app/state/prefs/display_prefs.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <array>
#include <map>
#include <optional>

namespace velkani {

// The device-wide setting behind `freshStartNotice`: shared by all slots and
// kept by the wipe, so the notice outlives the account.
inline const QString kFreshStartNoticeSetting = QStringLiteral("fresh_start_notice");

// What the shell shows before and while the account's data loads.
struct StoredSettings {
    bool onboarded = false;
    bool appLock = false;
    bool eulaAccepted = false;
    bool tourSeen = true;
    bool calmMode = false;
    // Connected mode.
    bool connected = true;
    QString themeId = DisplayPrefs::kDefaultThemeId.toString();
    ThemeMode themeMode = ThemeMode::system;
    // The skins in their stored text form; empty is the default skin.
    QString surfaceSkin;
    QString chatSkin;
};

// The rest of the first block: account, PIN and recovery.
struct AccountSettings {
    std::optional<QString> handle;
    bool appPinSet = false;
    int appPinDigits = 6;
    std::optional<qint64> pinResetDueAt;
    std::optional<QString> pinLimiterRecord;
    bool bioRecovery = false;
    bool freshStartNotice = false;
    std::optional<QString> passkeyCred;
    std::optional<QString> token;
};

struct DisplaySettings {
    ChatLine2 chatLine2 = ChatLine2::lastSeen;
    ChatSwipe swipe;
    MessageOrder messageOrder = MessageOrder::sent;
    bool e2eBanner = true;
    bool packsAuto = true;
    std::optional<QString> locale;
};

struct PrivacySettings {
    bool presShare = true;
    bool lastSeenShare = true;
    bool richPreviews = true;
    bool linkPreviews = true;
    qint64 viewOnceRevealSec = 0;
    bool switcherPrivacy = true;
    bool protectDefault = false;
    QSet<QString> protectOverridden;
    // Whether the address-book offer was answered.
    bool addressBookDecided = false;
    std::optional<QString> previewSeed;
};

struct CallSettings {
    bool hideMyId = false;
    bool hidePeerId = false;
    bool answerNoUnlock = true;
    bool blockRecording = false;
    bool noiseCancel = true;
    QSet<QString> toolsOff;
    QString transcriptLang;
    QString transcriptTranslate;
};

struct MediaSettings {
    bool sendFullQuality = true;
    bool autoDownloadMetered = false;
    std::optional<qint64> mediaMaxBytes;
};

struct SoundSettings {
    QString ringtone = QStringLiteral("velkani");
    QString notifySound = QStringLiteral("phone");
    std::optional<QString> callerTune;
    std::map<QString, QString> contactRingtones;
};

struct NotifySettings {
    QString policy = QStringLiteral("all");
    bool messagePreviews = true;
    bool avatars = true;
};

struct SafetySettings {
    bool blur = true;
    bool nudge = true;
    QSet<QString> mutedChats;
};

struct ChatSettings {
    bool confirmDeletes = true;
    // Set by the user's own choice; the load then keeps it.
    bool confirmDeletesChanged = false;
    QStringList quickActions;
    QString doubleTap = QStringLiteral("forward");
    QSet<QString> messageMenuOff;
    std::optional<qint64> recoveryCodeAt;
};

struct InterfaceSettings {
    bool lowPower = false;
    bool testingTools = false;
    bool postRestoreNotice = false;
    std::optional<qint64> phrasePendingSince;
    bool phraseNudgeOff = false;
    QString faceStyle = QStringLiteral("toon");
};

struct BackupSettings {
    BackupPlan plan;
    // The stored texts of the places and their status, kept for the backup family.
    std::optional<QString> places;
    std::optional<QString> placeStatus;
    std::optional<qint64> lastRunAt;
    std::optional<QString> retryAt;
};

struct ProfileSettings {
    std::optional<QString> selfAvatar;
    std::optional<QString> myStatus;
    QStringList myStatusPast;
    // Peers that have my current picture.
    QSet<QString> avatarSentTo;
};

struct DiscoverySettings {
    std::array<std::optional<QString>, 2> numbers;
    bool asked = false;
    qint64 fsiAskedAt = 0;
};

struct UserSettings {
    AccountSettings account;
    DisplaySettings display;
    PrivacySettings privacy;
    CallSettings calls;
    MediaSettings media;
    SoundSettings sounds;
    NotifySettings notify;
    SafetySettings safety;
    ChatSettings chat;
    InterfaceSettings ui;
    BackupSettings backup;
    ProfileSettings profile;
    DiscoverySettings discovery;
};

} // namespace velkani
