// The welcome-back screen after a reinstall over a quick-started account at
// the local relay program: the phrase and the bio-recovery flag are stored,
// the install marker is gone. This computer has no biometric check, so
// "Unlock and come back" answers the mismatch and both controls work again;
// a confirmed "Start fresh?" deletes the identity and the terms follow.

#include "app/data/secure_store.h"
#include "app/diag/event_log.h"
#include "app/screens/onboarding/welcome_back_screen.h"
#include "app/state/account/account_family.h"
#include "app/state/boot/welcome_back.h"
#include "app/state/own_account/own_account_family.h"
#include "tests/net/net_fixture.h"
#include "tests/screens/relay_program_fixture.h"
#include "tests/state/account/account_test_pin.h"
#include "tests/support/wait.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

namespace velkani::test {
namespace {

// Plays a reinstall by running two states one after the other over the same stored secrets, with
// the install marker removed in between.
class WelcomeBackTest : public RelayProgramScreenTest {
protected:
    void loadSettings()
    {
        // The task is not awaited. The wait is on `dataReady`, so the test goes on as soon as the
        // values can be read.
        auto loading = state().loadSettings();
        Q_UNUSED(loading);
        VELKANI_WAIT_TRUE(state().values().dataReady);
    }
    // A quick-started account with recovery on this device allowed (and
    // the account PIN `pin` when given), then installed again: the marker
    // every installation leaves is gone.
    void reinstalled(const std::optional<QString>& pin = std::nullopt)
    {
        // Asserted first, so a missing cipher library is reported as such and not as a failed
        // quick start.
        ASSERT_TRUE(ensureCipherLibrary());
        loadSettings();
        ASSERT_EQ(await(state().account().quickStart()), std::nullopt);
        if (pin) {
            ASSERT_EQ(await(state().ownAccount().setVelkaniPin(*pin)), std::nullopt);
        }
        // The flag is written straight to the secure store, where the second state finds it when
        // it loads.
        await(SecureStore().saveBioRecovery(true));
        // The first state is shut down before the marker goes and before its successor is made, so
        // the two never work on the same data at once.
        await(state().shutdown());
        const QString marker
            = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + u"/velkani.installed"_s;
        // Removing a file that is not there fails, so this also proves that the first run had left
        // its marker.
        ASSERT_TRUE(QFile::remove(marker)) << marker.toStdString();
        // The scope must let go of the old state before the assignment below destroys it, or it
        // would point at a dead object.
        AppScope::instance().release(m_state.get());
        m_state = std::make_unique<AppState>(StateRole::headless);
        AppScope::instance().setState(m_state.get());
        loadSettings();
        // Stored secrets without the marker are what raise the gate; the tests below start from
        // here.
        ASSERT_TRUE(state().values().welcomeBackGate);
    }
};

TEST_F(WelcomeBackTest, coming_back_answers_the_mismatch_and_a_confirmed_fresh_start_deletes_the_identity)
{
    reinstalled();

    load(R"(
        import QtQuick
        import Velkani.Screens
        Window {
            width: 480; height: 820; visible: true
            WelcomeBackScreen { anchors.fill: parent }
        })");
    auto* screen = m_window->findChild<WelcomeBackController*>();
    tapShown("welcome-back.unlock");
    VELKANI_WAIT_EQ(screen->errorText(), u"Face ID / fingerprint did not match."_s);
    EXPECT_TRUE(visibleNamed(u"welcome-back.error"_s));
    EXPECT_TRUE(find<QQuickItem>("welcome-back.unlock")->isEnabled());
    EXPECT_TRUE(find<QQuickItem>("welcome-back.fresh")->isEnabled());

    tapShown("welcome-back.fresh");
    // The cancelled round comes first and shows that the question alone deletes nothing: the gate
    // stays up and the identity stays.
    VELKANI_WAIT_TRUE(visibleNamed(u"dialog-cancel"_s));
    tapShown("dialog-cancel");
    // Both rounds use the same object names. If the first dialog were still showing, the next wait
    // would find its confirm button instead of the new one.
    VELKANI_WAIT_TRUE(!visibleNamed(u"dialog-cancel"_s));
    EXPECT_TRUE(state().values().welcomeBackGate);
    EXPECT_TRUE(state().identity());

    tapShown("welcome-back.fresh");
    VELKANI_WAIT_TRUE(visibleNamed(u"dialog-confirm"_s));
    EXPECT_EQ(find<QObject>("dialog-title")->property("english").toString(), u"Start fresh?"_s);
    tapShown("dialog-confirm");
    // Only the identity is waited for. The gate, the onboarding state and the stored phrase are
    // each read once afterwards, so they must be settled by the time it is gone.
    VELKANI_WAIT_TRUE(!state().identity());
    EXPECT_FALSE(state().values().welcomeBackGate);
    EXPECT_FALSE(state().onboarded());
    EXPECT_EQ(m_backend.entries().count(SecureStore::_k(u"velkani.mnemonic"_s)), 0u);
}

TEST_F(WelcomeBackTest, past_the_check_the_stored_phrase_brings_the_account_back_and_lowers_the_gate)
{
    reinstalled();
    // Read before the account is brought back, so that the comparison below can tell a restored
    // account from a newly made one.
    const QString account = state().values().accountId.value_or(QString());
    // Called directly because the button cannot get past the biometric check on this computer. An
    // empty result means success.
    EXPECT_EQ(await(WelcomeBack::bringBack(&state())), std::nullopt);
    EXPECT_FALSE(state().values().welcomeBackGate);
    EXPECT_FALSE(state().locked());
    EXPECT_TRUE(state().onboarded());
    EXPECT_TRUE(state().settings().account.bioRecovery);
    EXPECT_EQ(state().values().accountId, account) << "the same account, restored";
    // The whole list is compared, so the event must have been logged exactly once and with this
    // data.
    EXPECT_EQ(loggedData(u"lifecycle"_s, u"reinstall_recovered"), std::vector<std::string> { R"({"vault":false})" });
}

TEST_F(WelcomeBackTest, past_the_check_a_forgotten_account_pin_starts_its_reset_and_still_completes_onboarding)
{
    reinstalled(kPin);
    // Setting up the account and its PIN may log events too; counting from this mark leaves them
    // out.
    const size_t mark = EventLog::instance().events().size();
    std::vector<PinAskKind> asked;
    // Stands in for the PIN prompt: it notes what kind of PIN was asked for and answers at once
    // that it is forgotten. It writes to the local `asked`, so it must not be called after the
    // test ends.
    state().pinAsker = [&asked](PinAsk ask) -> QCoro::Task<PinAnswer> {
        asked.push_back(ask.kind);
        co_return PinForgot {};
    };
    EXPECT_EQ(await(WelcomeBack::bringBack(&state())), std::nullopt);
    // A single entry shows that a forgotten PIN is not asked for a second time.
    EXPECT_EQ(asked, std::vector<PinAskKind> { PinAskKind::restore });
    EXPECT_EQ(loggedData(u"security"_s, u"restore_reset_waiting", mark).size(), 1u);
    EXPECT_TRUE(state().onboarded());
    EXPECT_TRUE(state().settings().account.bioRecovery);
    EXPECT_FALSE(state().values().welcomeBackGate);
    EXPECT_FALSE(state().locked());
    EXPECT_EQ(
        loggedData(u"lifecycle"_s, u"reinstall_recovered", mark), std::vector<std::string> { R"({"vault":false})" });
}

} // namespace
} // namespace velkani::test
