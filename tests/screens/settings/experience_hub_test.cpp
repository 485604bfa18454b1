// The Experience hub and its choice cards over a quick-started account at
// the local relay, under a real window: the rows' wording, the swipes, call
// tools, battery reading and sample chats, the language picker and the
// named pages; each card's setter, its stored value and what bubbles'
// menus then offer; and the hub's wording tables on their own.

#include "app/data/message_store.h"
#include "app/diag/event_log.h"
#include "app/screens/calls/speech_pack.h"
#include "app/screens/conversation/actions/message_menu.h"
#include "app/screens/settings/choice_cards.h"
#include "app/screens/settings/experience_hub.h"
#include "app/screens/settings/experience_texts.h"
#include "app/state/appearance/card_prefs.h"
#include "app/state/calls/call_recordings.h"
#include "app/state/calls/calls_family.h"
#include "app/state/calls/transcript_languages.h"
#include "app/state/prefs/prefs_family.h"
#include "app/state/relay/relay_family.h"
#include "tests/screens/screen_shots.h"
#include "tests/screens/security/account_control_fixture.h"
#include "tests/support/await.h"

#include <QTest>

#include <algorithm>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace velkani::test {
namespace {

TEST(ExperienceTexts, the_rows_read_as_the_state_stands)
{
    EXPECT_EQ(addOnsSubtitle(0), u"Languages, stickers and reactions, ringtones, GIFs"_s);
    EXPECT_EQ(addOnsSubtitle(2), u"Languages, stickers and reactions, ringtones, GIFs \u00b7 updates available"_s);
    // A null language, as when none has been picked, reads as English.
    EXPECT_EQ(currentLanguageName(nullptr), u"English"_s);

    // No transcript language and a bare "en" system: the device's language of "en-US".
    EXPECT_EQ(transcriptRowSubtitle(QString(), TranscriptLanguages::deviceTagOf(u"en"_s)),
        u"Your "_s + deviceNoun() + u"'s language (English (US))"_s);
    EXPECT_EQ(transcriptRowSubtitle(u"de-DE"_s, u"en-US"_s), TranscriptLanguages::languageName(u"de-DE"_s));

    // Heat and saver are judged separately. "fair" gives no warning while "moderate" and above do;
    // a missing "saver" counts as off; and a "thermal" that is a number instead of text gives no
    // warning rather than an error.
    const struct {
        std::optional<Json> reading;
        bool warning;
        bool saver;
    } readings[] = {
        { std::nullopt, false, false },
        { Json { { "thermal", "nominal" } }, false, false },
        { Json { { "thermal", "fair" }, { "saver", true } }, false, true },
        { Json { { "thermal", "moderate" } }, true, false },
        { Json { { "thermal", "serious" } }, true, false },
        { Json { { "thermal", "shutdown" }, { "saver", false } }, true, false },
        { Json { { "thermal", 3 } }, false, false },
    };
    for (const auto& c : readings) {
        // The reading as text, so a failing row of the table can be told from the others.
        const std::string seen = c.reading ? c.reading->dump() : "none";
        EXPECT_EQ(thermalWarning(c.reading), c.warning) << seen;
        EXPECT_EQ(osPowerSaverOn(c.reading), c.saver) << seen;
    }
    EXPECT_EQ(batterySaverSubtitle(true),
        u"On with the OS power saver \u2014 backdrop and call-card motion frozen, no auto-transcription"_s);
    EXPECT_EQ(
        batterySaverSubtitle(false), u"Freeze backdrop and call-card motion; skip auto-transcription after calls"_s);
    EXPECT_EQ(messageOrderNote(MessageOrder::sent), u"When the sender wrote each message, oldest at the top"_s);
    EXPECT_EQ(messageOrderNote(MessageOrder::received), u"When each message reached this device, oldest at the top"_s);
}

TEST(ExperienceTexts, quick_actions_keep_the_order_they_were_switched_on_in)
{
    // Switching on appends at the end, and switching off takes out one occurrence: "reply, reply"
    // becomes "reply". Switching off a key that is not in the list leaves the list as it was.
    const struct {
        QStringList before;
        QString key;
        bool on;
        QStringList after;
    } cases[] = {
        { {}, u"forward"_s, true, { u"forward"_s } },
        { { u"forward"_s }, u"react"_s, true, { u"forward"_s, u"react"_s } },
        { { u"forward"_s, u"react"_s }, u"forward"_s, false, { u"react"_s } },
        { { u"reply"_s, u"reply"_s }, u"reply"_s, false, { u"reply"_s } },
        { { u"react"_s }, u"reply"_s, false, { u"react"_s } },
    };
    for (const auto& c : cases)
        EXPECT_EQ(ChoiceCardsController::toggledQuickActions(c.before, c.key, c.on), c.after)
            << c.before.join(u',').toStdString() << " " << c.key.toStdString();
}

// Opens the hub over a started account and drives it with real mouse clicks, then compares three
// places: the controllers' values, the stored text and the app state. Closing and reopening the
// hub, or booting again, shows what survives in storage.
class ExperienceHubTest : public AccountControlTest {
protected:
    // The hub as the first page of a navigator, as its settings panel holds it.
    void openHub()
    {
        load(u"ExperienceHubPage {}"_s, true);
        VELKANI_WAIT_TRUE(shown(u"settings-hub.experience"_s) != nullptr);
        settle();
    }
    // The page closed and the account started again from what is stored.
    AppState& bootAgain()
    {
        // The page closes before the account stops, so no controller is left reading the old
        // state, and the scope lets go of that state before the new one is set. From here on tests
        // must read through the returned reference.
        closeHub();
        AppScope::instance().release(&state());
        stop();
        AppState& booted = boot();
        AppScope::instance().setState(&booted);
        return booted;
    }
    void closeHub()
    {
        // Destroys the items and controllers with the window. Pointers taken from hub(), inside()
        // or findChild are dead after this and must be fetched again.
        m_window.reset();
        settle();
    }
    ExperienceHubController* hub() const { return m_window->findChild<ExperienceHubController*>(); }
    // The item called `name` inside the shown item called `within`.
    QQuickItem* inside(const QString& within, const QString& name) const
    {
        // Searches the visual children level by level, so the match nearest to the outer item
        // wins. Searching within one card keeps a toggle or radio apart from a like-named one
        // elsewhere. When the outer item is not shown the list holds a single null, which the
        // loop's test on the first entry catches, and the result is null.
        QList<QQuickItem*> level { shown(within) };
        while (!level.isEmpty() && level.first()) {
            QList<QQuickItem*> next;
            for (QQuickItem* item : level) {
                if (item->objectName() == name)
                    return item;
                next.append(item->childItems());
            }
            level = next;
        }
        return nullptr;
    }
    // Scrolls the page until `item` shows, then clicks its middle.
    void click(QQuickItem* item)
    {
        // As in any helper, a failed ASSERT returns from click alone; the calling test goes on and
        // fails at its next check.
        ASSERT_TRUE(item);
        QQuickItem* scroll = shown(u"settings-scroll"_s);
        ASSERT_TRUE(scroll);
        auto* content = scroll->property("contentItem").value<QQuickItem*>();
        // Measured against the scrolled content, not the window, so the value does not depend on
        // how far the page is scrolled now.
        const qreal y = item->mapToItem(content, QPointF()).y();
        const qreal most = scroll->property("contentHeight").toReal() - scroll->height();
        // Puts the item 60 below the top of the view, within the scrollable range. With content
        // 2000 high in a view of 900 the limit is 1100: an item at 1500 asks for 1440 and gets
        // 1100, and one at 30 asks for -30 and gets 0. The inner max keeps the upper bound from
        // falling below the lower one on a page shorter than its view, which std::clamp does not
        // allow.
        scroll->setProperty("contentY", std::clamp(y - 60, 0.0, std::max(0.0, most)));
        settle();
        // Taken after the scroll has settled, since scrolling moves the item in the scene and the
        // click goes to window coordinates.
        const QPoint centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
        QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, centre);
        settle();
    }
    void click(const QString& name) { click(shown(name)); }
    void shoot(const QString& name)
    {
        settle();
        saveScreenShots(m_window.get(), name);
    }
    // The entries the event log holds of `action`.
    static qsizetype logged(const QString& action)
    {
        // The log is shared by the whole process, so a count means something only against one
        // taken earlier. Tests note the number before a tap and compare afterwards.
        const auto events = EventLog::instance().events();
        return std::count_if(events.begin(), events.end(), [&](const DiagEvent& e) { return e.action == action; });
    }
};

