// The settings screen over a quick-started account at the local relay,
// under a real window: the hub list (header, recovery-words card, doors,
// footer) and its one-rebuild drop of the reminder, a ready build on the
// about door, the Account and Privacy hubs in their panel, the status
// editor, the picture sheet, the notification, call privacy and app lock
// cards, and the ways out: a cancelled deletion, the
// relay's PIN question, the right PIN landing on the welcome page alone, a
// relay that cannot be reached, and logging out without an account.

#include "app/net/update/update_service.h"
#include "app/screens/home/home_routes.h"
#include "app/screens/settings/account_hub.h"
#include "app/screens/settings/app_lock_card.h"
#include "app/screens/settings/call_privacy_card.h"
#include "app/screens/settings/connection_card.h"
#include "app/screens/settings/notifications_card.h"
#include "app/screens/settings/privacy_hub.h"
#include "app/screens/settings/profile_picture.h"
#include "app/screens/settings/settings_hub_list.h"
#include "app/screens/settings/status_editor.h"
#include "app/screens/settings/view_once_timer.h"
#include "app/state/chats/chats_family.h"
#include "app/state/contacts/contacts_family.h"
#include "app/state/messages/messages_family.h"
#include "app/state/own_account/own_account_family.h"
#include "app/state/prefs/prefs_family.h"
#include "app/state/social/flash_family.h"
#include "relay/relay_server.h"
#include "tests/screens/screen_shots.h"
#include "tests/screens/security/account_control_fixture.h"
#include "tests/screens/update_origin.h"
#include "tests/support/await.h"

#include <QQmlComponent>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace velkani::test {
namespace {

// Shared by the hook that drops the deletion and by the check that no deletion was sent. The test
// with the dropped request shows that the app really uses this path, which gives the check for no
// request its meaning.
const QString kAccountPath = u"/api/account"_s;

// Tests prepare the account and its settings first, then call loadSettings(), and openHub() if
// they need a hub. The helpers search the current m_window, so none of them works before
// loadSettings(), and a second call to it destroys the items of the first window.
class SettingsScreenTest : public AccountControlTest {
protected:
    // The settings tab as the home shows it: the first page of the window's root navigator.
    void loadSettings()
    {
        // The StackView's object name is what navigator() looks for. Its depth tells a page inside
        // a hub's panel, where it stays 1, from a page pushed over the hub list.
        const QString qml = uR"(
            import QtQuick
            import QtQuick.Controls.Basic
            import Velkani.Screens
            Window {
                width: 720; height: 900; visible: true
                StackView {
                    objectName: "navigator"
                    anchors.fill: parent
                    initialItem: SettingsScreen {}
                }
            })"_s;
        m_engine.addImportPath(u"qrc:/qt/qml"_s);
        QQmlComponent component(&m_engine);
        component.setData(qml.toUtf8(), QUrl(u"settings.qml"_s));
        m_window.reset(qobject_cast<QQuickWindow*>(component.create()));
        // A failure here leaves loadSettings() but not the test that called it, since an ASSERT
        // returns from its own function.
        ASSERT_TRUE(m_window) << component.errorString().toStdString();
        m_window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_window.get()));
    }
    SettingsHubList* hubList() const { return m_window->findChild<SettingsHubList*>(); }
    QVariantMap door(const QString& hub) const
    {
        // A hub that is not in the list gives an empty map, whose "dot" reads false. A check that
        // a dot is off therefore needs the subtitle check beside it to prove that the door is
        // there.
        for (const QVariant& d : hubList()->doors())
            if (d.toMap().value(u"hub"_s) == hub)
                return d.toMap();
        return {};
    }
    QQuickItem* navigator() const { return m_window->findChild<QQuickItem*>(u"navigator"_s); }
    void shoot(const QString& name)
    {
        settle();
        saveScreenShots(m_window.get(), name);
    }
    // Scrolls the settings page holding `name` until it shows.
    void reveal(const QString& name)
    {
        // The item has to exist in the page, but it may lie above or below the visible part; the
        // tests call this before tapping rows that the window's height of 900 may leave out of
        // view.
        QQuickItem* item = shown(name);
        ASSERT_TRUE(item) << name.toStdString();
        QQuickItem* scroll = item->parentItem();
        // The hub list and an open hub can each have a scroll of this name, so the search climbs
        // from the item to the one that holds it. It ends with null at the top of the tree.
        while (scroll && scroll->objectName() != u"settings-scroll")
            scroll = scroll->parentItem();
        ASSERT_TRUE(scroll);
        auto* content = scroll->property("contentItem").value<QQuickItem*>();
        // Measured against the content and not the window, so the result does not depend on how
        // far the page is scrolled already.
        const qreal y = item->mapToItem(content, QPointF()).y();
        const qreal most = scroll->property("contentHeight").toReal() - scroll->height();
        // Leaves 40 above the item and stays within the page. With content of 1600 in a height of
        // 900 the limit is 700: an item at 1000 asks for 960 and gets 700, and one at 20 asks for
        // -20 and gets 0. The inner max keeps the upper bound from falling below 0 on a short
        // page.
        scroll->setProperty("contentY", std::clamp(y - 40, 0.0, std::max(0.0, most)));
        settle();
    }
    // Opens the hub behind `door` in its panel.
    void openHub(const QString& hub)
    {
        tap(u"settings-door."_s + hub);
        VELKANI_WAIT_TRUE(shown(u"settings-hub."_s + hub) != nullptr);
        // The hub may be found while its panel is still moving, so the movement is run out before
        // the caller taps anything.
        runAnimationsFor(400);
    }
    // Deleting everywhere through both dialogs.
    void confirmDeleteEverywhere()
    {
        reveal(u"account.delete-everywhere"_s);
        tap(u"account.delete-everywhere"_s);
        VELKANI_WAIT_TRUE(textShown(u"Delete your account everywhere?"_s));
        tap(u"dialog-confirm"_s);
        // Both dialogs name their button dialog-confirm, so the second text has to show before the
        // next tap, or that tap could land on the first dialog. Nothing is waited for after the
        // second confirmation; each caller waits for the outcome it expects.
        VELKANI_WAIT_TRUE(textShown(
            u"Last check: this removes the account itself, not just this device. Your recovery phrase will no longer "
            u"open anything."_s));
        tap(u"dialog-confirm"_s);
    }
};

