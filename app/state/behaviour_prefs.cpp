/*
 * Applies changes to the user's behaviour settings: a setter writes the new value into the shared
 * AppState, hands it to the store and notifies the listeners. Some setters start the save detached
 * and notify at once, while the coroutine ones wait for the save and then go on only if the state
 * still exists. The relay address follows a second path, because setRelayUrl also keeps the
 * entered text for testRelay to check. Notify policies and double-tap actions must be on a fixed
 * list before anything changes.
 */
#include "app/state/behaviour_prefs.h"

#include "app/data/secure_store.h"
#include "app/net/relay/relay_api.h"
#include "app/state/app_state.h"
#include "app/state/state_saves.h"

#include <QHostAddress>
#include <QPointer>
#include <QUrl>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

// The exact texts setNotifyPolicy accepts; the comparison is case-sensitive, so "All" is refused.
const QStringList kPolicies { u"all"_s, u"bg"_s, u"off"_s };
const QStringList kDoubleTaps { u"off"_s, u"forward"_s, u"copy"_s, u"share"_s };

} // namespace

bool BehaviourPrefs::dialable(const QString& url)
{
    const QUrl parsed(url);
    if (!parsed.isValid() || parsed.host().isEmpty())
        return false;
    if (parsed.scheme() == u"https")
        return true;
    const QString host = parsed.host().toLower();
    // "localhost" needs its own comparison because QHostAddress parses only numeric addresses; any
    // other host name gives a null address, which is not loopback.
    return host == u"localhost" || QHostAddress(host).isLoopback();
}

QString BehaviourPrefs::quickActionsText(const QStringList& names)
{
    // An empty list would join to an empty text, so it is written as "none" instead; two names "a"
    // and "b" give "a,b".
    return names.isEmpty() ? u"none"_s : names.join(u',');
}

