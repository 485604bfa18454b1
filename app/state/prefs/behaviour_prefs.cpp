#include "app/state/prefs/behaviour_prefs.h"

#include "app/data/secure_store.h"
#include "app/net/relay/relay_api.h"
#include "app/state/app_state.h"
#include "app/state/common/state_saves.h"

#include <QHostAddress>
#include <QPointer>
#include <QUrl>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

const QStringList kPolicies { u"all"_s, u"bg"_s, u"off"_s };
const QStringList kDoubleTaps { u"off"_s, u"forward"_s, u"copy"_s, u"share"_s };

} // namespace

QCoro::Task<> BehaviourPrefs::logAfterSave(AppState& state, QCoro::Task<> save, QString cat, QString action, Json data)
{
    QPointer<AppState> self(&state);
    // The save runs in the store: it stays alive until the save ends.
    const auto store = state.m_store;
    co_await std::move(save);
    if (!self)
        co_return;
    self->_log(cat, action, data);
    self->notifyListeners();
}

bool BehaviourPrefs::dialable(const QString& url)
{
    const QUrl parsed(url);
    if (!parsed.isValid() || parsed.host().isEmpty())
        return false;
    if (parsed.scheme() == u"https")
        return true;
    const QString host = parsed.host().toLower();
    return host == u"localhost" || QHostAddress(host).isLoopback();
}

QString BehaviourPrefs::quickActionsText(const QStringList& names)
{
    return names.isEmpty() ? u"none"_s : names.join(u',');
}

void BehaviourPrefs::setLowPower(bool on)
{
    m_state.m_settings.ui.lowPower = on;
    const std::optional<Json>& power = m_state.m_link.powerInfo();
    const bool saver = power && power->is_object() && power->value("saver", Json()) == Json(true);
    m_state.m_values.lowPowerEffective = on || saver;
    saveDetached(m_state.m_store->saveLowPower(on));
    m_state._log(u"power"_s, u"low_power"_s, Json { { "on", on } });
    m_state.notifyListeners();
}

void BehaviourPrefs::setShowE2eBanner(bool on)
{
    m_state.m_settings.display.e2eBanner = on;
    saveDetached(m_state.m_store->saveE2eBanner(on));
    m_state.notifyListeners();
}

void BehaviourPrefs::setCalmMode(bool on)
{
    m_state.m_values.calmMode = on;
    saveDetached(m_state.m_store->saveCalmMode(on));
    m_state.notifyListeners();
}

QCoro::Task<> BehaviourPrefs::setSafetyNudge(bool on)
{
    m_state.m_settings.safety.nudge = on;
    auto saving = m_state.m_store->saveSafetyNudge(on);
    auto logging = logAfterSave(m_state, std::move(saving), u"safety"_s, u"nudge_set"_s, Json { { "on", on } });
    co_await std::move(logging);
}

QCoro::Task<> BehaviourPrefs::setSafetyBlur(bool on)
{
    m_state.m_settings.safety.blur = on;
    auto saving = m_state.m_store->saveSafetyBlur(on);
    auto logging = logAfterSave(m_state, std::move(saving), u"safety"_s, u"blur_set"_s, Json { { "on", on } });
    co_await std::move(logging);
}

QCoro::Task<> BehaviourPrefs::setSendFullQuality(bool on)
{
    m_state.m_settings.media.sendFullQuality = on;
    auto saving = m_state.m_store->saveSendFullQuality(on);
    auto logging = logAfterSave(
        m_state, std::move(saving), u"media"_s, on ? u"full_quality_on"_s : u"full_quality_off"_s, Json());
    co_await std::move(logging);
}

QCoro::Task<> BehaviourPrefs::setLinkPreviews(bool on)
{
    m_state.m_settings.privacy.linkPreviews = on;
    auto saving = m_state.m_store->saveLinkPreviews(on);
    auto logging = logAfterSave(m_state, std::move(saving), u"msg"_s, u"link_previews"_s, Json { { "on", on } });
    co_await std::move(logging);
}

QCoro::Task<> BehaviourPrefs::setRelayUrl(QString url)
{
    QPointer<AppState> self(&m_state);
    const QString trimmed = url.trimmed();
    m_chosenRelay = trimmed;
    // Tokens travel in the socket's address: a plain address off this
    // machine is kept for the next start's rule but never dialled.
    if (dialable(trimmed))
        m_state.m_relayBaseUrl = trimmed;
    const auto store = m_state.m_store;
    co_await store->saveRelayUrl(trimmed);
    if (self)
        self->notifyListeners();
}