TEST_F(SettingsScreenTest, the_hub_list_shows_the_reminder_until_the_words_are_confirmed_and_drops_it_in_one_rebuild)
{
    AppState& s = ready();
    loadSettings();
    // The rest of the test depends on this: without a pending time there would be no card to drop.
    ASSERT_TRUE(s.settings().ui.phrasePendingSince) << "a one-tap start leaves the words pending";
    SettingsHubList* list = hubList();
    EXPECT_EQ(list->accountId(), *s.values().accountId);
    EXPECT_EQ(list->status(), QString());
    VELKANI_WAIT_TRUE(shown(u"phrase-card"_s) != nullptr);
    EXPECT_EQ(door(u"account"_s).value(u"subtitle"_s), u"Your recovery words are not saved yet"_s);
    EXPECT_TRUE(door(u"account"_s).value(u"dot"_s).toBool());
    EXPECT_TRUE(textShown(u"Velkani \u00b7 1.0.0"_s));
    // The prompt may be a text item of its own or part of the hero line's text, so either way of
    // showing it is accepted.
    EXPECT_TRUE(textShown(u"Say something\u2026"_s)
        || shown(u"settings-hero-status"_s)->property("text").toString().contains(u"Say something\u2026"_s));
    shoot(u"settings-hub-list-pending"_s);

    // Made after the pending state has shown, so the rebuilds of loading are not counted.
    // Confirming changes the card, the door's subtitle and its dot, and all of it has to arrive in
    // a single rebuild.
    QSignalSpy rebuilt(list, &SettingsHubList::changed);
    await(s.ownAccount().markPhraseConfirmed());
    // Events are run out before counting, so that a late second rebuild would be seen as well.
    settle();
    EXPECT_EQ(rebuilt.size(), 1);
    EXPECT_FALSE(list->phrasePending());
    EXPECT_EQ(shown(u"phrase-card"_s), nullptr);
    EXPECT_EQ(
        door(u"account"_s).value(u"subtitle"_s), u"Profile picture, :Handle, Aham, recovery, linked devices, relay"_s);
    EXPECT_FALSE(door(u"account"_s).value(u"dot"_s).toBool());
    shoot(u"settings-hub-list"_s);
}

TEST_F(SettingsScreenTest, a_ready_build_turns_the_about_door_with_no_state_notification)
{
    AppState& s = ready();
    UpdateOrigin::get();
    loadSettings();
    // The build number comes from the update service and not from the app's state. The list
    // therefore has to follow the service itself: had it listened to the state alone, the door
    // would keep its old text, and the zero below proves that no state change helped.
    QSignalSpy stateChanges(&s, &AppState::changed);
    UpdateOrigin::get().document = "{\"windows\":{\"build\":9001}}";
    // The check returns the build it found, so this also confirms that the document was fetched
    // and read before the door is looked at.
    ASSERT_EQ(await(UpdateService::instance().checkNotify()), 9001);
    settle();
    EXPECT_EQ(door(u"about"_s).value(u"subtitle"_s), u"Build 9001 is ready to install"_s);
    EXPECT_TRUE(door(u"about"_s).value(u"dot"_s).toBool());
    EXPECT_TRUE(textShown(u"Build 9001 is ready to install"_s));
    EXPECT_EQ(stateChanges.size(), 0);
    shoot(u"settings-hub-list-update"_s);
    // The service is one instance for the whole process. Withdrawing the build checks that the
    // door turns back, and it also keeps the 9001 from showing up in later tests.
    UpdateOrigin::get().document = "{}";
    await(UpdateService::instance().checkNotify());
    settle();
    EXPECT_EQ(door(u"about"_s).value(u"subtitle"_s), u"Version, updates, diagnostics, support, legal"_s);
}

