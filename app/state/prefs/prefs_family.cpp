/*
 * Joins the settings screens to the language switch, the secure store and the storage tools,
 * reaching the rest of the state through m_hooks. Setters change the values in memory and tell the
 * listeners before they await a save. Coroutines that use the family again after an await take a
 * watch on m_life first and check it when they resume.
 */
#include "app/state/prefs/prefs_family.h"

#include "app/data/message_store.h"
#include "app/data/secure_store.h"
#include "app/diag/event_log.h"
#include "app/l10n/lang.h"
#include "app/state/common/state_log.h"
#include "app/state/prefs/settings_decoding.h"
#include "app/state/prefs/settings_reset.h"
#include "app/state/prefs/settings_values.h"
#include "app/state/prefs/storage_health.h"

using namespace Qt::StringLiterals;

namespace velkani {

// m_hooks is declared before m_languages, so its store is ready to be passed on. The callback
// updates the locale before notifying, so listeners read the new code. It captures this, which
// holds because ~LanguageSwitch replaces the callback.
PrefsFamily::PrefsFamily(PrefsHooks hooks)
    : m_hooks(std::move(hooks)), m_languages(m_hooks.store, [this] {
          refreshUiLocale();
          m_hooks.notify();
      })
{
}

void PrefsFamily::resetSettingsToDefaults()
{
    // A reference to the live settings: after the reset, the last two hooks pass on the default
    // values, not the old ones.
    UserSettings& settings = m_hooks.settings();
    SettingsReset::apply(m_hooks.shell(), settings);
    m_hooks.forgetCardPrefs();
    m_hooks.dropRestoreOffer();
    m_hooks.switcherPrivacy(settings.privacy.switcherPrivacy);
    m_hooks.notifySound(settings.sounds.notifySound);
}

QCoro::Task<> PrefsFamily::_loadAvatarSent()
{
    const LifeToken::Watch life = m_life.watch();
    const std::shared_ptr<SecureStore> store = m_hooks.store;
    std::optional<QString> text;
    try {
        text = co_await store->readAvatarSent();
    } catch (const std::exception& error) {
        EventLog::instance().logError(u"avatar_sent_load", error);
        co_return;
    }
    // The family may be gone after the await, and m_hooks with it, so nothing of it is touched
    // before this check.
    if (life.gone())
        co_return;
    ProfileSettings& profile = m_hooks.settings().profile;
    // Built from the profile as it is now: a list stored under "/a.png|Busy" is ignored once the
    // status is empty, as the stamp is then "/a.png|".
    const QString stamp = SettingsDecoding::profileStamp(profile.selfAvatar, profile.myStatus);
    if (const auto peers = SettingsDecoding::avatarSent(text, stamp))
        profile.avatarSentTo.unite(*peers);
}

QCoro::Task<> PrefsFamily::setConfirmDeletes(bool on)
{
    ChatSettings& chat = m_hooks.settings().chat;
    chat.confirmDeletes = on;
    chat.confirmDeletesChanged = true;
    logState(u"security", on ? u"confirm_deletes_on" : u"confirm_deletes_off");
    m_hooks.notify();
    // The change already shows in memory when the save starts; a failed save reaches the awaiting
    // caller and does not undo it.
    const std::shared_ptr<SecureStore> store = m_hooks.store;
    co_await store->saveConfirmDeletes(on);
}

QCoro::Task<std::optional<QString>> PrefsFamily::useLanguage(QString code, bool quiet)
{
    auto switching = m_languages.useLanguage(std::move(code), quiet);
    std::optional<QString> sentence = co_await std::move(switching);
    co_return sentence;
}

QCoro::Task<> PrefsFamily::useLanguageQuietly(QString code)
{
    auto switching = m_languages.useLanguage(std::move(code), true);
    co_await std::move(switching);
}

QCoro::Task<> PrefsFamily::_langRefresh()
{
    auto refreshing = m_languages.refresh(m_hooks.settings().display.packsAuto);
    co_await std::move(refreshing);
}

void PrefsFamily::refreshUiLocale()
{
    // No pack means the built-in English.
    const auto& pack = Lang::instance().pack();
    m_hooks.setUiLocale(pack ? pack->code() : u"en"_s);
}

QCoro::Task<StorageMaintenance::Breakdown> PrefsFamily::storageBreakdown()
{
    return StorageMaintenance::breakdown(m_hooks.messageStore());
}

QCoro::Task<QString> PrefsFamily::checkDatabase()
{
    return m_hooks.messageStore().quickCheck();
}

QCoro::Task<bool> PrefsFamily::compactDatabase()
{
    const LifeToken::Watch life = m_life.watch();
    auto compacting = StorageMaintenance::compact(m_hooks.messageStore());
    const bool ok = co_await std::move(compacting);
    // The result is still answered when the family is gone; only the notification, which needs
    // m_hooks, is left out.
    if (!life.gone())
        m_hooks.notify();
    co_return ok;
}

QCoro::Task<qint64> PrefsFamily::clearTemporary()
{
    const qint64 freed = StorageMaintenance::clearTemporary();
    m_hooks.notify();
    co_return freed;
}

QCoro::Task<Json> PrefsFamily::storageHealth()
{
    auto reporting = StorageHealth::report(m_hooks.messageStore());
    Json health = co_await std::move(reporting);
    co_return health;
}

QCoro::Task<> PrefsFamily::_walHealthAtBoot()
{
    auto logging = StorageHealth::logAtBoot(m_hooks.messageStore());
    co_await std::move(logging);
}

} // namespace velkani