QCoro::Task<bool> BehaviourPrefs::testRelay()
{
    const QString url = m_chosenRelay.isEmpty() ? m_state.m_relayBaseUrl : m_chosenRelay;
    if (!dialable(url))
        co_return false;
    // The health check answers false for every failure itself.
    const RelayApi api(url);
    const bool healthy = co_await api.health();
    co_return healthy;
}

QCoro::Task<> BehaviourPrefs::setShowNotifAvatars(bool on)
{
    m_state.m_settings.notify.avatars = on;
    auto saving = m_state.m_store->saveNotifAvatars(on);
    auto logging = logAfterSave(m_state, std::move(saving), u"ui"_s, u"notif_avatars"_s, Json { { "on", on } });
    co_await std::move(logging);
}

QCoro::Task<> BehaviourPrefs::setShowMessagePreviews(bool on)
{
    m_state.m_settings.notify.messagePreviews = on;
    auto saving = m_state.m_store->saveMsgPreviews(on);
    auto logging = logAfterSave(m_state, std::move(saving), u"ui"_s, u"msg_previews"_s, Json { { "on", on } });
    co_await std::move(logging);
}

QCoro::Task<> BehaviourPrefs::setNotifyPolicy(QString policy)
{
    if (!kPolicies.contains(policy))
        co_return;
    m_state.m_settings.notify.policy = policy;
    auto saving = m_state.m_store->saveNotifyPolicy(policy);
    auto logging = logAfterSave(m_state, std::move(saving), u"ui"_s, u"notify_policy"_s, Json { { "v", policy } });
    co_await std::move(logging);
}

QCoro::Task<> BehaviourPrefs::setQuickActions(QStringList names)
{
    m_state.m_settings.chat.quickActions = names;
    const QString text = quickActionsText(names);
    auto saving = m_state.m_store->saveQuickActions(text);
    auto logging = logAfterSave(m_state, std::move(saving), u"ui"_s, u"quick_actions_set"_s, Json { { "v", text } });
    co_await std::move(logging);
}

QCoro::Task<> BehaviourPrefs::setDoubleTapAction(QString action)
{
    if (!kDoubleTaps.contains(action))
        co_return;
    m_state.m_settings.chat.doubleTap = action;
    auto saving = m_state.m_store->saveDoubleTapAction(action);
    auto logging = logAfterSave(m_state, std::move(saving), u"ui"_s, u"double_tap_set"_s, Json { { "v", action } });
    co_await std::move(logging);
}

QCoro::Task<> BehaviourPrefs::setMenuItem(QString name, bool on)
{
    QSet<QString>& off = m_state.m_settings.chat.messageMenuOff;
    if (on)
        off.remove(name);
    else
        off.insert(name);
    QStringList names(off.begin(), off.end());
    std::sort(names.begin(), names.end());
    auto saving = m_state.m_store->saveMessageMenuOff(names.join(u','));
    auto logging
        = logAfterSave(m_state, std::move(saving), u"ui"_s, u"msg_menu_set"_s, Json { { "k", name }, { "on", on } });
    co_await std::move(logging);
}

QCoro::Task<> BehaviourPrefs::setTestingTools(bool on)
{
    m_state.m_settings.ui.testingTools = on;
    auto saving = m_state.m_store->saveTestingTools(on);
    auto logging = logAfterSave(
        m_state, std::move(saving), u"lifecycle"_s, on ? u"testing_tools_on"_s : u"testing_tools_off"_s, Json());
    co_await std::move(logging);
}

void BehaviourPrefs::markTourSeen()
{
    if (m_state.m_values.tourSeen)
        return;
    m_state.m_values.tourSeen = true;
    saveDetached(m_state.m_store->saveTourSeen(true));
    m_state.notifyListeners();
    m_state.m_laterSteps.abMaybeOffer();
}

QCoro::Task<> BehaviourPrefs::askNotificationPermission()
{
    // The desktop host has no permission prompt: asking is only recorded.
    m_state._log(u"notif"_s, u"tour_asked"_s);
    co_return;
}

} // namespace velkani