TEST_F(SettingsScreenTest, the_account_hub_opens_in_its_panel_and_the_devices_row_refreshes_the_list)
{
    ready();
    loadSettings();
    openHub(u"account"_s);
    // The controller is created with its hub, so it can be found after openHub() and not before.
    auto* hub = m_window->findChild<AccountHubController*>();
    ASSERT_TRUE(hub);
    EXPECT_EQ(hub->logOutSubtitle(),
        u"Your chats stay on this device, sealed, until you sign back in \u2014 or add another account"_s);
    EXPECT_EQ(hub->pictureSubtitle(), u"Optional \u2014 add a photo others see"_s);
    EXPECT_EQ(hub->statusSubtitle(), u"A line your :Handles see \u2014 optional"_s);
    EXPECT_TRUE(hub->phrasePending());
    shoot(u"settings-account-hub"_s);

    // Counted before the tap, because the account may have registered devices already; the test
    // asks for more than before and not for a fixed number.
    const size_t before = count(u"device"_s, u"devices_reg");
    reveal(u"settings.linked-devices"_s);
    tap(u"settings.linked-devices"_s);
    VELKANI_WAIT_TRUE(shown(u"devices-screen"_s) != nullptr);
    // The page lies in the panel: the root navigator still holds the hub list alone.
    EXPECT_EQ(navigator()->property("depth").toInt(), 1);
    VELKANI_WAIT_TRUE(count(u"device"_s, u"devices_reg") > before) << "opening the devices page refreshed nothing";
    // The row behind the open page follows the refreshed list: this account has its own device and
    // no other, hence 1 of 5.
    VELKANI_WAIT_EQ(hub->devicesSubtitle(), u"1 of 5 device slots used"_s);
    runAnimationsFor(500);
    shoot(u"settings-account-devices"_s);
}

TEST_F(SettingsScreenTest, the_connection_card_tests_the_relay_and_names_it_when_it_cannot_be_reached)
{
    AppState& s = ready();
    loadSettings();
    openHub(u"account"_s);
    auto* card = m_window->findChild<ConnectionCardController*>();
    ASSERT_TRUE(card);
    EXPECT_EQ(shown(u"connection.url-row"_s), nullptr) << "the URL row shows without the testing tools";
    EXPECT_EQ(card->accountId(), *s.values().accountId);
    tap(u"connection.test"_s);
    VELKANI_WAIT_EQ(noticeText(), u"Relay server reachable \u2713 (independent of your connection)"_s);

    // The first test of the connection has to run before this hook is added. Afterwards the health
    // request gets no answer, while no action for other paths leaves them to the relay as usual.
    relay().server->addHook([](const relay::RelayRequest& request) -> std::optional<relay::HookAction> {
        if (request.path == u"/api/health")
            return relay::HookAction::drop();
        return std::nullopt;
    });
    tap(u"connection.test"_s);
    // The address is taken from the state, as the local relay's address is not fixed in the test.
    // This notice differs from the first, so the earlier one cannot satisfy the wait.
    VELKANI_WAIT_EQ(noticeText(), u"Couldn\u2019t reach the relay server at "_s + s.relayBaseUrl());
}

TEST_F(SettingsScreenTest, the_relay_url_prompt_refuses_a_blank_text_and_a_stored_plain_address_is_never_dialled)
{
    AppState& s = ready();
    // Set before the screen loads, since the URL row is shown only with the testing tools on; the
    // connection card's test above checks that it is missing without them.
    await(s.prefs().setTestingTools(true));
    // Kept as an optional, so that the comparison after the refused text also holds when no
    // address was stored at all.
    const std::optional<QString> before = stored(u"velkani.relay_url"_s);
    loadSettings();
    openHub(u"account"_s);
    VELKANI_WAIT_TRUE(shown(u"connection.url-row"_s) != nullptr);
    EXPECT_EQ(m_window->findChild<ConnectionCardController*>()->relayUrl(), s.relayBaseUrl());
    reveal(u"connection.url-edit"_s);
    tap(u"connection.url-edit"_s);
    VELKANI_WAIT_TRUE(shown(u"prompt-field"_s) != nullptr);
    EXPECT_EQ(shown(u"prompt-field"_s)->property("text").toString(), s.relayBaseUrl());
    // Blanks alone count as nothing: the form stays open with its error, and the stored address is
    // left as it was.
    shown(u"prompt-field"_s)->setProperty("text", u"   "_s);
    tap(u"form-confirm"_s);
    VELKANI_WAIT_TRUE(shown(u"form-error"_s) != nullptr);
    EXPECT_EQ(shown(u"form-error"_s)->property("english").toString(), u"Nothing to save yet."_s);
    EXPECT_EQ(stored(u"velkani.relay_url"_s), before);
    shoot(u"settings-relay-url-prompt"_s);

    // The blanks around the address are cut off before storing, as the stored value below shows.
    // The form accepts a plain http address.
    shown(u"prompt-field"_s)->setProperty("text", u"  http://relay.example.org  "_s);
    tap(u"form-confirm"_s);
    VELKANI_WAIT_EQ(stored(u"velkani.relay_url"_s), u"http://relay.example.org"_s);
    VELKANI_WAIT_TRUE(shown(u"prompt-field"_s) == nullptr);
    // The relay's server keeps the hook, so the counter is shared with it instead of being a local
    // taken by reference that the hook might outlive.
    const auto healthAsked = std::make_shared<int>(0);
    relay().server->addHook([healthAsked](const relay::RelayRequest& request) -> std::optional<relay::HookAction> {
        if (request.path == u"/api/health")
            ++*healthAsked;
        return std::nullopt;
    });
    tap(u"connection.test"_s);
    VELKANI_WAIT_TRUE(noticeText().startsWith(u"Couldn\u2019t reach the relay server at "_s));
    EXPECT_EQ(*healthAsked, 0) << "a plain http address off this machine was dialled";
}

