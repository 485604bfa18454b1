// The whole app, as its own entry point builds it, in a real window on a
// virtual X display, over a profile signed up at the local relay with the
// app PIN and the app lock on: the start shows the lock screen titled with
// the handle; a wrong PIN says so and the right one opens the home; after a
// restart three wrong PINs lock the pad with the countdown, which the next
// start still shows; "Forgot PIN?" leads to the phrase, the words typed in
// capitals open the app and the PIN gate asks for a new PIN.
// Pictures of every stage go to the folder the test prints.

#include "app/data/db/cipher_library.h"
#include "tests/e2e/windows_fixture.h"
#include "tests/support/built_files.h"
#include "tests/support/prerequisite.h"
#include "tests/support/wait.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace velkani::test {

namespace {

constexpr int kLockScreenWindowWidth = 480;

class LockScreenWindowsTest : public WindowsTest {
protected:
    bool showsSoon(const char* name)
    {
        return eventually([&] { return shows(peer(0), QString::fromLatin1(name)); }, kStageWait);
    }
    bool goneSoon(const char* name)
    {
        return eventually([&] { return !shows(peer(0), QString::fromLatin1(name)); }, kStageWait);
    }
    void typePin(const QString& pin)
    {
        for (const QChar digit : pin)
            ASSERT_EQ(click(peer(0), "pin-key-" + QString(digit).toStdString()), ok());
    }
    // The texts the pad draws: its dots' row, the hint and the error.
    QStringList padTexts()
    {
        QStringList out;
        for (const Json& text :
            peer(0).ask(Json { { "op", "texts" }, { "name", "lock.pad" } }).value("texts", Json::array()))
            out << qstr(text.get<std::string>());
        return out;
    }
    bool padReads(const QString& start)
    {
        return eventually([&] {
            for (const QString& text : padTexts())
                if (text.startsWith(start))
                    return true;
            return false;
        });
    }
    // The app started again over the profile, showing the lock screen.
    void restart()
    {
        peer(0).quit();
        ASSERT_EQ(peer(0).start(), ready());
        openApp(0);
        ASSERT_TRUE(showsSoon("lock-screen")) << "the locked app showed no lock screen";
        ASSERT_TRUE(goneSoon("launch.layer")) << "the launch picture never lifted";
    }
};

TEST_F(LockScreenWindowsTest, the_pin_opens_a_locked_app_its_lockout_outlasts_a_restart_and_the_words_reset_it)
{
    startDisplay(1, kLockScreenWindowWidth);
    if (HasFatalFailure() || IsSkipped())
        return;
    qputenv(kDbCipherLibraryEnv, velkani::test::dbCipherLibrary());
    m_installations.push_back(newInstallation());
    if (!m_installations.back()->missing().isEmpty())
        VELKANI_SKIP_OR_FAIL(m_installations.back()->missing().toStdString());
    ASSERT_EQ(peer(0).start(), ready());
    const Json signedUp = peer(0).ask(Json { { "op", "onboard" } });
    const QString handle = qstr(signedUp.value("handle", ""));
    ASSERT_FALSE(handle.isEmpty()) << signedUp.dump();
    ASSERT_EQ(peer(0).ask(Json { { "op", "pin" }, { "pin", kPin.toStdString() } }), ok());
    const QString words = qstr(peer(0).ask(Json { { "op", "words" } }).value("words", ""));
    ASSERT_EQ(words.split(u' ').size(), 12);
    ASSERT_EQ(peer(0).ask(Json { { "op", "appLock" } }), ok());
    // A user with the app lock has ended the first-run tour.
    ASSERT_EQ(peer(0).ask(Json { { "op", "shell" }, { "tourSeen", true } }), ok());

    openApp(0);
    ASSERT_TRUE(showsSoon("lock-screen")) << "the locked app showed no lock screen";
    ASSERT_TRUE(goneSoon("launch.layer")) << "the launch picture never lifted";
    EXPECT_TRUE(textShown(peer(0), u":"_s + handle, u"lock-screen"_s));
    EXPECT_TRUE(padReads(u"Enter your Velkani PIN"_s));
    shoot("locked");
    typePin(u"000001"_s);
    EXPECT_TRUE(padReads(u"That PIN doesn\u2019t match."_s)) << padTexts().join(u" | ").toStdString();
    shoot("wrong-pin");
    typePin(kPin);
    ASSERT_TRUE(goneSoon("lock-screen")) << "the right PIN did not unlock";
    ASSERT_TRUE(showsSoon("screen.HomeScreen"));
    shoot("unlocked");
    // The app lock stays on: the next start is locked again.
    restart();
    for (int n = 1; n <= 3; ++n) {
        typePin(u"00000"_s + QString::number(n));
        if (n < 3) {
            ASSERT_TRUE(padReads(u"That PIN doesn\u2019t match."_s));
        }
    }
    EXPECT_TRUE(
        padReads(u"Too many attempts. Try again in 30:00"_s) || padReads(u"Too many attempts. Try again in 29:"_s))
        << padTexts().join(u" | ").toStdString();
    shoot("lockout");
    restart();
    EXPECT_TRUE(padReads(u"Too many attempts. Try again in 29:"_s)) << padTexts().join(u" | ").toStdString();
    shoot("lockout-after-restart");

    ASSERT_EQ(click(peer(0), "lock.forgot"), ok());
    ASSERT_TRUE(showsSoon("lock.phrase"));
    ASSERT_EQ(click(peer(0), "lock.phrase"), ok());
    ASSERT_EQ(typeText(peer(0), words.toUpper()), ok());
    shoot("phrase");
    ASSERT_EQ(click(peer(0), "lock.phrase-unlock"), ok());
    ASSERT_TRUE(goneSoon("lock-screen")) << "the words did not unlock";
    ASSERT_TRUE(showsSoon("pin-setup-gate")) << "no new PIN was asked for";
    EXPECT_TRUE(textShown(peer(0), u"Choose a new Velkani PIN"_s, u"pin-setup-gate"_s));
    shoot("new-pin");
}

} // namespace

} // namespace velkani::test