TEST_F(ExperienceHubTest, the_hub_shows_its_rows_and_the_swipes_and_call_tools_store_what_they_show)
{
    AppState& s = ready();
    openHub();
    EXPECT_TRUE(textShown(u"Languages, stickers and reactions, ringtones, GIFs"_s));
    EXPECT_FALSE(shown(u"add-ons"_s)->property("dot").toBool());
    EXPECT_EQ(hub()->languageName(), u"English"_s);
    EXPECT_EQ(hub()->batterySubtitle(), u"Not available on this device"_s);
    EXPECT_EQ(hub()->transcriptSubtitle(), transcriptRowSubtitle(QString(), TranscriptLanguages::deviceLocaleTag()));
    // A missing key and an empty text mean opposite things here: missing reads as both swipes on,
    // empty as both off.
    EXPECT_FALSE(stored(u"velkani.chat_swipe"_s)) << "nothing stored reads as both on";
    EXPECT_TRUE(hub()->swipeArchive());
    EXPECT_TRUE(hub()->swipeDelete());
    shoot(u"experience-hub"_s);

    click(u"swipe-archive-switch"_s);
    VELKANI_WAIT_TRUE(!hub()->swipeArchive());
    click(u"swipe-delete-switch"_s);
    VELKANI_WAIT_TRUE(!hub()->swipeDelete());
    // The fallback "missing" tells a stored empty text from no entry at all; an empty fallback
    // would let this pass with nothing written.
    VELKANI_WAIT_EQ(stored(u"velkani.chat_swipe"_s).value_or(u"missing"_s), QString());

    click(u"call-tool.notes"_s);
    // What is stored is the list of tools switched off. Switching notes back on leaves an empty
    // list in storage and does not remove the entry.
    VELKANI_WAIT_EQ(stored(u"velkani.call_tools_off"_s).value_or(QString()), u"notes"_s);
    EXPECT_FALSE(hub()->callToolsOn().value(u"notes"_s).toBool());
    click(u"call-tool.notes"_s);
    VELKANI_WAIT_EQ(stored(u"velkani.call_tools_off"_s).value_or(u"missing"_s), QString());
    EXPECT_TRUE(s.calls().recordings().callToolOn(u"notes"_s));
    shoot(u"experience-hub-swipes-off"_s);

    AppState& again = bootAgain();
    // Read from the newly booted state before any page opens, so the value comes from storage and
    // not from a controller.
    EXPECT_EQ(again.settings().display.swipe, (ChatSwipe { false, false })) << "an empty text reads back as both off";
    openHub();
    EXPECT_FALSE(hub()->swipeArchive());
    EXPECT_FALSE(hub()->swipeDelete());
}

