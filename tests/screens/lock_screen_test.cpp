// The lock screen over a quick-started account at the local relay program,
// its real encrypted database and the manual clock: the pad titled with the
// handle, wrong PINs and the lockout counted down and lifted by the clock
// after a restart, a right PIN whose store does not reopen, "Forgot PIN?"
// to the phrase and the new PIN it then asks for, and the duress secret.

#include "app/data/app_pin.h"
#include "app/data/duress.h"
#include "app/data/message_store.h"
#include "app/data/pin_limiter.h"
#include "app/screens/security/lock_screen.h"
#include "app/screens/security/pin_flows.h"
#include "app/screens/security/pin_sheet.h"
#include "app/state/account/account_family.h"
#include "app/state/own_account/own_account_family.h"
#include "tests/screens/relay_program_fixture.h"
#include "tests/support/manual_clock.h"
#include "tests/support/wait.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace velkani::test {
namespace {

const QString kPin = u"582914"_s;
const QString kDuress = u"736251"_s;

const char kLockScene[] = R"(
    import QtQuick
    import Velkani.Screens
    Window {
        width: 420; height: 820; visible: true
        LockScreen { anchors.fill: parent }
    })";

// Tests store an account and lock it first, then load the scene, so the screen is built over a
// state that is already locked. Input goes through the pad's keys, and results are read from the
// controller, the shown items and the stored failure count.
class LockScreenTest : public RelayProgramScreenTest {
protected:
    // A quick-started account with the app PIN, the app lock on and, when
    // given, a duress secret, then locked.
    void lockedAccount(std::optional<QString> duress = std::nullopt)
    {
        ASSERT_TRUE(ensureCipherLibrary());
        if (duress) {
            // The salt and the check made from the secret are stored, not the secret itself. They
            // go in before loadSettings() so that the state reads them as left by an earlier run.
            const QString salt = Duress::newSalt();
            put(u"velkani.duress_salt"_s, salt);
            put(u"velkani.duress_check"_s, await(Duress::check(salt, *duress)));
        }
        loadSettings();
        ASSERT_EQ(await(state().account().quickStart()), std::nullopt);
        ASSERT_EQ(await(state().account().setAppPin(kPin)), std::nullopt);
        // The order matters: the PIN is set first, then the lock is switched on, and locking comes
        // last, when there is a PIN to unlock with.
        await(state().ownAccount().setAppLockEnabled(true));
        await(state().ownAccount().lockNow());
        ASSERT_TRUE(state().locked());
    }
    // Writes straight into the secure store's backend, past the state, so it has to run before
    // loadSettings() for the value to be picked up.
    void put(const QString& name, const QString& value) { m_backend.entries()[SecureStore::_k(name)] = value; }
    void loadSettings()
    {
        auto loading = state().loadSettings();
        Q_UNUSED(loading);
        // Waits on the flag the screens depend on, with the event loop running, instead of
        // awaiting the task itself.
        VELKANI_WAIT_TRUE(state().values().dataReady);
    }
    // The app started again over what is stored, the screen built anew.
    void restart()
    {
        // The window goes first because its screen uses the state. The old state must also leave
        // AppScope before the assignment to m_state destroys it. The secure store's backend and
        // the manual clock are kept, so stored values and the time carry over into the new run.
        m_window.reset();
        await(state().shutdown());
        AppScope::instance().release(m_state.get());
        m_state = std::make_unique<AppState>(StateRole::headless);
        AppScope::instance().setState(m_state.get());
        loadSettings();
        load(kLockScene);
    }
    LockScreenController* lock() const { return m_window->findChild<LockScreenController*>(); }
    QQuickItem* pad() const { return visibleNamed(u"lock.pad"_s); }
    // Types `pin` on the pad's keys, as a user would.
    void typePin(const QString& pin)
    {
        // Taps one key per digit by its object name: "4822" taps pin-key-4, pin-key-8 and then
        // pin-key-2 twice.
        for (const QChar digit : pin)
            tapShown(("pin-key-" + QString(digit).toStdString()).c_str());
    }
    // Reads the count from the stored limiter record, not from the controller's attempts(), so a
    // test can tell a finished try from a counted failure.
    qint64 failures() const { return PinLimiter::decode(m_state->settings().account.pinLimiterRecord).n(); }

    ManualClock m_clock;
};