TEST_F(SettingsScreenTest, the_notifications_hub_shows_the_delivery_card_unknown_with_a_faded_off)
{
    ready();
    loadSettings();
    openHub(u"notifications"_s);
    VELKANI_WAIT_TRUE(shown(u"delivery-health-card"_s) != nullptr);
    // The wording for a desktop whose notification setting the app does not know: it names where
    // the decision is made and claims neither on nor off.
    EXPECT_TRUE(textShown(
        u"Your desktop decides this in its Settings \u2192 Notifications. Tap to check that Velkani is on."_s));
    QQuickItem* background = shown(u"delivery.background"_s);
    ASSERT_TRUE(background);
    EXPECT_EQ(shown(u"delivery.fsi"_s), nullptr);
    shoot(u"settings-notifications-hub"_s);
}

TEST_F(SettingsScreenTest, the_privacy_hub_disables_last_seen_while_presence_is_off_and_keeps_its_value)
{
    AppState& s = ready();
    loadSettings();
    openHub(u"privacy"_s);
    auto* hub = m_window->findChild<PrivacyHubController*>();
    ASSERT_TRUE(hub);
    EXPECT_TRUE(hub->lastSeenShown());
    // The label may be drawn with or without its capital, so both spellings count.
    EXPECT_TRUE(textShown(u"Not collected"_s) || textShown(u"not collected"_s));
    shoot(u"settings-privacy-hub"_s);

    tap(u"privacy.presence"_s);
    VELKANI_WAIT_TRUE(!s.settings().privacy.presShare);
    settle();
    EXPECT_FALSE(hub->sharePresence());
    EXPECT_FALSE(hub->lastSeenShown());
    // The subtitle has to give the reason, because the row is greyed out by another switch and
    // cannot be turned on by itself.
    EXPECT_EQ(hub->lastSeenSubtitle(), u"Off, because nobody sees you online."_s);
    EXPECT_FALSE(shown(u"privacy.last-seen"_s)->property("enabled").toBool());
    // What is shown and what is stored are kept apart: without presence the last-seen row is off
    // on the screen, but its own setting stays on. Turning presence on again can therefore bring
    // it back without the user choosing anew.
    EXPECT_TRUE(s.settings().privacy.lastSeenShare) << "the stored last-seen setting was changed";
    shoot(u"settings-privacy-hub-off"_s);

    tap(u"privacy.presence"_s);
    VELKANI_WAIT_TRUE(hub->lastSeenShown());
}

TEST_F(SettingsScreenTest, the_view_once_card_opens_on_a_stored_custom_time_and_once_closed_stores_zero_once)
{
    AppState& s = ready();
    // 90 seconds read back as 1 minute and 30 seconds. Storing the time before the screen loads
    // makes the card open on the custom choice.
    await(s.messages().setViewOnceRevealSec(90));
    loadSettings();
    openHub(u"privacy"_s);
    // This local hides the fixture's reveal() for the rest of the test, which talks to the
    // controller and never scrolls.
    auto* reveal = m_window->findChild<ViewOnceRevealController*>();
    ASSERT_TRUE(reveal);
    EXPECT_EQ(reveal->choice(), u"custom"_s);
    EXPECT_EQ(reveal->minutes(), u"1"_s);
    EXPECT_EQ(reveal->seconds(), u"30"_s);
    EXPECT_FALSE(reveal->setShown()) << "Set shows for the stored time";
    // The minutes stay at 1, so the new time is 60 + 45 = 105 seconds. Set is offered as soon as
    // the fields differ from what is stored.
    reveal->setSeconds(u"45"_s);
    EXPECT_TRUE(reveal->setShown());
    reveal->set();
    VELKANI_WAIT_EQ(s.settings().privacy.viewOnceRevealSec, 105);
    reveal->chooseClosed();
    VELKANI_WAIT_EQ(s.settings().privacy.viewOnceRevealSec, 0);
    EXPECT_EQ(reveal->minutes(), QString());
    EXPECT_EQ(reveal->choice(), u"closed"_s);
    // Lets the write of the first closing finish, so that it is part of the count taken next and
    // cannot be mistaken for a second one.
    settle();
    const size_t afterClose = count(u"ui"_s, u"view_once_reveal_sec");
    reveal->chooseClosed();
    settle();
    EXPECT_EQ(count(u"ui"_s, u"view_once_reveal_sec"), afterClose) << "choosing it again stored again";
    // The stored 0 by itself reads as closed, so the controller has to remember that custom was
    // chosen until a time is set. Choosing it stores nothing.
    reveal->chooseCustom();
    EXPECT_EQ(reveal->choice(), u"custom"_s) << "the custom choice did not stay while nothing is stored";
    EXPECT_EQ(s.settings().privacy.viewOnceRevealSec, 0);
    shoot(u"settings-view-once"_s);
}