TEST_F(ExperienceHubTest, the_battery_row_asks_once_per_30_s_and_its_button_always_asks)
{
    AppState& s = ready();
    const LinkHealth& link = s.relay().linkHealth();
    // Moves the clock past anything asked while the account started, so a reading time equal to
    // now can only come from opening the hub.
    m_clock.advance(60s);
    openHub();
    // With no reading time yet the fallback is -1, which cannot equal the clock, so the wait goes
    // on until the hub has asked.
    VELKANI_WAIT_EQ(link.powerInfoAt().value_or(-1), m_clock.nowMs());
    const qint64 first = *link.powerInfoAt();

    closeHub();
    m_clock.advance(20s);
    openHub();
    // Gives an unwanted question time to be asked, so the unchanged time below means that none
    // was.
    settle();
    EXPECT_EQ(link.powerInfoAt(), first) << "coming back within 30 s asked again";

    click(u"experience.battery-refresh"_s);
    // The tap comes 20 s after the first reading, inside the 30 s in which reopening the page
    // stays quiet, and still moves the time to now.
    VELKANI_WAIT_EQ(link.powerInfoAt().value_or(-1), m_clock.nowMs());
    const qint64 tapped = *link.powerInfoAt();
    EXPECT_GT(tapped, first);

    closeHub();
    // 31 s after the tap and 51 s after the first opening, so the quiet time is over whichever of
    // the two it is counted from.
    m_clock.advance(31s);
    openHub();
    VELKANI_WAIT_EQ(link.powerInfoAt().value_or(-1), m_clock.nowMs());
    EXPECT_GT(*link.powerInfoAt(), tapped);
    // The time of asking has moved on three times though no battery figure came back, so the row
    // still says so and gives no heat warning.
    EXPECT_EQ(hub()->batterySubtitle(), u"Not available on this device"_s);
    EXPECT_FALSE(hub()->thermalWarning());
}

