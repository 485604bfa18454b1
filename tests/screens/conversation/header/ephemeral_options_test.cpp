// The chat's disappearing timer sheet over a headless state and the real
// encrypted database: what a choice says, that the timer already set
// changes nothing, and that a member who is no admin is refused.
#include "app/models/conversation.h"
#include "app/models/group.h"
#include "app/screens/conversation/header/ephemeral_options.h"
#include "app/state/chats/chats_family.h"
#include "tests/screens/screen_store_fixture.h"
#include "tests/support/manual_clock.h"
#include "tests/support/qt_printers.h"

using namespace velkani;
using velkani::test::await;
using namespace Qt::StringLiterals;

namespace {

// Runs the real QML sheets in a test window, taps their choices by object name and reads the
// outcome back from the notice text, the app state and the composer. SetUp opens the store and
// signs kMe in first. open() then adds the chat and shows the sheet, and choose() taps one timer.
// Tests record m_lines after open() and before choose(), because the chat's message count is
// compared with it both inside choose() and afterwards.
constexpr char kSheet[] = R"(
    import QtQuick
    import Velkani.Screens
    Window {
        width: 420; height: 640
        property alias contactId: sheet.contactId
        DisappearingSheet { id: sheet; objectName: "sheet"; anchors.fill: parent }
    })";

// The same id goes into the state as the signed-in account and into the test group's member list,
// which is how the refusal test makes the user a plain member.
const QString kMe = u"acct-me"_s;

class EphemeralOptionsTest : public test::ScreenStoreTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(openStore());
        state().update([](AppStateValues& v) { v.accountId = kMe; });
    }
    void open(Conversation conversation)
    {
        // The id is taken before the conversation is moved from on the next line; showSheet() and
        // lines() both rely on it.
        m_chatId = conversation.contact().id();
        addChat(std::move(conversation));
        showSheet();
    }
    void showSheet()
    {
        load(kSheet);
        m_window->setProperty("contactId", m_chatId);
        settle();
    }
    // Dereferences the loaded conversation directly, so open() must have added the chat first.
    qsizetype lines() { return state().loadedConversation(m_chatId)->messages().size(); }
    // Taps the choice and lets its change settle.
    void choose(qint64 seconds)
    {
        // The object name ends in the timer's seconds: choose(3'600) taps "disappear-3600".
        tapShown(("disappear-" + std::to_string(seconds)).c_str());
        // A choice that changes nothing raises no notice, so an unchanged line count also ends the
        // wait. Tests that expect a notice or a new timer wait for those themselves.
        VELKANI_WAIT_TRUE(!noticeText().isEmpty() || lines() == m_lines);
        test::drainEvents();
    }

    QString m_chatId;
    qsizetype m_lines = 0;
    test::ManualClock m_clock;
};

TEST_F(EphemeralOptionsTest, a_week_says_seven_days_and_the_timer_already_set_says_nothing)
{
    open(Conversation(Contact(u"c-ada"_s, u"Ada"_s, u"ada"_s, false, u"acct-ada"_s), {}));
    m_lines = lines();

    choose(604'800);
    VELKANI_WAIT_EQ(noticeText(), u"Disappearing messages set to 7 days"_s);
    VELKANI_WAIT_EQ(state().chats().disappearForId(m_chatId), 604'800);
    // Setting a new timer also adds one entry to the chat's messages.
    EXPECT_EQ(lines(), m_lines + 1);

    // The sheet opened again reads the new timer: the same choice changes nothing.
    NoticeSlot::instance()->done(NoticeSlot::instance()->current());
    // The first notice was dismissed above, so the empty text expected below proves that no second
    // one came up.
    showSheet();
    // Counted again because the first choice added an entry.
    m_lines = lines();
    choose(604'800);
    EXPECT_EQ(noticeText(), QString());
    EXPECT_EQ(lines(), m_lines);
}

TEST_F(EphemeralOptionsTest, a_member_who_is_no_admin_is_refused_and_nothing_changes)
{
    // Both accounts are in the member list, but the admin list holds acct-ada alone, so kMe may
    // not change the timer.
    const Group group(u"grp1"_s, u"Team"_s, { kMe, u"acct-ada"_s }, { u"acct-ada"_s }, 1, u"acct-ada"_s);
    open(Conversation(Contact(group.convId(), u"Team"_s, {}, false, {}), {}, 0, true, group));
    m_lines = lines();

    choose(3'600);
    VELKANI_WAIT_EQ(noticeText(), u"Only an admin can change disappearing messages."_s);
    EXPECT_EQ(state().chats().disappearForId(m_chatId), 0);
    EXPECT_EQ(lines(), m_lines);
}

// The burn clock's menu and the next message's lifetime sheet over a composer.
constexpr char kMenu[] = R"(
    import QtQuick
    import Velkani.Screens
    Window {
        width: 420; height: 900
        ComposerController { id: composer; objectName: "composer" }
        Column {
            anchors.fill: parent
            EphemeralMenu { width: parent.width; height: 420; composer: composer; contactId: "c-ada" }
            MessageLifetimeSheet { width: parent.width; height: 480; composer: composer }
        }
    })";

// View-once and the lifetime are read from the composer, while no-save is read from the app state.
TEST_F(EphemeralOptionsTest, the_menu_switches_view_once_and_no_save_and_the_lifetime_sheet_arms_a_lifetime)
{
    // The id has to match the contactId written into kMenu.
    addChat(Conversation(Contact(u"c-ada"_s, u"Ada"_s, u"ada"_s, false, u"acct-ada"_s), {}));
    load(kMenu);
    settle();
    QObject* composer = find<QObject>("composer");

    tapShown("ephemeral-view-once");
    EXPECT_TRUE(composer->property("viewOnce").toBool());
    EXPECT_NE(visibleNamed(u"ephemeral-view-once-check"_s), nullptr);
    tapShown("ephemeral-no-save");
    EXPECT_TRUE(state().noSaveArmed());
    EXPECT_NE(visibleNamed(u"ephemeral-no-save-check"_s), nullptr);

    EXPECT_EQ(visibleNamed(u"lifetime-604800"_s), nullptr);
    tapShown("lifetime-3600");
    EXPECT_EQ(composer->property("nextLifetimeSec").toInt(), 3600);
    settle();
    EXPECT_EQ(visibleNamed(u"ephemeral-message-value"_s)->property("text").toString(), u"1 hour"_s);
    tapShown("lifetime-0");
    EXPECT_EQ(composer->property("nextLifetimeSec").toInt(), 0);
    // Lifetime 0 clears the lifetime alone: the view-once tapped at the start still counts as an
    // armed option.
    EXPECT_TRUE(composer->property("optionsArmed").toBool()) << "view-once is still armed";
}

TEST(EphemeralChoices, the_message_lifetime_never_offers_a_week)
{
    const QVariantList chat = EphemeralOptions::choices(true);
    const QVariantList message = EphemeralOptions::choices(false);
    ASSERT_EQ(chat.size(), 8);
    EXPECT_EQ(chat.last().toMap().value(u"seconds"_s).toLongLong(), 604'800);
    // Indexes 0 to 6 of the chat list, in the same order; the dropped index 7 is the week.
    EXPECT_EQ(message, chat.mid(0, 7));
}

} // namespace
