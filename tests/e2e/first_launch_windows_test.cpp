// The whole app, as its own entry point builds it, in a real window on a
// virtual X display, on empty profiles at the local relay of this process,
// driven by object names. A new user: the launch picture lifts, the terms,
// "Accept & Continue", the home with the tour, the tour ended, the PIN typed
// twice at the gate, the discovery page the tour's end opens closed, the
// signed-up home (one account with one device at the relay); a second run
// opens the home; the twelve words read from the Settings tab's phrase page
// appear in no log of the app or the relay. Then those words on a second
// empty profile: "I already use Velkani", "Restore my account", the words
// pasted, "Restore", the account's PIN on the PIN page, "Start fresh without
// a backup" and the home: the same account, now with two devices at the
// relay, and that PIN as the app PIN.
// Pictures of every stage go to the folder the test prints.

#include "app/data/db/cipher_library.h"
#include "tests/e2e/windows_fixture.h"
#include "tests/support/built_files.h"
#include "tests/support/prerequisite.h"
#include "tests/support/wait.h"

#include <sqlite3.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace velkani::test {

namespace {

constexpr int kFirstLaunchWindowWidth = 480;

class FirstLaunchWindowsTest : public WindowsTest {
protected:
    // Waits until the item called `name` shows in installation `index`'s window.
    bool showsSoon(int index, const char* name)
    {
        return eventually([&] { return shows(peer(index), QString::fromLatin1(name)); }, kStageWait);
    }
    bool goneSoon(int index, const char* name)
    {
        return eventually([&] { return !shows(peer(index), QString::fromLatin1(name)); }, kStageWait);
    }
    // Clicks the item called `name` until the one called `then` shows: on the
    // virtual display a window's first clicks after a page moved in can miss.
    bool clickUntil(int index, const char* name, const char* then)
    {
        return eventually(
            [&] {
                if (shows(peer(index), QString::fromLatin1(name)))
                    click(peer(index), name);
                return shows(peer(index), QString::fromLatin1(then));
            },
            kStageWait);
    }
    // A page pushed on the navigator takes no taps until its slide ends.
    bool pageSettled(int index, const char* name)
    {
        if (!showsSoon(index, name))
            return false;
        waitUntil([] { return false; }, 800ms);
        return true;
    }
    void typePin(int index)
    {
        for (const QChar digit : kPin)
            ASSERT_EQ(click(peer(index), "pin-key-" + QString(digit).toStdString()), ok());
    }
    // The ids of the relay's accounts.
    static QStringList accounts()
    {
        QStringList ids;
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(relay().db->handle(), "SELECT id FROM accounts", -1, &statement, nullptr);
        while (statement && sqlite3_step(statement) == SQLITE_ROW)
            ids << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
        sqlite3_finalize(statement);
        return ids;
    }
    static size_t devicesOf(const QString& account)
    {
        const Json doc = relay().db->account(account).value_or(Json::object());
        return doc.contains("devices") ? doc["devices"].size() : 0;
    }
    // The words the phrase page draws, read from its twelve tiles.
    QStringList phraseWords(int index)
    {
        QStringList words;
        for (int i = 0; i < 12; ++i) {
            const Json texts = peer(index)
                                   .ask(Json { { "op", "texts" }, { "name", "recovery-word-" + std::to_string(i) } })
                                   .value("texts", Json::array());
            for (const Json& text : texts)
                if (const QString shown = qstr(text.get<std::string>()); !shown.isEmpty() && !shown[0].isDigit())
                    words << shown;
        }
        return words;
    }
    // Whether `text` holds two words of the phrase next to each other.
    static bool holdsPhrase(const QString& text, const QStringList& words)
    {
        for (qsizetype i = 0; i + 1 < words.size(); ++i)
            if (text.contains(words[i] + u' ' + words[i + 1]))
                return true;
        return false;
    }
};

TEST_F(FirstLaunchWindowsTest, a_new_user_signs_up_comes_back_and_the_words_with_the_pin_restore_the_account_elsewhere)
{
    startDisplay(2, kFirstLaunchWindowWidth);
    if (HasFatalFailure() || IsSkipped())
        return;
    qputenv(kDbCipherLibraryEnv, velkani::test::dbCipherLibrary());
    for (int i = 0; i < 2; ++i) {
        m_installations.push_back(newInstallation());
        if (!m_installations.back()->missing().isEmpty())
            VELKANI_SKIP_OR_FAIL(m_installations.back()->missing().toStdString());
    }
    ASSERT_EQ(accounts(), QStringList()) << "the relay starts empty";

    // The new user's road.
    ASSERT_EQ(peer(0).start(), ready());
    openApp(0);
    ASSERT_TRUE(showsSoon(0, "launch.layer")) << "no launch picture";
    shoot("launch");
    ASSERT_TRUE(goneSoon(0, "launch.layer")) << "the launch picture never lifted";
    ASSERT_TRUE(showsSoon(0, "eula.accept")) << "the terms never showed";
    shoot("terms");
    ASSERT_EQ(click(peer(0), "eula.accept"), ok());
    ASSERT_TRUE(showsSoon(0, "tour-overlay")) << "the tour never showed";
    EXPECT_TRUE(shows(peer(0), QString::fromLatin1(kHome)));
    shoot("tour");
    for (int slide = 0; slide < 8 && !shows(peer(0), u"tour.not-now"_s); ++slide)
        ASSERT_EQ(click(peer(0), "tour.next"), ok());
    ASSERT_EQ(click(peer(0), "tour.not-now"), ok());
    ASSERT_TRUE(goneSoon(0, "tour-overlay"));
    ASSERT_TRUE(showsSoon(0, "pin-setup-gate")) << "the PIN gate never showed";
    shoot("gate");
    typePin(0);
    ASSERT_TRUE(textShown(peer(0), u"Enter it again"_s, u"pin-setup-gate"_s));
    shoot("gate-again");
    typePin(0);
    ASSERT_TRUE(goneSoon(0, "pin-setup-gate")) << "the PIN was not taken";
    // The tour's end opens the findability screen once, over the home.
    ASSERT_TRUE(showsSoon(0, "discovery-screen")) << "the findability screen never showed";
    shoot("discovery");
    ASSERT_EQ(click(peer(0), "discovery-skip"), ok());
    const bool home = showsSoon(0, kHome);
    shoot("home");
    ASSERT_TRUE(home);
    const QStringList signedUp = accounts();
    ASSERT_EQ(signedUp.size(), 1);
    const QString account = signedUp.first();
    EXPECT_TRUE(eventually([&] { return devicesOf(account) == 1; })) << devicesOf(account);
    EXPECT_EQ(loggedCount(peer(0), u"[lifecycle] quick_start  {\"handle\":true}"_s), 1) << "no handle was set";

    // The twelve words, from the Account hub's row.
    ASSERT_EQ(click(peer(0), "nav-tab-4"), ok());
    ASSERT_TRUE(showsSoon(0, "settings-door.account"));
    ASSERT_TRUE(clickUntil(0, "settings-door.account", "settings-hub.account"));
    // The hub's panel comes in before its list takes the wheel.
    ASSERT_TRUE(eventually(
        [&] {
            return peer(0).ask(Json { { "op", "scrollTo" }, { "name", "settings.recovery-phrase" } }) == ok();
        },
        kStageWait));
    // The gate's "Saved." lies over the row until it goes.
    ASSERT_TRUE(goneSoon(0, "notice-panel"));
    ASSERT_EQ(click(peer(0), "settings.recovery-phrase"), ok());
    ASSERT_TRUE(showsSoon(0, "phrase-reveal"));
    shoot("phrase-hidden");
    EXPECT_TRUE(phraseWords(0).isEmpty()) << "the words show before the reveal";
    // A tap while the page still slides in may miss: tap until they show.
    QStringList words;
    ASSERT_TRUE(eventually(
        [&] {
            if (shows(peer(0), u"phrase-reveal"_s))
                click(peer(0), "phrase-reveal");
            words = phraseWords(0);
            return words.size() == 12;
        },
        kStageWait))
        << words.join(u' ').toStdString();
    shoot("phrase");
    const QString appLog = qstr(peer(0).ask(Json { { "op", "log" } }).value("log", ""));
    EXPECT_FALSE(holdsPhrase(appLog, words)) << "the app logged the words";

    // A second run opens the home.
    peer(0).quit();
    ASSERT_EQ(peer(0).start(), ready());
    openApp(0);
    ASSERT_TRUE(showsSoon(0, kHome)) << "the second run did not open the home";
    ASSERT_TRUE(goneSoon(0, "launch.layer")) << "the launch picture never lifted";
    EXPECT_FALSE(shows(peer(0), u"eula.accept"_s));
    shoot("second-run");

    // The words on a second, empty profile.
    ASSERT_EQ(peer(1).start(), ready());
    openApp(1);
    ASSERT_TRUE(showsSoon(1, "eula.already-use"));
    ASSERT_TRUE(goneSoon(1, "launch.layer")) << "the launch picture never lifted";
    ASSERT_EQ(click(peer(1), "eula.already-use"), ok());
    ASSERT_TRUE(showsSoon(1, "already-use.restore"));
    ASSERT_EQ(click(peer(1), "already-use.restore"), ok());
    ASSERT_TRUE(showsSoon(1, "restore-word-1"));
    // The words as the user copied them from where they were kept.
    ASSERT_EQ(peer(1).ask(Json { { "op", "setClipboard" }, { "text", words.join(u' ').toStdString() } }), ok());
    // Tapped until the boxes fill, as any first tap on the page may miss.
    const bool filled = eventually(
        [&] {
            click(peer(1), "restore-paste");
            return textShown(peer(1), u"12 of 12 words"_s, u"restore-screen"_s);
        },
        kStageWait);
    shoot("restore");
    ASSERT_TRUE(filled);
    ASSERT_TRUE(clickUntil(1, "restore-cta", "page.PinAskPage")) << "the account PIN was not asked";
    ASSERT_TRUE(pageSettled(1, "page.PinAskPage"));
    shoot("restore-pin");
    typePin(1);
    shoot("restore-pin-typed");
    // The account is signed in again: the backups are offered, none is
    // found, and starting fresh opens the home.
    const bool offered = showsSoon(1, "restore-fresh");
    shoot("restore-backup");
    ASSERT_TRUE(offered) << "the restore never signed in:\n" << peer(1).ask(Json { { "op", "log" } }).value("log", "");
    EXPECT_TRUE(eventually([&] { return devicesOf(account) == 2; })) << devicesOf(account);
    ASSERT_TRUE(clickUntil(1, "restore-fresh", "dialog-confirm"));
    shoot("restore-fresh-confirm");
    ASSERT_EQ(click(peer(1), "dialog-confirm"), ok());
    const bool restoredHome = showsSoon(1, kHome);
    shoot("restored-home");
    ASSERT_TRUE(restoredHome);
    EXPECT_EQ(accounts(), signedUp) << "the restore made another account";
    EXPECT_EQ(peer(1).ask(Json { { "op", "appPinIs" }, { "pin", kPin.toStdString() } }).value("matches", false), true)
        << "the account PIN is not the app PIN";
    EXPECT_EQ(peer(1).ask(Json { { "op", "appPinIs" }, { "pin", "000000" } }).value("matches", true), false);
    const QString restoringLog = qstr(peer(1).ask(Json { { "op", "log" } }).value("log", ""));
    EXPECT_FALSE(holdsPhrase(restoringLog, words)) << "the restoring app logged the words";
    for (const Json& entry : relay().server->log())
        EXPECT_FALSE(holdsPhrase(qstr(entry.dump()), words)) << "the relay logged the words";
}

} // namespace

} // namespace velkani::test
