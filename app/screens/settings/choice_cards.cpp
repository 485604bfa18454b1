/*
 * Feeds the choice cards from the user settings and the voice-card switches from the shared card
 * preferences. In both controllers a setter writes to the store and leaves the members untouched;
 * rebuild reads the store again and refills them. Options cross to QML as string keys, which are
 * turned into enums on the way in and back into names on the way out where the store uses enums.
 */
#include "app/screens/settings/choice_cards.h"

#include "app/diag/event_log.h"
#include "app/screens/conversation/actions/message_menu.h"
#include "app/screens/settings/experience_texts.h"
#include "app/screens/settings/setting_save.h"
#include "app/state/app_scope.h"
#include "app/state/app_state.h"
#include "app/state/appearance/appearance_family.h"
#include "app/state/appearance/appearance_prefs.h"
#include "app/state/appearance/card_prefs.h"
#include "app/state/prefs/prefs_family.h"

#include <optional>

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

// The map given to QML has exactly these keys; another action in the stored list would not appear
// in it.
const QStringList kQuickActions { u"react"_s, u"reply"_s, u"forward"_s };

// The card's keys are the action's name after "voice-"; "delete" removes.
std::optional<VoiceCardAction> voiceActionOf(const QString& key)
{
    // Six is the length of "voice-", so "voice-share" leaves "share". A key of six characters or
    // fewer leaves an empty name, which matches no action.
    const QString name = key.mid(6);
    if (name == u"rename")
        return VoiceCardAction::rename;
    if (name == u"forward")
        return VoiceCardAction::forward;
    if (name == u"share")
        return VoiceCardAction::share;
    if (name == u"delete")
        return VoiceCardAction::remove;
    return std::nullopt;
}

QCoro::Task<> loadCardPrefs()
{
    // The constructor drops this task, so a failed load is logged here and the cards go on with
    // what the preferences hold.
    try {
        auto loading = CardPrefs::instance().ensureLoaded();
        co_await std::move(loading);
    } catch (const std::exception& error) {
        EventLog::instance().logError(u"card_prefs_load"_s, error);
    }
}

} // namespace

ChoiceCardsController::ChoiceCardsController(QObject* parent) : QObject(parent)
{
    rebuild();
}

QVariantList ChoiceCardsController::menuItems() const
{
    // Built afresh on each call from the same catalogue that rebuild uses, so the keys here match
    // those in the shown map.
    QVariantList items;
    for (const MessageMenuItem& item : messageMenuCatalogue())
        items.append(QVariantMap { { u"key"_s, item.key }, { u"label"_s, item.label }, { u"icon"_s, item.icon } });
    return items;
}

QStringList ChoiceCardsController::toggledQuickActions(QStringList current, const QString& key, bool on)
{
    // The list is a copy, so the stored one stays as it is until the result is saved. Order
    // follows the taps: switching "react" off and on again in react, reply gives reply, react.
    if (on)
        current.append(key);
    else
        current.removeOne(key);
    return current;
}

void ChoiceCardsController::rebuild()
{
    const AppState* state = AppScope::maybeOf(this, &ChoiceCardsController::rebuild);
    // Stands in when there is no state; the reference below may bind to it, so it must outlive the
    // whole rebuild.
    const UserSettings defaults;
    const UserSettings& settings = state ? state->settings() : defaults;
    const MessageOrder order = settings.display.messageOrder;
    const QString themeMode = AppearancePrefs::nameOf(state ? state->values().themeMode : ThemeMode::system);
    const QString chatLine2 = DisplayPrefs::nameOf(settings.display.chatLine2);
    QVariantMap quick;
    for (const QString& key : kQuickActions)
        quick.insert(key, settings.chat.quickActions.contains(key));
    QVariantMap menu;
    for (const MessageMenuItem& item : messageMenuCatalogue())
        menu.insert(item.key, !settings.chat.messageMenuOff.contains(item.key));
    // The order's note is left out of the comparison because it derives from the order alone and
    // cannot change without it.
    if (themeMode == m_themeMode && chatLine2 == m_chatLine2 && toName(order) == m_messageOrder
        && settings.chat.doubleTap == m_doubleTap && quick == m_quickActions && menu == m_menuShown)
        return;
    m_themeMode = themeMode;
    m_chatLine2 = chatLine2;
    m_messageOrder = toName(order);
    m_messageOrderNote = velkani::messageOrderNote(order);
    m_doubleTap = settings.chat.doubleTap;
    m_quickActions = std::move(quick);
    m_menuShown = std::move(menu);
    Q_EMIT changed();
}

void ChoiceCardsController::setThemeMode(const QString& mode)
{
    // The theme mode and the second line go straight to the state, while the setters from the
    // message order on pass their save to awaitSettingSave with a label.
    if (AppState* state = AppScope::instance().state())
        state->appearance().setThemeMode(DisplayPrefs::themeModeFromString(mode));
}

void ChoiceCardsController::setChatLine2(const QString& line)
{
    if (AppState* state = AppScope::instance().state())
        state->appearance().setChatLine2(DisplayPrefs::parseChatLine2(line));
}

void ChoiceCardsController::setMessageOrder(const QString& order)
{
    if (AppState* state = AppScope::instance().state())
        awaitSettingSave(state->appearance().setMessageOrder(messageOrderFromName(order)), u"message_order"_s);
}

void ChoiceCardsController::setDoubleTap(const QString& action)
{
    if (AppState* state = AppScope::instance().state())
        awaitSettingSave(state->prefs().setDoubleTapAction(action), u"double_tap"_s);
}

void ChoiceCardsController::setQuickAction(const QString& key, bool on)
{
    // Starts from the stored list and not from the map in this class, which has lost the order of
    // the actions.
    if (AppState* state = AppScope::instance().state())
        awaitSettingSave(
            state->prefs().setQuickActions(toggledQuickActions(state->settings().chat.quickActions, key, on)),
            u"quick_actions"_s);
}

void ChoiceCardsController::setMenuItem(const QString& key, bool on)
{
    if (AppState* state = AppScope::instance().state())
        awaitSettingSave(state->prefs().setMenuItem(key, on), u"msg_menu"_s);
}

VoiceCardActionsController::VoiceCardActionsController(QObject* parent) : QObject(parent)
{
    // Connected before the load starts, so a change announced during the load is not missed.
    connect(&CardPrefs::instance(), &ChangeNotifier::changed, this, &VoiceCardActionsController::rebuild);
    loadCardPrefs();
    // The load may still be running, so this shows the preferences as they stand now.
    rebuild();
}

void VoiceCardActionsController::rebuild()
{
    const CardPrefs& prefs = CardPrefs::instance();
    // These keys must stay in step with voiceActionOf, or a switch would show a value it cannot
    // set; note that "voice-delete" stands for remove.
    m_shown = QVariantMap { { u"voice-rename"_s, prefs.shows(VoiceCardAction::rename) },
        { u"voice-forward"_s, prefs.shows(VoiceCardAction::forward) },
        { u"voice-share"_s, prefs.shows(VoiceCardAction::share) },
        { u"voice-delete"_s, prefs.shows(VoiceCardAction::remove) } };
    // Sent on every rebuild, without comparing the old map.
    Q_EMIT changed();
}

void VoiceCardActionsController::setShown(const QString& key, bool on)
{
    // An unknown key gives no action and the tap is ignored.
    if (const std::optional<VoiceCardAction> action = voiceActionOf(key))
        awaitSettingSave(CardPrefs::instance().setShows(*action, on), u"voice_card_actions"_s);
}

} // namespace velkani