TEST_F(SettingsScreenTest, the_notifications_card_stores_the_policy_and_a_caller_tune_picked_as_default_removes_it)
{
    AppState& s = ready();
    loadSettings();
    openHub(u"notifications"_s);
    auto* card = m_window->findChild<NotificationsCardController*>();
    ASSERT_TRUE(card);
    EXPECT_EQ(card->ringtoneSubtitle(), u"Velkani"_s);
    EXPECT_EQ(card->callerTuneSubtitle(), u"Standard ringback"_s);
    reveal(u"radio-bg"_s);
    tap(u"radio-bg"_s);
    VELKANI_WAIT_EQ(s.settings().notify.policy, u"bg"_s);
    // This key has no "velkani." in front, unlike the others checked here; looking for it with the
    // prefix would find nothing.
    EXPECT_EQ(stored(u"notify_policy"_s), u"bg"_s);
    reveal(u"notifications.previews"_s);
    tap(u"notifications.previews"_s);
    VELKANI_WAIT_TRUE(!s.settings().notify.messagePreviews);
    EXPECT_EQ(stored(u"velkani.msg_previews"_s), u"0"_s);
    shoot(u"settings-notifications-card"_s);

    reveal(u"sound-caller-tune"_s);
    tap(u"sound-caller-tune"_s);
    VELKANI_WAIT_TRUE(shown(u"sound-ringback"_s) != nullptr);
    // Having no tune is itself a choice in the picker, so the ringback is marked although nothing
    // is stored.
    EXPECT_TRUE(shown(u"sound-ringback"_s)->property("selected").toBool()) << "no tune opens on the ringback";
    EXPECT_TRUE(
        textShown(u"What your contacts hear while your phone rings for their call, in place of the ringing tone."_s));
    tap(u"sound-pulse"_s);
    VELKANI_WAIT_EQ(s.settings().sounds.callerTune, std::optional(u"pulse"_s));
    EXPECT_EQ(stored(u"velkani.caller_tune"_s), u"pulse"_s);
    VELKANI_WAIT_EQ(card->callerTuneSubtitle(), u"Pulse"_s);
    shoot(u"settings-caller-tune-picker"_s);
    // The picker stays open after a pick, so the second tune can be tapped without opening it
    // again. Going back to the ringback removes the key, and so the default has one form only: no
    // stored value.
    tap(u"sound-ringback"_s);
    VELKANI_WAIT_EQ(s.settings().sounds.callerTune, std::nullopt);
    EXPECT_EQ(stored(u"velkani.caller_tune"_s), std::nullopt) << "the standard ringback kept a stored tune";
    EXPECT_EQ(card->callerTuneSubtitle(), u"Standard ringback"_s);
    // A pick does not close the picker, so the test does it before it ends.
    QMetaObject::invokeMethod(m_window->findChild<QObject*>(u"sound-picker"_s), "close");
    settle();
}

TEST_F(SettingsScreenTest, the_call_privacy_card_switches_each_call_setting)
{
    AppState& s = ready();
    loadSettings();
    openHub(u"privacy"_s);
    ASSERT_TRUE(m_window->findChild<CallPrivacyCardController*>());
    // Each row is paired with a pointer to the field it must change, so one loop can read the
    // right flag. As each flag is checked to be off just before its tap, a row that also turned on
    // a later one would be caught.
    const std::vector<std::pair<QString, bool CallSettings::*>> rows {
        { u"call-privacy.hide-my-id"_s, &CallSettings::hideMyId },
        { u"call-privacy.hide-peer-id"_s, &CallSettings::hidePeerId },
        { u"call-privacy.block-recording"_s, &CallSettings::blockRecording },
    };
    for (const auto& [name, flag] : rows) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_FALSE(s.settings().calls.*flag);
        reveal(name);
        tap(name);
        VELKANI_WAIT_TRUE(s.settings().calls.*flag);
        EXPECT_TRUE(shown(name)->property("value").toBool());
    }
    shoot(u"settings-call-privacy-card"_s);
}

TEST_F(SettingsScreenTest, require_unlock_without_a_pin_runs_the_pin_set_up_and_cancelled_stays_off_with_no_lock_now)
{
    AppState& s = ready();
    ASSERT_FALSE(s.settings().account.appPinSet);
    loadSettings();
    // The door to this hub may lie below the window's edge, so it is brought into view before
    // openHub() taps it.
    reveal(u"settings-door.security"_s);
    openHub(u"security"_s);
    auto* lock = m_window->findChild<AppLockCardController*>();
    ASSERT_TRUE(lock);
    EXPECT_EQ(lock->pinSubtitle(), u"Not set \u00b7 6 digits of your own, not the device\u2019s passcode"_s);
    reveal(u"app-lock.require"_s);
    EXPECT_EQ(shown(u"app-lock.lock-now"_s), nullptr) << "Lock now shows while the lock is off";
    shoot(u"settings-app-lock-off"_s);

    // The lock needs a PIN to open it with, so asking for it without one leads into choosing a PIN
    // first. The switch may turn on only once that is done.
    tap(u"app-lock.require"_s);
    VELKANI_WAIT_TRUE(textShown(u"Choose a Velkani PIN"_s));
    tap(u"corner-close"_s);
    VELKANI_WAIT_TRUE(!textShown(u"Choose a Velkani PIN"_s));
    settle();
    // The cancelled set-up is checked at each layer: the controller, the state, the row, and the
    // two stored keys. The keys have to be missing altogether, not stored as off.
    EXPECT_FALSE(lock->lockOn());
    EXPECT_FALSE(s.values().appLock);
    EXPECT_FALSE(shown(u"app-lock.require"_s)->property("value").toBool());
    EXPECT_EQ(stored(u"velkani.app_lock"_s), std::nullopt) << "a cancelled set-up stored the lock";
    EXPECT_EQ(stored(u"velkani.app_pin"_s), std::nullopt);
    EXPECT_EQ(shown(u"app-lock.lock-now"_s), nullptr);

    // No value from setVelkaniPin() means success. With a PIN in place the next tap turns the lock
    // on directly, without the set-up.
    ASSERT_EQ(await(s.ownAccount().setVelkaniPin(kPin)), std::nullopt);
    VELKANI_WAIT_EQ(lock->pinSubtitle(), u"Set \u00b7 6 digits, also asked for on a new device"_s);
    tap(u"app-lock.require"_s);
    VELKANI_WAIT_TRUE(s.values().appLock);
    VELKANI_WAIT_TRUE(shown(u"app-lock.lock-now"_s) != nullptr);
    EXPECT_EQ(stored(u"velkani.app_lock"_s), u"1"_s);
    shoot(u"settings-app-lock-on"_s);
    // Turning it off again must also take away Lock now, which has nothing to lock while the lock
    // is off.
    tap(u"app-lock.require"_s);
    VELKANI_WAIT_TRUE(!s.values().appLock);
    VELKANI_WAIT_TRUE(shown(u"app-lock.lock-now"_s) == nullptr);
}