TEST_F(ExperienceHubTest, sample_chats_fill_the_list_in_memory_only_and_a_cancel_changes_nothing)
{
    AppState& s = ready();
    const QList<Conversation> before = await(s.messageStore().loadConversations(false));
    // Reduces a list to its contact ids with their message counts, such as "abc:3", so an added,
    // removed or reordered chat shows up, and so does a chat that gained a message.
    const auto ids = [](const QList<Conversation>& list) {
        QStringList out;
        for (const Conversation& c : list)
            out.append(c.contact().id() + u':' + QString::number(c.messages().size()));
        return out;
    };
    // The list in memory and the one in the database are noted separately, because the samples may
    // change the first but not the second.
    const QStringList inMemory = ids(s.conversations());
    openHub();

    click(u"experience.sample-chats"_s);
    VELKANI_WAIT_TRUE(textShown(u"Preview with sample chats"_s) && shown(u"dialog-cancel"_s));
    EXPECT_TRUE(textShown(u"Adds a few example conversations so you can see how Velkani looks with people in it.\n\n"
                          u"They are not real, nobody is messaged, and nothing is kept on your device. Your own chats "
                          u"are untouched \u2014 restart the app and the examples are gone."_s));
    shoot(u"experience-sample-chats-ask"_s);
    tap(u"dialog-cancel"_s);
    // Lets the dialog finish closing before checking that neither a notice nor a changed list came
    // of the cancel.
    runAnimationsFor(400);
    EXPECT_EQ(noticeText(), QString());
    EXPECT_EQ(ids(s.conversations()), inMemory);

    click(u"experience.sample-chats"_s);
    VELKANI_WAIT_TRUE(shown(u"dialog-confirm"_s) != nullptr);
    tap(u"dialog-confirm"_s);
    VELKANI_WAIT_EQ(noticeText(), u"Sample chats loaded \u2014 restart the app to clear"_s);
    // After the confirm, the list in memory matches the sample set in ids, order and message
    // counts.
    EXPECT_EQ(ids(s.conversations()), ids(MessageStore::seedConversations()));
    // Without this, two empty lists would satisfy the comparison above.
    EXPECT_FALSE(s.conversations().isEmpty());
    // Loaded from the store again rather than taken from memory, which is what shows that the
    // samples were not written.
    EXPECT_EQ(ids(await(s.messageStore().loadConversations(false))), ids(before)) << "the database changed";
}

TEST_F(ExperienceHubTest, the_language_rows_open_their_pickers_and_the_doors_open_their_named_pages)
{
    AppState& s = ready();
    const LanguageSwitch& languages = s.prefs().languages();
    // The index must be neither loaded nor failed at the start, or the error awaited below could
    // be an old one and not the result of opening the picker.
    ASSERT_FALSE(languages.indexKnown() || languages.indexError());
    openHub();
    click(u"experience.language"_s);
    VELKANI_WAIT_TRUE(shown(u"language-picker"_s) != nullptr);
    // No web origin answers here: the index was asked for and failed.
    VELKANI_WAIT_TRUE(languages.indexError().has_value());
    // English is offered even though the index could not be fetched.
    EXPECT_TRUE(shown(u"language-en"_s) != nullptr);
    shoot(u"experience-language-picker"_s);
    closeHub();

    openHub();
    EXPECT_TRUE(shown(u"speech-pack-row"_s) != nullptr);
    click(u"experience.transcript-language"_s);
    VELKANI_WAIT_TRUE(shown(u"transcript-language-sheet"_s) != nullptr);
    closeHub();

    // Every door's page is built: each opens on the hub's navigator.
    for (const auto& [door, page] :
        { std::pair { u"add-ons"_s, u"addons-screen"_s }, std::pair { u"experience.learn"_s, u"learn-screen"_s },
            std::pair { u"experience.custom-themes"_s, u"custom-themes"_s } }) {
        // The hub is loaded anew for each door, so a page left open by the door before cannot
        // satisfy the check.
        openHub();
        click(door);
        // Runs the navigator's transition before looking for the page.
        runAnimationsFor(400);
        VELKANI_WAIT_TRUE(shown(page) != nullptr) << door.toStdString();
        closeHub();
    }
}