TEST_F(LockScreenTest, wrong_pins_say_so_the_third_locks_the_pad_and_the_clock_lifts_it_after_a_restart)
{
    lockedAccount();
    const std::optional<QString> handle = state().settings().account.handle;
    ASSERT_TRUE(handle && !handle->isEmpty()) << "quick start gave no handle";
    load(kLockScene);
    EXPECT_EQ(find<QObject>("lock.title")->property("english").toString(), u":"_s + *handle);
    EXPECT_EQ(lock()->hintText(), u"Enter your Velkani PIN"_s);
    EXPECT_EQ(pad()->property("length").toInt(), 6);
    EXPECT_FALSE(visibleNamed(u"lock.phrase"_s));

    for (int n = 1; n <= 2; ++n) {
        typePin(u"00000"_s + QString::number(n));
        // Checking a PIN is asynchronous; the attempt count moving on shows that this try has been
        // answered.
        VELKANI_WAIT_EQ(lock()->attempts(), n);
        EXPECT_EQ(lock()->errorText(), u"That PIN doesn\u2019t match."_s);
        EXPECT_EQ(pad()->property("errorText").toString(), lock()->errorText());
        EXPECT_TRUE(lock()->padEnabled());
    }
    typePin(u"000003"_s);
    VELKANI_WAIT_EQ(lock()->attempts(), 3);
    // The third miss replaces the error with the countdown in the hint, so the error text is empty
    // here.
    EXPECT_EQ(lock()->errorText(), QString());
    EXPECT_FALSE(pad()->isEnabled());
    EXPECT_EQ(lock()->hintText(), u"Too many attempts. Try again in 30:00"_s);

    // The lockout is stored: the next run shows it and counts it down.
    restart();
    ASSERT_TRUE(state().locked());
    EXPECT_FALSE(pad()->isEnabled());
    EXPECT_EQ(lock()->hintText(), u"Too many attempts. Try again in 30:00"_s);
    // The lockout lasts 1800 s. After this second 1799 s are left, shown as 29:59; 29 min 14 s
    // more is 1754 s, leaving 45 s, which is shown in plain seconds. The last steps of 44 s and 1
    // s use up the rest.
    m_clock.advance(1s);
    EXPECT_EQ(pad()->property("hintText").toString(), u"Too many attempts. Try again in 29:59"_s);
    m_clock.advance(29min + 14s);
    EXPECT_EQ(lock()->hintText(), u"Too many attempts. Try again in 45 s"_s);
    m_clock.advance(44s);
    EXPECT_EQ(lock()->hintText(), u"Too many attempts. Try again in 1 s"_s);
    // With one second left the pad is still locked, which pins the unlock to the exact end.
    EXPECT_FALSE(pad()->isEnabled());
    m_clock.advance(1s);
    EXPECT_TRUE(pad()->isEnabled()) << "the pad stayed locked when the lockout ended";
    EXPECT_EQ(lock()->hintText(), u"Enter your Velkani PIN"_s);

    typePin(kPin);
    VELKANI_WAIT_TRUE(!state().locked());
    // A right PIN clears the three stored misses.
    EXPECT_EQ(failures(), 0);
}

TEST_F(LockScreenTest, a_right_pin_whose_store_does_not_reopen_counts_nothing)
{
    lockedAccount();
    // The database file is damaged, and the name it would be set aside under
    // is taken, so no fresh database can take its place.
    QDirIterator it(
        m_home.path(), { MessageStore::databaseFileName(QString()) }, QDir::Files, QDirIterator::Subdirectories);
    bool spoilt = false;
    while (it.hasNext()) {
        QFile file(it.next());
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        // ReadWrite does not truncate, so this overwrites the file from its start with 4096 junk
        // bytes.
        file.write(QByteArray(4096, 'x'));
        // The name ends in the clock's current time. The manual clock stands still, so the name is
        // still the right one when the unlock tries it.
        QFile taken(file.fileName() + u".aside."_s + QString::number(m_clock.nowMs()));
        ASSERT_TRUE(taken.open(QIODevice::WriteOnly));
        spoilt = true;
    }
    // Guards against a search that matches nothing and leaves the store intact.
    ASSERT_TRUE(spoilt) << "no database file";
    load(kLockScene);
    // One real miss first brings the count to 1, so the check below can tell a count left alone
    // from one cleared to 0 or raised to 2.
    typePin(u"000001"_s);
    VELKANI_WAIT_EQ(lock()->attempts(), 1);
    ASSERT_EQ(failures(), 1);

    typePin(kPin);
    // The screen counts this as a second finished try, yet the stored failures stay at 1 because
    // the PIN itself was right.
    VELKANI_WAIT_EQ(lock()->attempts(), 2);
    EXPECT_EQ(lock()->errorText(), u"Couldn\u2019t reopen your encrypted store. Try again."_s);
    EXPECT_EQ(failures(), 1);
    EXPECT_TRUE(state().locked());
}