void BehaviourPrefs::setLowPower(bool on)
{
    m_state.m_settings.ui.lowPower = on;
    // The power info may be missing or not an object, and value() may only be called on an object,
    // hence the order of the tests. Only a JSON true counts as saver, not the number 1 or the text
    // "true".
    const std::optional<Json>& power = m_state.m_link.powerInfo();
    const bool saver = power && power->is_object() && power->value("saver", Json()) == Json(true);
    // The user's own choice and the system's saver are kept apart: with on false and the saver
    // active, the setting is off but the effective value stays true.
    m_state.m_values.lowPowerEffective = on || saver;
    // The save is not awaited, so the listeners hear of the change before it is known to be
    // stored.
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

// The pattern of the coroutine setters here: change memory first, wait for the save, then log and
// notify. A save that throws ends the coroutine at the await, so neither of the last two steps
// happens.
QCoro::Task<> BehaviourPrefs::setSafetyNudge(bool on)
{
    // The state may be destroyed while the save is pending. The guarded pointer turns null in that
    // case, so after the await only self may be used, not m_state.
    QPointer<AppState> self(&m_state);
    m_state.m_settings.safety.nudge = on;
    const auto store = m_state.m_store;
    co_await store->saveSafetyNudge(on);
    if (!self)
        co_return;
    self->_log(u"safety"_s, u"nudge_set"_s, Json { { "on", on } });
    self->notifyListeners();
}

QCoro::Task<> BehaviourPrefs::setSafetyBlur(bool on)
{
    QPointer<AppState> self(&m_state);
    m_state.m_settings.safety.blur = on;
    const auto store = m_state.m_store;
    co_await store->saveSafetyBlur(on);
    if (!self)
        co_return;
    self->_log(u"safety"_s, u"blur_set"_s, Json { { "on", on } });
    self->notifyListeners();
}

QCoro::Task<> BehaviourPrefs::setSendFullQuality(bool on)
{
    QPointer<AppState> self(&m_state);
    m_state.m_settings.media.sendFullQuality = on;
    const auto store = m_state.m_store;
    co_await store->saveSendFullQuality(on);
    if (!self)
        co_return;
    // The choice is part of the event name here, so the entry carries no data.
    self->_log(u"media"_s, on ? u"full_quality_on"_s : u"full_quality_off"_s);
    self->notifyListeners();
}

QCoro::Task<> BehaviourPrefs::setLinkPreviews(bool on)
{
    QPointer<AppState> self(&m_state);
    m_state.m_settings.privacy.linkPreviews = on;
    const auto store = m_state.m_store;
    co_await store->saveLinkPreviews(on);
    if (!self)
        co_return;
    self->_log(u"msg"_s, u"link_previews"_s, Json { { "on", on } });
    self->notifyListeners();
}

QCoro::Task<> BehaviourPrefs::setRelayUrl(QString url)
{
    QPointer<AppState> self(&m_state);
    const QString trimmed = url.trimmed();
    // Kept even when the address is not dialable, so that testRelay judges what the user entered
    // and not the address still in use.
    m_chosenRelay = trimmed;
    // Tokens travel in the socket's address: a plain address off this
    // machine is kept for the next start's rule but never dialled.
    if (dialable(trimmed))
        m_state.m_relayBaseUrl = trimmed;
    // An empty text is saved as well: the relay in use then stays as it was, and testRelay falls
    // back to it.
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
    QPointer<AppState> self(&m_state);
    m_state.m_settings.notify.avatars = on;
    const auto store = m_state.m_store;
    co_await store->saveNotifAvatars(on);
    if (!self)
        co_return;
    self->_log(u"ui"_s, u"notif_avatars"_s, Json { { "on", on } });
    self->notifyListeners();
}

QCoro::Task<> BehaviourPrefs::setShowMessagePreviews(bool on)
{
    QPointer<AppState> self(&m_state);
    m_state.m_settings.notify.messagePreviews = on;
    const auto store = m_state.m_store;
    co_await store->saveMsgPreviews(on);
    if (!self)
        co_return;
    self->_log(u"ui"_s, u"msg_previews"_s, Json { { "on", on } });
    self->notifyListeners();
}

QCoro::Task<> BehaviourPrefs::setNotifyPolicy(QString policy)
{
    // An unknown policy is dropped before memory, store or log see it, and the listeners are not
    // notified.
    if (!kPolicies.contains(policy))
        co_return;
    QPointer<AppState> self(&m_state);
    m_state.m_settings.notify.policy = policy;
    const auto store = m_state.m_store;
    co_await store->saveNotifyPolicy(policy);
    if (!self)
        co_return;
    self->_log(u"ui"_s, u"notify_policy"_s, Json { { "v", policy } });
    self->notifyListeners();
}

QCoro::Task<> BehaviourPrefs::setQuickActions(QStringList names)
{
    QPointer<AppState> self(&m_state);
    m_state.m_settings.chat.quickActions = names;
    // The same text goes to the store and into the log, while memory keeps the list itself. The
    // names are not checked against a list.
    const QString text = quickActionsText(names);
    const auto store = m_state.m_store;
    co_await store->saveQuickActions(text);
    if (!self)
        co_return;
    self->_log(u"ui"_s, u"quick_actions_set"_s, Json { { "v", text } });
    self->notifyListeners();
}

QCoro::Task<> BehaviourPrefs::setDoubleTapAction(QString action)
{
    // As with the notify policy, an action outside kDoubleTaps changes nothing at all.
    if (!kDoubleTaps.contains(action))
        co_return;
    QPointer<AppState> self(&m_state);
    m_state.m_settings.chat.doubleTap = action;
    const auto store = m_state.m_store;
    co_await store->saveDoubleTapAction(action);
    if (!self)
        co_return;
    self->_log(u"ui"_s, u"double_tap_set"_s, Json { { "v", action } });
    self->notifyListeners();
}

QCoro::Task<> BehaviourPrefs::setMenuItem(QString name, bool on)
{
    QPointer<AppState> self(&m_state);
    // The set holds the items that are switched off, so switching one on removes it and an empty
    // set means that none is hidden. The reference points into the state and must not be used
    // after the await.
    QSet<QString>& off = m_state.m_settings.chat.messageMenuOff;
    if (on)
        off.remove(name);
    else
        off.insert(name);
    // A QSet has no fixed order; sorting makes the same set always give the same stored text. With
    // "share" and "copy" off, switching "forward" off saves "copy,forward,share".
    QStringList names(off.begin(), off.end());
    std::sort(names.begin(), names.end());
    const auto store = m_state.m_store;
    co_await store->saveMessageMenuOff(names.join(u','));
    if (!self)
        co_return;
    self->_log(u"ui"_s, u"msg_menu_set"_s, Json { { "k", name }, { "on", on } });
    self->notifyListeners();
}

QCoro::Task<> BehaviourPrefs::setTestingTools(bool on)
{
    QPointer<AppState> self(&m_state);
    m_state.m_settings.ui.testingTools = on;
    const auto store = m_state.m_store;
    co_await store->saveTestingTools(on);
    if (!self)
        co_return;
    self->_log(u"lifecycle"_s, on ? u"testing_tools_on"_s : u"testing_tools_off"_s);
    self->notifyListeners();
}

void BehaviourPrefs::markTourSeen()
{
    // A repeated call ends here, so the save, the notification and the later offer are not
    // triggered again once the flag is set.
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
    // Nothing is awaited; the co_return is what makes this body a coroutine.
    co_return;
}

} // namespace velkani