TEST_F(ExperienceHubTest, the_chosen_radio_tapped_again_logs_nothing_for_the_chat_line_and_order)
{
    AppState& s = ready();
    openHub();
    auto* cards = m_window->findChild<ChoiceCardsController*>();
    ASSERT_TRUE(cards);
    EXPECT_EQ(cards->chatLine2(), u"lastSeen"_s);
    EXPECT_EQ(cards->messageOrder(), u"sent"_s);
    shoot(u"experience-cards"_s);

    // Counted after the page has opened, so whatever opening it logs is left out.
    const qsizetype lines = logged(u"chat_line2"_s);
    const qsizetype orders = logged(u"message_order"_s);
    click(inside(u"chat-line2-setting"_s, u"radio-lastSeen"_s));
    click(inside(u"message-order-setting"_s, u"radio-sent"_s));
    EXPECT_EQ(logged(u"chat_line2"_s), lines);
    EXPECT_EQ(logged(u"message_order"_s), orders);
    // Tapping the default that is already chosen writes nothing either: the key stays absent and
    // the default goes on being a default.
    EXPECT_FALSE(stored(u"velkani.chat_line2"_s));
    EXPECT_FALSE(stored(u"velkani.message_order"_s));

    // The double tap stores its chosen value again.
    const qsizetype taps = logged(u"double_tap_set"_s);
    click(inside(u"double-tap-setting"_s, u"radio-forward"_s));
    // Unlike the two cards above, this one logs once more and stores its value on a tap of the
    // chosen radio.
    VELKANI_WAIT_EQ(logged(u"double_tap_set"_s), taps + 1);
    EXPECT_EQ(stored(u"velkani.double_tap"_s), u"forward"_s);

    click(inside(u"message-order-setting"_s, u"radio-received"_s));
    VELKANI_WAIT_EQ(cards->messageOrderNote(), u"When each message reached this device, oldest at the top"_s);
    // The choice has to reach the app's settings as well as the card, since the note alone would
    // only show that the card changed.
    EXPECT_EQ(s.settings().display.messageOrder, MessageOrder::received);
    EXPECT_TRUE(textShown(u"When each message reached this device, oldest at the top"_s));
    click(inside(u"chat-line2-setting"_s, u"radio-message"_s));
    VELKANI_WAIT_EQ(stored(u"velkani.chat_line2"_s).value_or(QString()), u"message"_s);
    click(inside(u"theme-selector"_s, u"radio-dark"_s));
    VELKANI_WAIT_EQ(stored(u"velkani.theme_mode"_s).value_or(QString()), u"dark"_s);
    EXPECT_EQ(cards->themeMode(), u"dark"_s);
    shoot(u"experience-cards-dark"_s);
    click(inside(u"theme-selector"_s, u"radio-system"_s));
    // Going back to the system theme stores the word "system"; the entry is not removed.
    VELKANI_WAIT_EQ(stored(u"velkani.theme_mode"_s).value_or(QString()), u"system"_s);
}

TEST_F(ExperienceHubTest, the_last_quick_action_off_stores_none_and_reads_back_all_off)
{
    AppState& s = ready();
    openHub();
    auto* cards = m_window->findChild<ChoiceCardsController*>();
    for (const QString& key : { u"react"_s, u"reply"_s, u"forward"_s })
        EXPECT_FALSE(cards->quickActions().value(key).toBool()) << "nothing stored: " << key.toStdString();

    // Forward is switched on before react, the reverse of their order in the key list above, so
    // the stored "forward,react" shows that the order of switching on is kept.
    click(inside(u"quick-actions-setting"_s, u"toggle-forward"_s));
    click(inside(u"quick-actions-setting"_s, u"toggle-react"_s));
    VELKANI_WAIT_EQ(stored(u"velkani.quick_actions"_s).value_or(QString()), u"forward,react"_s);
    click(inside(u"quick-actions-setting"_s, u"toggle-forward"_s));
    VELKANI_WAIT_EQ(stored(u"velkani.quick_actions"_s).value_or(QString()), u"react"_s);
    click(inside(u"quick-actions-setting"_s, u"toggle-react"_s));
    // With the last action off, the word "none" is stored instead of an empty text. It must read
    // back as an empty list, not as an action called "none", which is checked after the restart
    // below.
    VELKANI_WAIT_EQ(stored(u"velkani.quick_actions"_s).value_or(QString()), u"none"_s);
    EXPECT_TRUE(s.settings().chat.quickActions.isEmpty());

    AppState& again = bootAgain();
    EXPECT_TRUE(again.settings().chat.quickActions.isEmpty()) << "\"none\" read back as a list";
    openHub();
    // The earlier controller went with the closed window, so it is looked up again in the new one.
    cards = m_window->findChild<ChoiceCardsController*>();
    for (const QString& key : { u"react"_s, u"reply"_s, u"forward"_s })
        EXPECT_FALSE(cards->quickActions().value(key).toBool()) << key.toStdString();
}