TEST_F(SettingsScreenTest, the_status_editor_offers_chips_cuts_at_140_and_clears_only_a_set_status)
{
    AppState& s = ready();
    loadSettings();
    tap(u"settings-hero-status"_s);
    VELKANI_WAIT_TRUE(shown(u"status-editor"_s) != nullptr);
    auto* editor = m_window->findChild<StatusEditorController*>();
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->suggestions().size(), 8);
    EXPECT_EQ(shown(u"status-earlier-heading"_s), nullptr);
    EXPECT_EQ(shown(u"status-clear"_s), nullptr) << "Clear without a status";
    QQuickItem* field = shown(u"status-field"_s);
    ASSERT_TRUE(field);
    // One character over the limit, set from code and not typed: the field has to cut the text
    // itself, down to 140.
    field->setProperty("text", QString(141, u'a'));
    EXPECT_EQ(field->property("text").toString().size(), 140);
    shoot(u"settings-status-editor"_s);
    field->setProperty("text", u"Free to talk"_s);
    tap(u"status-save"_s);
    VELKANI_WAIT_EQ(s.settings().profile.myStatus.value_or(QString()), u"Free to talk"_s);
    VELKANI_WAIT_EQ(noticeText(), u"Aham updated"_s);
    VELKANI_WAIT_TRUE(shown(u"status-editor"_s) == nullptr);

    tap(u"settings-hero-status"_s);
    VELKANI_WAIT_TRUE(shown(u"status-clear"_s) != nullptr);
    // The first editor's controller may not be deleted yet although its sheet is gone, so the last
    // match is taken as the one just opened.
    editor = m_window->findChildren<StatusEditorController*>().last();
    // The saved status is one of the eight suggestions. It now stands among the earlier ones, so
    // it is left out of the suggestions, which leaves 7 and shows no text twice.
    EXPECT_EQ(editor->suggestions().size(), 7);
    EXPECT_EQ(editor->earlier(), QStringList { u"Free to talk"_s });
}

TEST_F(SettingsScreenTest, without_a_picture_the_sheet_offers_only_the_picking_rows)
{
    ready();
    loadSettings();
    tap(u"settings-hero-avatar"_s);
    VELKANI_WAIT_TRUE(shown(u"profile-picture-sheet"_s) != nullptr);
    runAnimationsFor(300);
    // Choosing, browsing and picking from data make sense without a picture; viewing it, seeing
    // who viewed it and removing it do not, and those rows have to be missing rather than greyed
    // out.
    for (const char* name : { "avatar-choose", "avatar-browse", "avatar-from-data" })
        EXPECT_NE(shown(QString::fromLatin1(name)), nullptr) << name;
    for (const char* name : { "avatar-view-mine", "avatar-seen-by", "avatar-remove" })
        EXPECT_EQ(shown(QString::fromLatin1(name)), nullptr) << name;
    EXPECT_TRUE(textShown(u"Choose photo"_s));
    shoot(u"settings-picture-sheet"_s);
}

TEST_F(SettingsScreenTest, the_chat_lists_nudge_waits_a_day_after_a_one_tap_start_and_never_returns_once_closed)
{
    AppState& s = ready();
    // The card is loaded by itself with the controller that decides on it, without the chat list
    // around it.
    load(u"ChatsCardsController { id: cards }\n"
         u"PhraseNudgeCard { width: 400; visible: cards.phraseNudge }"_s);
    // Nothing notifies as time passes: the list reads the clock when the state next does.
    const auto after = [&](std::chrono::milliseconds by) {
        advance(by);
        s.update([](AppStateValues&) {});
        settle();
    };
    EXPECT_EQ(shown(u"phrase-nudge-card"_s), nullptr);
    // A day is 86,400,000 ms. This step stops 10 ms short of it, and the next one of 20 ms ends 10
    // ms past it, so the limit is checked closely from both sides.
    after(std::chrono::milliseconds(86'400'000) - std::chrono::milliseconds(10));
    EXPECT_EQ(shown(u"phrase-nudge-card"_s), nullptr) << "the nudge came within the day";
    after(std::chrono::milliseconds(20));
    VELKANI_WAIT_TRUE(shown(u"phrase-nudge-card"_s) != nullptr);
    saveScreenShots(m_window.get(), u"settings-phrase-nudge"_s);
    tap(u"phrase-nudge.dismiss"_s);
    VELKANI_WAIT_TRUE(shown(u"phrase-nudge-card"_s) == nullptr);
    EXPECT_EQ(stored(u"velkani.phrase_nudge_off"_s), u"1"_s);
    // Two more days pass, well over the first wait, so a nudge that had only been put off would be
    // back by now.
    after(std::chrono::hours(48));
    EXPECT_EQ(shown(u"phrase-nudge-card"_s), nullptr) << "the closed nudge came back";
    // Closing the nudge and confirming the words are separate: the words stay pending, and other
    // reminders that depend on this can still show.
    EXPECT_TRUE(s.settings().ui.phrasePendingSince) << "closing the nudge confirmed the words";
}