TEST_F(LockScreenTest, forgot_pin_leads_to_the_phrase_which_unlocks_and_asks_for_a_new_pin)
{
    lockedAccount();
    const QString phrase = m_backend.entries()[SecureStore::_k(u"velkani.mnemonic"_s)];
    ASSERT_EQ(phrase.split(u' ').size(), 12);
    load(kLockScene);
    tapShown("lock.forgot");
    ASSERT_TRUE(visibleNamed(u"lock.phrase"_s));
    EXPECT_FALSE(visibleNamed(u"lock.pad"_s));
    EXPECT_EQ(lock()->errorText(), QString());

    QObject* field = find<QObject>("lock.phrase");
    QStringList swapped = phrase.split(u' ');
    // Twelve words from the right phrase in the wrong order: the words are known, but they do not
    // name this identity.
    swapped.swapItemsAt(0, 1);
    field->setProperty("text", swapped.join(u' '));
    tapShown("lock.phrase-unlock");
    VELKANI_WAIT_EQ(lock()->errorText(), u"That phrase doesn\u2019t match this identity."_s);
    EXPECT_TRUE(visibleNamed(u"lock.error"_s));
    EXPECT_EQ(field->property("text").toString(), QString()) << "the field kept the words";
    // A refused phrase must leave the PIN as it is; the demand for a new one comes with the
    // successful unlock below.
    EXPECT_FALSE(state().values().pinMustChange);
    EXPECT_TRUE(state().locked());

    // Upper case, tripled spaces and blanks at both ends must still match, as a phrase typed by
    // hand may look like this.
    field->setProperty("text", u"  "_s + phrase.toUpper().replace(u' ', u"   "_s) + u" "_s);
    tapShown("lock.phrase-unlock");
    VELKANI_WAIT_TRUE(!state().locked());
    EXPECT_TRUE(state().values().pinMustChange);
}

TEST_F(LockScreenTest, the_duress_secret_on_the_pad_opens_the_decoy)
{
    lockedAccount(kDuress);
    load(kLockScene);
    typePin(kDuress);
    VELKANI_WAIT_TRUE(state().values().duressActive);
    // The duress secret differs from the PIN but must not be recorded as a miss.
    EXPECT_EQ(failures(), 0);
}

const char kFlowScene[] = R"(
    import QtQuick
    Window {
        width: 480; height: 820; visible: true
        Item { objectName: "flow-context"; anchors.fill: parent }
    })";

// Whether a shown item below `root` reads `text`.
bool shownText(QQuickItem* root, const QString& text)
{
    // A hidden item rules out its whole subtree, so text on a closed or covered-up page does not
    // count as shown.
    if (!root->isVisible())
        return false;
    // An item without one of these properties gives an empty string for it, so `text` must not be
    // empty.
    if (root->property("english").toString() == text || root->property("text").toString() == text)
        return true;
    for (QQuickItem* child : root->childItems())
        if (shownText(child, text))
            return true;
    return false;
}

class PinFlowTest : public LockScreenTest {
protected:
    bool textShown(const QString& text) const { return shownText(m_window->contentItem(), text); }
    QQuickItem* context() const { return find<QQuickItem>("flow-context"); }
    QString sheetError() const { return visibleNamed(u"pin-sheet.pad"_s)->property("errorText").toString(); }
    // Types `pin` once the sheet's pad shows.
    void typeInSheet(const QString& pin)
    {
        // The sheet opens asynchronously; keys tapped before its pad shows would have nothing to
        // land on.
        VELKANI_WAIT_TRUE(visibleNamed(u"pin-sheet.pad"_s));
        typePin(pin);
    }
};

TEST_F(PinFlowTest, choosing_refuses_an_easy_pin_and_a_different_second_entry_and_shows_the_state_refusal)
{
    // Never signed up: the state has no connection to save the PIN with.
    loadSettings();
    load(kFlowScene);
    // The flow is started but not awaited yet, because it finishes only after the sheet is
    // answered or closed by the steps below.
    auto flow = runSetPinFlow(context(), &state());
    VELKANI_WAIT_TRUE(visibleNamed(u"pin-sheet.message"_s));
    EXPECT_EQ(find<QObject>("pin-sheet.message")->property("english").toString(), setPinMessage());
    typeInSheet(u"111111"_s);
    VELKANI_WAIT_EQ(sheetError(), u"That PIN is too easy to guess. Choose another."_s);
    typeInSheet(kPin);
    VELKANI_WAIT_TRUE(textShown(u"Enter it again"_s));
    typeInSheet(u"582915"_s);
    VELKANI_WAIT_EQ(sheetError(), u"The two didn\u2019t match. Try again."_s);
    // The first entry still stands after the mismatch, so typing the PIN once more completes the
    // pair and reaches the save, which the state then refuses.
    typeInSheet(kPin);
    VELKANI_WAIT_TRUE(sheetError().contains(u"needs a connection"_s)) << sheetError().toStdString();
    tapShown("corner-close");
    // Closing the sheet after a refused save ends the flow with false.
    EXPECT_FALSE(await(std::move(flow)));
    EXPECT_FALSE(state().settings().account.appPinSet);
}

