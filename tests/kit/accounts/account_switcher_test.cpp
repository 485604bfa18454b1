// The account switcher over the real account slots and app PIN records in an
// in-memory secure store: what the menu lists, and a move only after the
// chosen account's PIN was proved.
#include "app/data/account_slots.h"
#include "app/data/app_pin.h"
#include "app/data/secure_backend.h"
#include "app/kit/accounts/account_switch.h"
#include "app/kit/accounts/other_accounts.h"
#include "tests/kit/kit_widget_fixture.h"
#include "tests/support/await.h"
#include "tests/support/memory_secure_backend.h"
#include "tests/support/wait.h"

using namespace velkani;
using namespace Qt::StringLiterals;

namespace {

// The slot of the second account. It is part of the store keys below and of the move the tests
// expect.
const QString kOther = u"a2b3c4d"_s;

// Puts recording functions in place of the real moves, so a test reads from m_moves what the
// switcher asked for and no slot is really changed.
class AccountSwitcherTest : public test::KitWidgetTest {
protected:
    void SetUp() override
    {
        // The store goes in first, because the slot calls after it work on whichever backend is
        // set. The account in the empty slot is then remembered and made active before the list is
        // loaded.
        SecureBackend::setInstance(&m_backend);
        test::await(AccountSlots::remember(QString(), u"me"_s, u"acct-me-0001"_s));
        test::await(AccountSlots::setActive(QString(), true));
        test::await(AccountSlots::load());
        AccountSwitch::instance()->setMoves(
            { [this](QString slot) { return record(u"switch:"_s + slot); }, [this] { return record(u"add"_s); } });
    }
    void TearDown() override
    {
        // The window goes first, while what its items use is still in place. The moves capture
        // this fixture and the backend is one of its members, so both are unhooked before the
        // fixture dies. The last load then runs without this test's store.
        m_window.reset();
        AccountSwitch::instance()->setMoves({});
        SecureBackend::setInstance(nullptr);
        test::await(AccountSlots::load());
    }

    // A second remembered account whose app PIN is `pin`.
    void rememberOther(const QString& pin)
    {
        // Tests call this before opening the menu, so that the account is already known when the
        // list is shown.
        test::await(AccountSlots::remember(kOther, u"other"_s, u"acct-other-02"_s));
        // The platform key of the slot's app PIN record.
        m_backend.entries()[u"flv:beta:acct:"_s + kOther + u":velkani.app_pin"_s]
            = test::await(AppPin::makeRecord(pin, 1000));
    }

    // Loads a new window each time and returns only once the menu reports itself opened, so its
    // entries can be clicked at once.
    void openMenu()
    {
        load(R"(
            import QtQuick
            import Velkani.Kit
            Window {
                width: 600; height: 500
                AccountSwitcher { title: "Chats" }
            })");
        click("account-switcher");
        VELKANI_WAIT_TRUE(find<QObject>("account-switcher-menu")->property("opened").toBool());
    }

    QQuickItem* signInSheet() const { return find("account-sign-in"); }

    // Sets the whole text instead of typing it, so a second attempt replaces the first PIN and
    // does not add to it.
    void submitPin(const QString& pin)
    {
        find("account-sign-in-pin")->setProperty("text", pin);
        click("account-sign-in-submit");
    }

    // The state's moves, as the switcher asked for them.
    QCoro::Task<> record(QString move)
    {
        m_moves.append(move);
        co_return;
    }

    // The secure backend is set to a plain pointer to this member, valid from SetUp to TearDown.
    test::MemorySecureBackend m_backend;
    QStringList m_moves;
};

} // namespace

TEST(OtherAccounts, keeps_every_entry_but_the_active_slot_in_order)
{
    const QList<AccountEntry> entries
        = { { u""_s, u"a"_s, {}, 1 }, { u"ax"_s, {}, u"123456789"_s, 2 }, { u"ay"_s, u"c"_s, {}, 3 } };
    // Only the entry whose slot matches is dropped. The empty slot counts as a slot like the
    // others, and an active slot that is not in the list removes nothing.
    EXPECT_EQ(otherAccounts(entries, u"ax"_s), QList<AccountEntry>({ entries[0], entries[2] }));
    EXPECT_EQ(otherAccounts(entries, u"zz"_s), entries);
    EXPECT_TRUE(otherAccounts({ entries[1] }, u"ax"_s).isEmpty());
}

TEST_F(AccountSwitcherTest, alone_the_menu_shows_header_empty_entry_divider_and_add)
{
    openMenu();
    for (const char* key :
        { "account-switcher-header", "account-switcher-empty", "account-switcher-divider", "account-switcher-add" })
        EXPECT_TRUE(find(key)->isVisible()) << key;
    EXPECT_EQ(text("account-switcher-empty"), u"No other account on this device");
    // No row is created at all, as opposed to one that is merely hidden.
    EXPECT_EQ(find("account-switcher-0"), nullptr);
}

TEST_F(AccountSwitcherTest, a_cancelled_proof_keeps_the_slot)
{
    rememberOther(u"246813"_s);
    openMenu();
    EXPECT_FALSE(find("account-switcher-empty")->isVisible());
    ASSERT_NE(find("account-switcher-0"), nullptr);
    EXPECT_TRUE(text("account-switcher-0").endsWith(u":other"));
    // Two accounts are remembered, but the active one gets no row, so index 0 is the last.
    EXPECT_EQ(find("account-switcher-1"), nullptr);
    click(find("account-switcher-0"));
    VELKANI_WAIT_TRUE(signInSheet() && signInSheet()->isVisible());
    EXPECT_EQ(text("account-sign-in-title"), u"Sign in as :other");

    QTest::keyClick(m_window.get(), Qt::Key_Escape);
    VELKANI_WAIT_TRUE(signInSheet() == nullptr);
    // Lets pending events run first, so that a move started late by the closing sheet would be
    // seen by the check.
    test::drainEvents();
    EXPECT_TRUE(m_moves.isEmpty());
}

TEST_F(AccountSwitcherTest, a_wrong_pin_keeps_the_slot_and_the_right_one_moves_into_it)
{
    rememberOther(u"246813"_s);
    openMenu();
    click(find("account-switcher-0"));
    VELKANI_WAIT_TRUE(signInSheet() && signInSheet()->isVisible());

    submitPin(u"111111"_s);
    VELKANI_WAIT_EQ(text("account-sign-in-error"), u"Wrong PIN."_s);
    EXPECT_TRUE(m_moves.isEmpty());
    // The wrong PIN counts against the other account's own limiter.
    EXPECT_TRUE(m_backend.entries().contains(u"flv:beta:acct:"_s + kOther + u":velkani.app_pin_fail"_s));

    // The sheet stays open after a refusal, so the right PIN goes into the same one.
    submitPin(u"246813"_s);
    VELKANI_WAIT_EQ(m_moves, QStringList({ u"switch:"_s + kOther }));
}

TEST_F(AccountSwitcherTest, add_account_moves_only_once_confirmed)
{
    // Cancel comes first and confirm second, with the moves kept across both rounds. The single
    // "add" at the end therefore has to come from the confirmed one.
    for (const char* answer : { "dialog-cancel", "dialog-confirm" }) {
        SCOPED_TRACE(answer);
        openMenu();
        click("account-switcher-add");
        VELKANI_WAIT_TRUE(find(answer) && find(answer)->isVisible());
        click(answer);
        test::drainEvents();
        m_window.reset();
    }
    EXPECT_EQ(m_moves, QStringList({ u"add"_s }));
}