TEST_F(ExperienceHubTest, a_hidden_menu_item_stays_listed_and_leaves_every_bubbles_menu)
{
    AppState& s = ready();
    const QString chat = u"saved-self"_s;
    Message note(u"m-note"_s, true, u"a note"_s, m_clock.nowMs());
    // Builds the menu anew at each call from the current state, so a call after a tap sees the
    // setting as it is then. The conversation holds just the one note.
    const auto menuKeys = [&] {
        Conversation conversation(Contact(chat, u"Me"_s, u"me"_s), { note });
        QStringList keys;
        for (const MessageMenuRow& row : messageMenuFor(s, conversation, note).rows)
            keys.append(row.key);
        return keys;
    };
    // Copy has to be offered to begin with, or its absence after the tap would prove nothing.
    ASSERT_TRUE(menuKeys().contains(u"copy"_s));
    openHub();
    QQuickItem* copy = inside(u"settings-message-menu"_s, u"toggle-copy"_s);
    click(copy);
    VELKANI_WAIT_EQ(stored(u"velkani.msg_menu_off"_s).value_or(QString()), u"copy"_s);
    // Hiding the item affects the bubbles' menus, not this card: its toggle must stay, or the user
    // could not bring the item back.
    EXPECT_TRUE(copy->isVisible()) << "the item left the card";
    EXPECT_FALSE(copy->property("value").toBool());
    EXPECT_FALSE(menuKeys().contains(u"copy"_s));
    EXPECT_TRUE(menuKeys().contains(u"reply"_s));
    shoot(u"experience-message-menu"_s);

    click(copy);
    // Showing the item again leaves an empty list of hidden items in storage; the "missing"
    // fallback tells that from no entry.
    VELKANI_WAIT_EQ(stored(u"velkani.msg_menu_off"_s).value_or(u"missing"_s), QString());
    EXPECT_TRUE(menuKeys().contains(u"copy"_s));
}

TEST_F(ExperienceHubTest, hiding_delete_on_voice_cards_keeps_the_other_three_after_a_reload)
{
    ready();
    openHub();
    QQuickItem* remove = inside(u"voice-card-actions"_s, u"toggle-voice-delete"_s);
    // The toggle must start as on, so that the click switches it off.
    VELKANI_WAIT_TRUE(remove && remove->property("value").toBool());
    click(remove);
    VELKANI_WAIT_TRUE(!CardPrefs::instance().shows(VoiceCardAction::remove));
    // The preference in memory and its stored text are waited for separately, since the text may
    // be written after the value has changed.
    VELKANI_WAIT_TRUE(stored(u"velkani.data_cards"_s).has_value());
    const CardPrefs::Stored saved = CardPrefs::decode(*stored(u"velkani.data_cards"_s));
    // Compares the whole set, so another action hidden along with this one would fail here.
    EXPECT_EQ(saved.hidden, QSet<VoiceCardAction> { VoiceCardAction::remove });
    for (const QString& key : { u"voice-rename"_s, u"voice-forward"_s, u"voice-share"_s })
        EXPECT_TRUE(inside(u"voice-card-actions"_s, u"toggle-"_s + key)->property("value").toBool())
            << key.toStdString();
    EXPECT_FALSE(remove->property("value").toBool());
    shoot(u"experience-voice-card-actions"_s);

    closeHub();
    // CardPrefs is one object for the process and would outlive the closed page with its values.
    // Dropping them makes the reopened hub depend on the stored text.
    CardPrefs::instance().forgetForWipe();
    openHub();
    // Waited for, as the preferences are read back in the course of opening the hub.
    VELKANI_WAIT_TRUE(!CardPrefs::instance().shows(VoiceCardAction::remove));
    EXPECT_FALSE(inside(u"voice-card-actions"_s, u"toggle-voice-delete"_s)->property("value").toBool());
    // Checked after the hidden action has come back, so rename shows because the stored value says
    // so and not because loading had yet to happen.
    EXPECT_TRUE(CardPrefs::instance().shows(VoiceCardAction::rename));
}

} // namespace
} // namespace velkani::test
