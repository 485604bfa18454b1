/*
 * Carries one settings choice per setter from the screen into the state, the secure store and the
 * log. Most awaited setters start their save and pass it to logAfterSave(), which logs and
 * notifies only after it succeeded; the plain ones start a detached save and notify without
 * waiting for it. The relay address takes its own path: m_chosenRelay keeps what was entered,
 * while dialable() decides whether it may be used for the connection or the health check.
 */
#include "app/state/prefs/behaviour_prefs.h"

#include "app/data/secure_store.h"
#include "app/net/relay/relay_api.h"
#include "app/state/common/state_log.h"
#include "app/state/common/state_saves.h"
#include "app/state/prefs/prefs_hooks.h"
#include "app/state/prefs/settings_values.h"

#include <QHostAddress>
#include <QUrl>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

// Matched exactly, case included: "All" is not "all" and would be ignored.
const QStringList kPolicies { u"all"_s, u"bg"_s, u"off"_s };
const QStringList kDoubleTaps { u"off"_s, u"forward"_s, u"copy"_s, u"share"_s };

} // namespace

QCoro::Task<> BehaviourPrefs::logAfterSave(QCoro::Task<> save, QString cat, QString action, Json data)
{
    // Taken before the wait, since m_life is a member and may be gone afterwards. Hooks and
    // members are used again only once the watch has answered.
    const LifeToken::Watch life = m_life.watch();
    // The save runs in the store: it stays alive until the save ends.
    const std::shared_ptr<SecureStore> store = m_hooks.store;
    // If the save throws, the lines below are skipped and the exception travels through the setter
    // to its caller.
    co_await std::move(save);
    if (life.gone())
        co_return;
    logState(cat, action, data);
    m_hooks.notify();
}

// An http address on localhost passes, the same on another host does not. The text localhost:8080
// is refused as well: QUrl reads "localhost" as the scheme and finds no host.
bool BehaviourPrefs::dialable(const QString& url)
{
    const QUrl parsed(url);
    if (!parsed.isValid() || parsed.host().isEmpty())
        return false;
    // QUrl gives the scheme in lower case, so an address typed with HTTPS matches too.
    if (parsed.scheme() == u"https")
        return true;
    const QString host = parsed.host().toLower();
    // QHostAddress reads numeric addresses only; a host name gives a null address, which is not
    // loopback, so "localhost" is compared by name.
    return host == u"localhost" || QHostAddress(host).isLoopback();
}

QString BehaviourPrefs::quickActionsText(const QStringList& names)
{
    return names.isEmpty() ? u"none"_s : names.join(u',');
}

// Saves the user's choice but applies the choice or the system's saver, whichever is on. With the
// saver on, setting false saves false and low power stays in effect.
void BehaviourPrefs::setLowPower(bool on)
{
    m_hooks.settings().ui.lowPower = on;
    const std::optional<Json>& power = m_hooks.powerInfo();
    // Only a JSON true counts, not 1 or "true". The object test comes first because value() throws
    // on other kinds of JSON.
    const bool saver = power && power->is_object() && power->value("saver", Json()) == Json(true);
    m_hooks.setLowPowerEffective(on || saver);
    saveDetached(m_hooks.store->saveLowPower(on));
    logState(u"power", u"low_power", Json { { "on", on } });
    m_hooks.notify();
}

void BehaviourPrefs::setShowE2eBanner(bool on)
{
    m_hooks.settings().display.e2eBanner = on;
    saveDetached(m_hooks.store->saveE2eBanner(on));
    m_hooks.notify();
}

void BehaviourPrefs::setCalmMode(bool on)
{
    m_hooks.shell().calmMode = on;
    saveDetached(m_hooks.store->saveCalmMode(on));
    m_hooks.notify();
}

QCoro::Task<> BehaviourPrefs::setSafetyNudge(bool on)
{
    m_hooks.settings().safety.nudge = on;
    auto saving = m_hooks.store->saveSafetyNudge(on);
    // The save is already under way when it is handed over; logAfterSave() only waits for it. The
    // setters below that use it work the same way.
    auto logging = logAfterSave(std::move(saving), u"safety"_s, u"nudge_set"_s, Json { { "on", on } });
    co_await std::move(logging);
}

QCoro::Task<> BehaviourPrefs::setSafetyBlur(bool on)
{
    m_hooks.settings().safety.blur = on;
    auto saving = m_hooks.store->saveSafetyBlur(on);
    auto logging = logAfterSave(std::move(saving), u"safety"_s, u"blur_set"_s, Json { { "on", on } });
    co_await std::move(logging);
}

QCoro::Task<> BehaviourPrefs::setSendFullQuality(bool on)
{
    m_hooks.settings().media.sendFullQuality = on;
    auto saving = m_hooks.store->saveSendFullQuality(on);
    // The event name already tells on from off, so the data is null.
    auto logging
        = logAfterSave(std::move(saving), u"media"_s, on ? u"full_quality_on"_s : u"full_quality_off"_s, Json());
    co_await std::move(logging);
}

QCoro::Task<> BehaviourPrefs::setLinkPreviews(bool on)
{
    m_hooks.settings().privacy.linkPreviews = on;
    auto saving = m_hooks.store->saveLinkPreviews(on);
    auto logging = logAfterSave(std::move(saving), u"msg"_s, u"link_previews"_s, Json { { "on", on } });
    co_await std::move(logging);
}