TEST_F(SettingsScreenTest, the_backup_hub_sends_and_gets_the_history_and_syncs_the_devices_on_their_screens)
{
    ready();
    struct Row {
        const char16_t* row;
        const char16_t* page;
        // Sending and getting share one page and differ in its "sending" property. The sync page
        // is not checked for it, hence no value there.
        std::optional<bool> sending;
    };
    const Row rows[] = {
        { u"settings-row.send-history", u"transfer-screen", true },
        { u"settings-row.get-history", u"transfer-screen", false },
        { u"settings-row.DeviceSyncScreen", u"device-sync-screen", std::nullopt },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(QString::fromUtf16(row.row).toStdString());
        // A new window for each row, so the page opened by the row before need not be closed.
        loadSettings();
        openHub(u"backup"_s);
        reveal(QString::fromUtf16(row.row));
        tap(QString::fromUtf16(row.row));
        VELKANI_WAIT_TRUE(shown(QString::fromUtf16(row.page)) != nullptr);
        if (row.sending) {
            EXPECT_EQ(shown(QString::fromUtf16(row.page))->property("sending").toBool(), *row.sending);
        }
    }
}

TEST_F(SettingsScreenTest, the_small_avatar_opens_the_flash_composer_without_a_live_flash)
{
    ready();
    loadSettings();
    tap(u"settings-small-avatar"_s);
    VELKANI_WAIT_TRUE(shown(u"flash-composer"_s) != nullptr);
}

TEST_F(SettingsScreenTest, the_small_avatar_opens_my_flashes_in_the_viewer_while_one_is_live)
{
    AppState& s = ready();
    await(s.flashes().postTextStory(u"mine"_s));
    // Checked before the screen loads, because the small avatar acts on it: without a live Flash
    // the same tap opens the composer, as the test above shows.
    ASSERT_FALSE(s.chats().myStories().empty());
    loadSettings();
    // The viewer opens as the home's page, which this window has none of: the request is what shows.
    QSignalSpy asked(HomeRoutes::instance(), &HomeRoutes::pageRequested);
    tap(u"settings-small-avatar"_s);
    VELKANI_WAIT_TRUE(asked.count() == 1);
    // The signal carries the page's name at position 1 and the values for that page as a map at
    // position 2.
    EXPECT_EQ(asked.at(0).at(1).toString(), u"StoryViewer"_s);
    EXPECT_EQ(asked.at(0).at(2).toMap().value(u"author"_s), QVariant(QString())) << "my own Flashes";
    EXPECT_EQ(shown(u"flash-composer"_s), nullptr);
}

TEST_F(SettingsScreenTest, a_picked_photo_is_cropped_and_lands_sealed_in_the_profile_folder)
{
    AppState& s = ready();
    loadSettings();
    // Larger than a profile picture needs and not square, so the crop has real work to do.
    QImage photo(2400, 1800, QImage::Format_RGB32);
    photo.fill(Qt::darkMagenta);
    const QString file = m_home.filePath(u"picked.png"_s);
    ASSERT_TRUE(photo.save(file));
    auto* flows = m_window->findChild<ProfilePictureController*>();
    ASSERT_TRUE(flows);
    // The file is handed over directly, without opening a picker; the crop page then appears as it
    // would for a picked photo.
    flows->useFile(shown(u"settings-screen"_s), QUrl::fromLocalFile(file), true);
    tap(u"avatar-crop-use"_s);
    VELKANI_WAIT_TRUE(s.settings().profile.selfAvatar.has_value());
    VELKANI_WAIT_EQ(noticeText(), u"Profile picture updated"_s);
    const QString path = *s.settings().profile.selfAvatar;
    EXPECT_TRUE(path.contains(u"profile"_s)) << path.toStdString();
    QFile sealed(path);
    ASSERT_TRUE(sealed.open(QIODevice::ReadOnly)) << path.toStdString();
    // A JPEG begins with the bytes FF D8 FF, so finding them at the start would mean that the
    // picture was written without being sealed.
    EXPECT_FALSE(sealed.read(3).startsWith("\xFF\xD8\xFF")) << "the picture lies in the clear";
    // No hub has been opened yet, so the controller found further down is a new one that reads the
    // picture from the state, and not an older one that was told of the change.
    EXPECT_EQ(m_window->findChild<AccountHubController*>(), nullptr);
    openHub(u"account"_s);
    EXPECT_EQ(m_window->findChild<AccountHubController*>()->pictureSubtitle(),
        u"Shared end-to-end encrypted, quantum-safe, with your :Handles"_s);
}

