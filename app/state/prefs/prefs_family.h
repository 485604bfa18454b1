#pragma once

// The settings family as screens and the state reach it (state.prefs()):
// the wipe's reset of the settings, the behaviour, privacy and
// notification choices, the interface language, the emoji picker's Recents
// and the storage sheet with the database's health. Built by the state over
// its hooks as it is constructed, so the language switch is there from the
// start. Main thread only.

#include "app/state/common/life_token.h"
#include "app/state/prefs/behaviour_prefs.h"
#include "app/state/prefs/emoji_recents.h"
#include "app/state/prefs/language_switch.h"
#include "app/state/prefs/prefs_hooks.h"
#include "app/state/prefs/storage_maintenance.h"
#include "app/util/json.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <qcoro/qcorotask.h>

namespace velkani {

class PrefsFamily {
public:
    explicit PrefsFamily(PrefsHooks hooks);
    PrefsFamily(const PrefsFamily&) = delete;
    PrefsFamily& operator=(const PrefsFamily&) = delete;

    // ---- settings ----
    // Puts the user settings in memory back to their defaults; the caller
    // clears the secure store itself. Writes nothing.
    void resetSettingsToDefaults();
    // Restores who has my current profile picture; never fails.
    QCoro::Task<> _loadAvatarSent();
    // Stores the choice, marks it as the user's and logs it.
    QCoro::Task<> setConfirmDeletes(bool on);

    // ---- language ----
    // None on success; otherwise the sentence to show (none when quiet).
    QCoro::Task<std::optional<QString>> useLanguage(QString code, bool quiet = false);
    QCoro::Task<> useLanguageQuietly(QString code);
    // A quiet switch to the pack in use when automatic updates are on.
    QCoro::Task<> _langRefresh();
    LanguageSwitch& languages() { return m_languages; }
    // The active pack's code in the shell's values.
    void refreshUiLocale();

    // ---- behaviour, privacy and notification settings (behaviour_prefs.h) ----
    // The awaited ones fail when the save fails, after the value changed.
    void setLowPower(bool on) { m_behaviour.setLowPower(on); }
    void setShowE2eBanner(bool on) { m_behaviour.setShowE2eBanner(on); }
    void setCalmMode(bool on) { m_behaviour.setCalmMode(on); }
    QCoro::Task<> setSafetyNudge(bool on) { return m_behaviour.setSafetyNudge(on); }
    QCoro::Task<> setSafetyBlur(bool on) { return m_behaviour.setSafetyBlur(on); }
    QCoro::Task<> setSendFullQuality(bool on) { return m_behaviour.setSendFullQuality(on); }
    QCoro::Task<> setLinkPreviews(bool on) { return m_behaviour.setLinkPreviews(on); }
    QCoro::Task<> setRelayUrl(QString url) { return m_behaviour.setRelayUrl(std::move(url)); }
    QCoro::Task<bool> testRelay() { return m_behaviour.testRelay(); }
    QCoro::Task<> setShowNotifAvatars(bool on) { return m_behaviour.setShowNotifAvatars(on); }
    QCoro::Task<> setShowMessagePreviews(bool on) { return m_behaviour.setShowMessagePreviews(on); }
    QCoro::Task<> setNotifyPolicy(QString policy) { return m_behaviour.setNotifyPolicy(std::move(policy)); }
    QCoro::Task<> setQuickActions(QStringList names) { return m_behaviour.setQuickActions(std::move(names)); }
    QCoro::Task<> setDoubleTapAction(QString action) { return m_behaviour.setDoubleTapAction(std::move(action)); }
    QCoro::Task<> setMenuItem(QString name, bool on) { return m_behaviour.setMenuItem(std::move(name), on); }
    QCoro::Task<> setTestingTools(bool on) { return m_behaviour.setTestingTools(on); }
    void markTourSeen() { m_behaviour.markTourSeen(); }
    QCoro::Task<> askNotificationPermission() { return m_behaviour.askNotificationPermission(); }

    // ---- emoji Recents (emoji_recents.h) ----
    // The emoji picker's Recents, newest first, as kept in the secure store.
    QCoro::Task<QStringList> emojiRecents() { return m_emojiRecents.list(); }
    // Puts `emoji` at the front of Recents (a repeat moves there; at most 28
    // are kept), saves them and answers the new list.
    QCoro::Task<QStringList> recordEmojiRecent(QString emoji) { return m_emojiRecents.record(std::move(emoji)); }

    // ---- storage maintenance and health (storage_maintenance.h, storage_health.h) ----
    // The storage sheet; none of these fails. Bytes per part of the
    // account's storage, in the order "Encrypted database", "Media",
    // "Files", "Profile pictures", "Temporary" (labels translated).
    QCoro::Task<StorageMaintenance::Breakdown> storageBreakdown();
    // The database's quick check answer ("ok" when sound), or "unavailable".
    QCoro::Task<QString> checkDatabase();
    // Whether the vacuum worked; logged with the sizes before and after.
    QCoro::Task<bool> compactDatabase();
    // Deletes temporary files and downloaded updates idle for an hour; the
    // bytes freed.
    QCoro::Task<qint64> clearTemporary();
    // The database's size report, checkpointed when the log is too large;
    // empty while the database is closed.
    QCoro::Task<Json> storageHealth();
    // Logs the size report, the quick check and the tmp sweep; never fails.
    QCoro::Task<> _walHealthAtBoot();

private:
    const PrefsHooks m_hooks;
    LanguageSwitch m_languages;
    BehaviourPrefs m_behaviour { m_hooks };
    EmojiRecents m_emojiRecents { m_hooks.store };
    const LifeToken m_life;
};

} // namespace velkani
