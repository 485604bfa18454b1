// The settings family of the state: reset, the profile-picture receivers,
// confirm deletes and the interface language.
#include "app/state/app_state.h"

#include "app/data/secure_store.h"
#include "app/desktop/push_service.h"
#include "app/diag/event_log.h"
#include "app/l10n/lang.h"
#include "app/state/prefs/platform_prefs.h"
#include "app/state/prefs/settings_decoding.h"
#include "app/state/prefs/settings_reset.h"

#include <QPointer>

using namespace Qt::StringLiterals;

namespace velkani {

// The platform calls come last because they pass on the values that hold after the reset; ahead of
// apply() they would pass the old ones.
void AppState::resetSettingsToDefaults()
{
    SettingsReset::apply(m_values, m_settings);
    m_values.restoreOfferDue = false;
    PlatformPrefs::switcherPrivacy(m_settings.privacy.switcherPrivacy);
    PushService::setNotifySound(m_settings.sounds.notifySound);
}

QCoro::Task<> AppState::_loadAvatarSent()
{
    // The state can be destroyed during the read. The pointer shows that afterwards, and the local
    // copy of the store keeps the store alive until the read ends.
    QPointer<AppState> self(this);
    const auto store = m_store;
    std::optional<QString> text;
    try {
        text = co_await store->readAvatarSent();
    } catch (const std::exception& error) {
        // A failed read leaves the set in memory as it was and is not passed to the caller.
        EventLog::instance().logError(u"avatar_sent_load", error);
        co_return;
    }
    if (!self)
        co_return;
    // Computed after the wait, so the saved text is decoded against the picture and status the
    // profile has now, not those from before the read.
    const QString stamp = SettingsDecoding::profileStamp(m_settings.profile.selfAvatar, m_settings.profile.myStatus);
    // United rather than assigned: receivers added while the read was running stay in the set.
    if (const auto peers = SettingsDecoding::avatarSent(text, stamp))
        m_settings.profile.avatarSentTo.unite(*peers);
}

// Listeners see the new value before it is saved. A failed save reaches the caller while the value
// in memory stays changed. After the wait no member is touched, so the state may go away
// meanwhile.
QCoro::Task<> AppState::setConfirmDeletes(bool on)
{
    m_settings.chat.confirmDeletes = on;
    m_settings.chat.confirmDeletesChanged = true;
    _log(u"security"_s, on ? u"confirm_deletes_on"_s : u"confirm_deletes_off"_s);
    notifyListeners();
    const auto store = m_store;
    co_await store->saveConfirmDeletes(on);
}

QCoro::Task<std::optional<QString>> AppState::useLanguage(QString code, bool quiet)
{
    auto switching = m_languages->useLanguage(std::move(code), quiet);
    std::optional<QString> sentence = co_await std::move(switching);
    co_return sentence;
}

// Asks for the quiet switch and drops the sentence that useLanguage() would return.
QCoro::Task<> AppState::useLanguageQuietly(QString code)
{
    auto switching = m_languages->useLanguage(std::move(code), true);
    co_await std::move(switching);
}

QCoro::Task<> AppState::_langRefresh()
{
    auto refreshing = m_languages->refresh(m_settings.display.packsAuto);
    co_await std::move(refreshing);
}

// Takes the code of the pack in use, or "en" when there is none.
void AppState::refreshUiLocale()
{
    const auto& pack = Lang::instance().pack();
    m_values.uiLocale = pack ? pack->code() : u"en"_s;
}

} // namespace velkani