QCoro::Task<> BehaviourPrefs::setRelayUrl(QString url)
{
    const LifeToken::Watch life = m_life.watch();
    const QString trimmed = url.trimmed();
    // Set before the address is judged, so that testRelay() speaks of what the user entered. After
    // a plain http address on a remote host the connection keeps its old address and testRelay()
    // answers false.
    m_chosenRelay = trimmed;
    // Tokens travel in the socket's address: a plain address off this
    // machine is kept for the next start's rule but never dialled.
    if (dialable(trimmed))
        m_hooks.setRelayBaseUrl(trimmed);
    // This copy keeps the store alive through the save even if the family is destroyed meanwhile.
    const std::shared_ptr<SecureStore> store = m_hooks.store;
    co_await store->saveRelayUrl(trimmed);
    if (!life.gone())
        m_hooks.notify();
}

QCoro::Task<bool> BehaviourPrefs::testRelay()
{
    // The connection's address is used until one is chosen in this run, and again after a blank
    // text was entered, since that trims to empty.
    const QString url = m_chosenRelay.isEmpty() ? m_hooks.relayBaseUrl() : m_chosenRelay;
    if (!dialable(url))
        co_return false;
    // The health check answers false for every failure itself.
    const RelayApi api(url);
    const bool healthy = co_await api.health();
    co_return healthy;
}

QCoro::Task<> BehaviourPrefs::setShowNotifAvatars(bool on)
{
    m_hooks.settings().notify.avatars = on;
    auto saving = m_hooks.store->saveNotifAvatars(on);
    auto logging = logAfterSave(std::move(saving), u"ui"_s, u"notif_avatars"_s, Json { { "on", on } });
    co_await std::move(logging);
}

QCoro::Task<> BehaviourPrefs::setShowMessagePreviews(bool on)
{
    m_hooks.settings().notify.messagePreviews = on;
    auto saving = m_hooks.store->saveMsgPreviews(on);
    auto logging = logAfterSave(std::move(saving), u"ui"_s, u"msg_previews"_s, Json { { "on", on } });
    co_await std::move(logging);
}

QCoro::Task<> BehaviourPrefs::setNotifyPolicy(QString policy)
{
    // Checked ahead of every change: an unknown policy is neither stored, saved, logged nor
    // notified.
    if (!kPolicies.contains(policy))
        co_return;
    m_hooks.settings().notify.policy = policy;
    auto saving = m_hooks.store->saveNotifyPolicy(policy);
    auto logging = logAfterSave(std::move(saving), u"ui"_s, u"notify_policy"_s, Json { { "v", policy } });
    co_await std::move(logging);
}

QCoro::Task<> BehaviourPrefs::setQuickActions(QStringList names)
{
    m_hooks.settings().chat.quickActions = names;
    // The order of the names is kept and they are not checked here: "copy" then "share" is saved
    // as "copy,share". The log carries the same text as the store.
    const QString text = quickActionsText(names);
    auto saving = m_hooks.store->saveQuickActions(text);
    auto logging = logAfterSave(std::move(saving), u"ui"_s, u"quick_actions_set"_s, Json { { "v", text } });
    co_await std::move(logging);
}

QCoro::Task<> BehaviourPrefs::setDoubleTapAction(QString action)
{
    if (!kDoubleTaps.contains(action))
        co_return;
    m_hooks.settings().chat.doubleTap = action;
    auto saving = m_hooks.store->saveDoubleTapAction(action);
    auto logging = logAfterSave(std::move(saving), u"ui"_s, u"double_tap_set"_s, Json { { "v", action } });
    co_await std::move(logging);
}

QCoro::Task<> BehaviourPrefs::setMenuItem(QString name, bool on)
{
    // The set holds the items switched off, so on removes the name and off inserts it. Repeating a
    // choice leaves the set unchanged but still saves and logs.
    QSet<QString>& off = m_hooks.settings().chat.messageMenuOff;
    if (on)
        off.remove(name);
    else
        off.insert(name);
    QStringList names(off.begin(), off.end());
    // QSet has no fixed order; sorting makes the same set always give the same saved text.
    std::sort(names.begin(), names.end());
    auto saving = m_hooks.store->saveMessageMenuOff(names.join(u','));
    auto logging = logAfterSave(std::move(saving), u"ui"_s, u"msg_menu_set"_s, Json { { "k", name }, { "on", on } });
    co_await std::move(logging);
}

QCoro::Task<> BehaviourPrefs::setTestingTools(bool on)
{
    m_hooks.settings().ui.testingTools = on;
    auto saving = m_hooks.store->saveTestingTools(on);
    auto logging
        = logAfterSave(std::move(saving), u"lifecycle"_s, on ? u"testing_tools_on"_s : u"testing_tools_off"_s, Json());
    co_await std::move(logging);
}

void BehaviourPrefs::markTourSeen()
{
    // A reference into the shell state, so setting it below changes the state itself. Later calls
    // return early, and the address book offer is made from here at most once while the flag stays
    // set.
    bool& seen = m_hooks.shell().tourSeen;
    if (seen)
        return;
    seen = true;
    saveDetached(m_hooks.store->saveTourSeen(true));
    m_hooks.notify();
    m_hooks.maybeOfferAddressBook();
}

QCoro::Task<> BehaviourPrefs::askNotificationPermission()
{
    // The desktop host has no permission prompt: asking is only recorded.
    logState(u"notif", u"tour_asked");
    co_return;
}

} // namespace velkani
