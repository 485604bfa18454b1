// Two installations of one account in real windows on a virtual X display:
// A signs up with its PIN; B is restored from A's words and the PIN on the
// restore page, as a new user who already has an account does. When B
// joins, A's security card reads "A device was added to your account";
// "Not me" runs its three PIN sheets (the old PIN again as the new one and
// a mismatch each refused in the sheet), the relay blocks B, which then
// shows "This device was blocked" with nothing to press, and A's success
// notice names B and A opens with the new PIN. Reporting the other devices
// lost from A's lost-device code page puts B, online, under its cover while
// it secures itself and then erased. Pictures of every stage go to the
// folder the test prints.

#include "app/data/db/cipher_library.h"
#include "tests/e2e/windows_fixture.h"
#include "tests/support/built_files.h"
#include "tests/support/prerequisite.h"
#include "tests/support/wait.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace velkani::test {

namespace {

constexpr int kWindowWidth = 480;
const QString kNewPin = u"639175"_s;
// Installations hear security notices and lost reports live, as from the relay program.
const bool kNoticesPushed = (LocalRelay::pushNotices = true);

class AccountControlWindowsTest : public WindowsTest {
protected:
    QString words;
    bool showsSoon(int index, const char* name)
    {
        return eventually([&] { return shows(peer(index), QString::fromLatin1(name)); }, kStageWait);
    }
    bool readsSoon(int index, const QString& text, const char* under)
    {
        return eventually([&] { return textShown(peer(index), text, QString::fromLatin1(under)); }, kStageWait);
    }
    void typePin(int index, const QString& pin)
    {
        for (const QChar digit : pin)
            ASSERT_EQ(click(peer(index), "pin-key-" + QString(digit).toStdString()), ok());
    }
    // A signed up with its PIN and the tour seen; B restored from A's
    // words and the PIN on the restore page of an empty profile, at home.
    void twoDevicesOfOneAccount()
    {
        ASSERT_TRUE(kNoticesPushed);
        startDisplay(2, kWindowWidth);
        if (HasFatalFailure() || IsSkipped())
            return;
        qputenv(kDbCipherLibraryEnv, velkani::test::dbCipherLibrary());
        for (int i = 0; i < 2; ++i) {
            m_installations.push_back(newInstallation());
            if (!m_installations.back()->missing().isEmpty())
                VELKANI_SKIP_OR_FAIL(m_installations.back()->missing().toStdString());
        }

        // A: signed up with its PIN, the tour seen.
        ASSERT_EQ(peer(0).start(), ready());
        const Json signedUp = peer(0).ask(Json { { "op", "onboard" } });
        ASSERT_FALSE(signedUp.value("handle", "").empty()) << signedUp.dump();
        ASSERT_EQ(peer(0).ask(Json { { "op", "pin" }, { "pin", kPin.toStdString() } }), ok());
        words = qstr(peer(0).ask(Json { { "op", "words" } }).value("words", ""));
        ASSERT_EQ(words.split(u' ').size(), 12);
        ASSERT_EQ(peer(0).ask(Json { { "op", "shell" }, { "tourSeen", true } }), ok());
        openApp(0);
        ASSERT_TRUE(showsSoon(0, "screen.HomeScreen"));
        ASSERT_TRUE(eventually([&] { return !shows(peer(0), u"launch.layer"_s); }, kStageWait));

        // B: the words and the PIN on the restore page of an empty profile.
        ASSERT_EQ(peer(1).start(), ready());
        openApp(1);
        ASSERT_TRUE(showsSoon(1, "eula.already-use"));
        ASSERT_TRUE(eventually([&] { return !shows(peer(1), u"launch.layer"_s); }, kStageWait))
            << "the launch picture never lifted";
        ASSERT_EQ(click(peer(1), "eula.already-use"), ok());
        ASSERT_TRUE(showsSoon(1, "already-use.restore"));
        ASSERT_EQ(click(peer(1), "already-use.restore"), ok());
        const bool restorePage = showsSoon(1, "restore-word-1");
        shoot("restore-page");
        ASSERT_TRUE(restorePage);
        ASSERT_EQ(peer(1).ask(Json { { "op", "setClipboard" }, { "text", words.toStdString() } }), ok());
        ASSERT_TRUE(eventually(
            [&] {
                click(peer(1), "restore-paste");
                return textShown(peer(1), u"12 of 12 words"_s, u"restore-screen"_s);
            },
            kStageWait));
        ASSERT_TRUE(clickUntil(1, "restore-cta", "page.PinAskPage")) << "the account PIN was not asked";
        waitUntil([] { return false; }, 800ms);
        typePin(1, kPin);
        ASSERT_TRUE(clickUntil(1, "restore-fresh", "dialog-confirm"))
            << "the restore never signed in:\n"
            << peer(1).ask(Json { { "op", "log" } }).value("log", "");
        ASSERT_EQ(click(peer(1), "dialog-confirm"), ok());
        ASSERT_TRUE(showsSoon(1, "screen.HomeScreen"));
        shoot("restored");
    }
    // Clicks `name` until `next` shows: a first click on a page still
    // moving in may miss.
    bool clickUntil(int index, const char* name, const char* next)
    {
        return eventually(
            [&] {
                click(peer(index), name);
                return shows(peer(index), QString::fromLatin1(next));
            },
            kStageWait);
    }
};

TEST_F(AccountControlWindowsTest, not_me_on_the_first_device_blocks_the_restored_one_and_sets_a_new_pin)
{
    twoDevicesOfOneAccount();
    if (HasFatalFailure() || IsSkipped())
        return;

    // A hears that B joined.
    ASSERT_TRUE(readsSoon(0, u"A device was added to your account"_s, "security-alert-card"))
        << "A's card never showed";
    EXPECT_TRUE(textShown(peer(0), u"It was me"_s, u"security-alert-card"_s));
    EXPECT_TRUE(textShown(peer(0), u"Not me"_s, u"security-alert-card"_s));
    shoot("card");

    ASSERT_EQ(click(peer(0), "security-alert.not_me"), ok());
    ASSERT_TRUE(showsSoon(0, "dialog-confirm"));
    shoot("not-me-confirm");
    ASSERT_EQ(click(peer(0), "dialog-confirm"), ok());
    ASSERT_TRUE(showsSoon(0, "pin-sheet.pad"));
    waitUntil([] { return false; }, 800ms);
    typePin(0, kPin);
    ASSERT_TRUE(readsSoon(0, u"Six digits, not the old PIN."_s, "pin-sheet"));
    waitUntil([] { return false; }, 800ms);
    typePin(0, kPin);
    ASSERT_TRUE(readsSoon(0, u"Choose a PIN different from the old one."_s, "pin-sheet"));
    shoot("same-pin");
    typePin(0, kNewPin);
    ASSERT_TRUE(readsSoon(0, u"Once more, to be sure."_s, "pin-sheet"));
    waitUntil([] { return false; }, 800ms);
    typePin(0, u"639176"_s);
    ASSERT_TRUE(readsSoon(0, u"The two didn\u2019t match. Try again."_s, "pin-sheet"));
    shoot("mismatch");
    typePin(0, kNewPin);

    const QString blockedNotice = u"\"Linux PC\" is blocked and erases itself when it next hears. Your other devices "
                                  u"sign in again with the new PIN."_s;
    ASSERT_TRUE(readsSoon(0, blockedNotice, "notice")) << "A showed no success notice";
    shoot("blocked-notice");
    ASSERT_TRUE(readsSoon(1, u"This device was blocked"_s, "held-cover")) << "B was not held";
    EXPECT_FALSE(shows(peer(1), u"held-cover.cancel"_s)) << "a blocked device offers a button";
    shoot("blocked");
    EXPECT_EQ(
        peer(0).ask(Json { { "op", "appPinIs" }, { "pin", kNewPin.toStdString() } }).value("matches", false), true)
        << "A does not open with the new PIN";
    EXPECT_EQ(peer(0).ask(Json { { "op", "appPinIs" }, { "pin", kPin.toStdString() } }).value("matches", true), false);
}

TEST_F(AccountControlWindowsTest, reporting_the_other_devices_lost_puts_the_online_one_under_its_cover_until_erased)
{
    twoDevicesOfOneAccount();
    if (HasFatalFailure() || IsSkipped())
        return;

    // A: Settings, "Lost-device code", "Report my other devices lost".
    ASSERT_EQ(click(peer(0), "nav-tab-4"), ok());
    ASSERT_TRUE(clickUntil(0, "settings-door.account", "settings-hub.account"));
    // The hub's panel comes in before its list takes the wheel.
    Json scrolled;
    ASSERT_TRUE(eventually(
        [&] {
            scrolled = peer(0).ask(Json { { "op", "scrollTo" }, { "name", "settings.lost-device-code" } });
            return scrolled == ok();
        },
        kStageWait))
        << scrolled.dump();
    shoot("account-hub");
    ASSERT_TRUE(clickUntil(0, "settings.lost-device-code", "lost-device-code-screen"));
    ASSERT_TRUE(eventually([&] { return !shows(peer(0), u"lost-code.loading"_s); }, kStageWait));
    // The page opens in the Account hub's panel: its button may lie below the fold.
    ASSERT_EQ(peer(0).ask(Json { { "op", "scrollTo" }, { "name", "lost-code.report" } }), ok());
    shoot("lost-code");
    ASSERT_TRUE(clickUntil(0, "lost-code.report", "dialog-confirm"));
    shoot("report-confirm");
    ASSERT_EQ(click(peer(0), "dialog-confirm"), ok());
    ASSERT_TRUE(readsSoon(0, u"Reported. 1 device erases itself as soon as it hears of it."_s, "notice"))
        << "A showed no report notice";
    shoot("reported");

    // B hears of it at once: its cover while it secures, then erased.
    bool securing = false;
    const bool erased = eventually(
        [&] {
            securing = securing || textShown(peer(1), u"This device was reported lost"_s, u"lost-cover"_s);
            return textShown(peer(1), u"This device has been erased"_s, u"lost-cover"_s);
        },
        kStageWait);
    shoot("erased");
    EXPECT_TRUE(securing) << "B never showed its securing cover";
    ASSERT_TRUE(erased) << "B's cover never read erased";
}

} // namespace

} // namespace velkani::test