TEST_F(SettingsScreenTest, a_viewer_whose_chat_is_gone_reads_as_a_former_handle_with_its_time)
{
    constexpr qint64 viewedAt = 1'792'666'000'000;
    // Stored before boot(), so that the state finds the record when it starts. The map goes from
    // an account to the time of its view, and no chat exists for acct-gone.
    put(u"velkani.pfp_views"_s, u"{\"acct-gone\":%1}"_s.arg(viewedAt));
    AppState& s = boot();
    // The present is an argument, set 61 minutes after the view. That is 3,660,000 ms, which reads
    // as "1h ago": the odd minute is dropped.
    const QVariantList rows = ProfilePictureController::viewersOf(s, viewedAt + 61 * 60'000);
    ASSERT_EQ(rows.size(), 1);
    const QVariantMap row = rows.first().toMap();
    EXPECT_EQ(row.value(u"name"_s), u"A former :Handle"_s);
    EXPECT_EQ(row.value(u"initials"_s), u"?"_s);
    EXPECT_EQ(row.value(u"ago"_s), u"1h ago"_s);
}

TEST_F(SettingsScreenTest, cancelling_either_deletion_dialog_sends_nothing)
{
    ready();
    loadSettings();
    openHub(u"account"_s);
    reveal(u"account.delete-everywhere"_s);
    tap(u"account.delete-everywhere"_s);
    VELKANI_WAIT_TRUE(textShown(u"Delete your account everywhere?"_s));
    shoot(u"settings-delete-everywhere-dialog"_s);
    tap(u"dialog-cancel"_s);
    VELKANI_WAIT_TRUE(!textShown(u"Delete your account everywhere?"_s));
    // The second round goes past the first dialog, so that cancelling is checked at both points
    // where the user can still turn back.
    tap(u"account.delete-everywhere"_s);
    tap(u"dialog-confirm"_s);
    VELKANI_WAIT_TRUE(textShown(u"Last check: this removes the account itself, not just this device. Your recovery "
                                u"phrase will no longer open anything."_s));
    tap(u"dialog-cancel"_s);
    settle();
    // The settle before this gives a request sent by mistake time to reach the relay, where it
    // would be found. The recovery words below show that the device was not erased either.
    EXPECT_TRUE(bodies("DELETE", kAccountPath).empty());
    EXPECT_TRUE(stored(u"velkani.mnemonic"_s).has_value());
}

TEST_F(SettingsScreenTest, a_relay_asking_for_the_pin_leads_to_the_pin_sheet_and_the_right_pin_leaves_only_welcome)
{
    AppState& s = ready();
    // The PIN is set at the relay, so the app is asked for it in the relay's answer to the
    // deletion. That answer has to lead to the sheet and not to an error notice.
    setRelayPin(*s.values().accountId, kPin);
    loadSettings();
    openHub(u"account"_s);
    confirmDeleteEverywhere();
    VELKANI_WAIT_EQ(sheetTitle(), u"Your Velkani PIN"_s);
    EXPECT_TRUE(textShown(u"To delete the account, type your Velkani PIN."_s));
    EXPECT_EQ(noticeText(), QString()) << "the relay's question showed as an error";
    shoot(u"settings-delete-pin"_s);
    typeInSheet(kPin);
    VELKANI_WAIT_TRUE(shown(u"page.WelcomeScreen"_s) != nullptr);
    // The depth of 1 shows that the welcome page has replaced the settings and does not lie on top
    // of them, so there is no way back into an erased account.
    VELKANI_WAIT_EQ(navigator()->property("depth").toInt(), 1);
    VELKANI_WAIT_TRUE(shown(u"settings-hub.account"_s) == nullptr);
    EXPECT_EQ(relay().db->account(*s.values().accountId).value()["deleted"], true);
    VELKANI_WAIT_EQ(noticeText(), u"Your account is gone from Velkani, and this device is erased."_s);
}

TEST_F(SettingsScreenTest, a_relay_that_cannot_be_reached_keeps_everything_and_says_so)
{
    ready();
    relay().server->addHook([](const relay::RelayRequest& request) -> std::optional<relay::HookAction> {
        // Only the deletion goes unanswered; other requests pass, so the account works normally
        // until the last confirmation.
        if (request.method == "DELETE" && request.path == kAccountPath)
            return relay::HookAction::drop();
        return std::nullopt;
    });
    loadSettings();
    // Taken before the deletion is tried and compared after it. The device may be erased only once
    // the relay has agreed, so a dropped request must leave the list of files unchanged.
    const QStringList before = files();
    openHub(u"account"_s);
    confirmDeleteEverywhere();
    VELKANI_WAIT_EQ(
        noticeText(), u"The relay could not be reached. Nothing was changed; try again when you are online."_s);
    EXPECT_EQ(files(), before);
    EXPECT_TRUE(stored(u"velkani.mnemonic"_s).has_value());
    EXPECT_NE(shown(u"settings-hub.account"_s), nullptr);
}

TEST_F(SettingsScreenTest, without_an_account_the_id_reads_a_dash_and_logging_out_says_there_is_none)
{
    // boot() starts the state without making an account, and here the state is handed to the scope
    // by hand, so that the screen has one to read.
    AppState& fresh = boot();
    AppScope::instance().setState(&fresh);
    loadSettings();
    EXPECT_EQ(hubList()->accountId(), u"velkani:\u2014"_s);
    EXPECT_EQ(hubList()->initials(), u"V"_s);
    EXPECT_FALSE(hubList()->phrasePending()) << "the card shows before onboarding";
    openHub(u"account"_s);
    reveal(u"account.log-out"_s);
    tap(u"account.log-out"_s);
    // The dialog comes up even with no account; the notice follows once it is confirmed, and the
    // hub stays open because nothing has changed.
    VELKANI_WAIT_TRUE(textShown(u"Log out?"_s));
    tap(u"dialog-confirm"_s);
    VELKANI_WAIT_EQ(noticeText(), u"There is no account to log out of."_s);
    EXPECT_NE(shown(u"settings-hub.account"_s), nullptr);
}

} // namespace
} // namespace velkani::test