TEST_F(PinFlowTest, a_signed_up_account_saves_the_chosen_pin_as_the_app_pin)
{
    loadSettings();
    ASSERT_TRUE(ensureCipherLibrary());
    ASSERT_EQ(await(state().account().quickStart()), std::nullopt);
    // Saving the PIN needs a live connection, so the flow must not start before the channel is up.
    VELKANI_WAIT_TRUE(state().channelLive());
    load(kFlowScene);
    auto flow = runSetPinFlow(context(), &state());
    typeInSheet(kPin);
    VELKANI_WAIT_TRUE(textShown(u"Enter it again"_s));
    typeInSheet(kPin);
    EXPECT_TRUE(await(std::move(flow)));
    EXPECT_EQ(noticeText(), u"Saved."_s);
    EXPECT_TRUE(await(state().ownAccount().verifyAppPin(kPin)));
}

TEST_F(PinFlowTest, proving_with_a_four_digit_record_asks_four_digits_and_counts_a_miss)
{
    // The record is stored before the settings load, so the state starts with a four-digit PIN
    // that it did not set itself.
    put(u"velkani.app_pin"_s, await(AppPin::makeRecord(u"4821"_s, 1000)));
    loadSettings();
    ASSERT_TRUE(state().settings().account.appPinSet);
    load(kFlowScene);
    auto proving = provePinOwner(context(), &state());
    VELKANI_WAIT_TRUE(visibleNamed(u"prove-owner.phrase"_s));
    EXPECT_FALSE(textShown(u"Face ID / fingerprint"_s)) << "this host has no biometric row";
    tapShown("prove-owner.pin");
    VELKANI_WAIT_TRUE(visibleNamed(u"pin-sheet.pad"_s));
    // The pad takes its length from the stored record: four here, against six on the lock screen
    // above.
    EXPECT_EQ(visibleNamed(u"pin-sheet.pad"_s)->property("length").toInt(), 4);
    typePin(u"4822"_s);
    VELKANI_WAIT_EQ(sheetError(), u"That PIN doesn\u2019t match."_s);
    // Proving ownership writes to the same limiter record as the lock screen, and the right PIN
    // below clears it again.
    EXPECT_EQ(failures(), 1);
    typePin(u"4821"_s);
    EXPECT_TRUE(await(std::move(proving)));
    EXPECT_EQ(failures(), 0);
}

TEST_F(PinFlowTest, a_check_that_throws_keeps_the_sheet_open_with_the_neutral_sentence)
{
    load(kFlowScene);
    const PinCheck throwing = [](QString) -> QCoro::Task<std::optional<QString>> {
        throw std::runtime_error("check failed");
        // Not reached, but the co_return makes this lambda a coroutine, so the exception travels
        // inside the task to whoever awaits it instead of leaving the call at once.
        co_return std::nullopt;
    };
    auto asking = showPinSheet(context(), throwing, u"Your Velkani PIN"_s);
    typeInSheet(kPin);
    VELKANI_WAIT_EQ(sheetError(), u"Something went wrong. Try again."_s);
    tapShown("corner-close");
    EXPECT_FALSE(await(std::move(asking)));
}

// An empty handle counts as none and falls through to the account id, and a one-letter source
// gives one letter.
TEST(LockScreenInitials, handle_else_account_id_else_the_product_letter)
{
    EXPECT_EQ(LockScreenController::initialsOf(u"maya"_s, u"abc123"_s), u"MA"_s);
    EXPECT_EQ(LockScreenController::initialsOf(u""_s, u"abc123"_s), u"AB"_s);
    EXPECT_EQ(LockScreenController::initialsOf(std::nullopt, u"x"_s), u"X"_s);
    EXPECT_EQ(LockScreenController::initialsOf(std::nullopt, std::nullopt), u"V"_s);
}

} // namespace
} // namespace velkani::test
