// The new user's road on screen: the terms and quick start under the
// injectable clock, the "I already use Velkani" sheet, the legal copies, the
// first-run tour and the PIN set-up gate, over a headless state signing up
// with the local relay program.

#include "app/data/account_slots.h"
#include "app/data/app_pin.h"
#include "app/data/secure_store.h"
#include "app/screens/onboarding/eula_screen.h"
#include "app/screens/onboarding/legal_screen.h"
#include "app/screens/onboarding/tour_screen.h"
#include "app/screens/security/pin_ask_page.h"
#include "app/screens/security/pin_setup_gate.h"
#include "app/screens/security/recovery_phrase_screen.h"
#include "app/state/chats/chats_family.h"
#include "tests/screens/relay_program_fixture.h"
#include "tests/support/manual_clock.h"

#include <coroutine>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace velkani::test {
namespace {

// The keyring that never answers a write: the start hangs as it does when
// the desktop's secure store will not open.
class SilentKeyring : public MemorySecureBackend {
public:
    // The awaiter below suspends this coroutine and drops its handle, so nothing can resume it.
    // Whoever awaits a write waits for good: it neither succeeds nor throws. Only writes are
    // overridden here; the rest of the backend behaves as the in-memory one.
    QCoro::Task<> write(QString, QString) override
    {
        // Returning false from await_ready forces the suspension, and an await_suspend that
        // returns void hands control back to the caller. await_resume has to exist for the type to
        // compile, but is not reached.
        struct Never {
            bool await_ready() const noexcept { return false; }
            void await_suspend(std::coroutine_handle<>) const noexcept { }
            void await_resume() const noexcept { }
        };
        co_await Never {};
    }
};

const char kEulaScene[] = R"(
    import QtQuick
    import QtQuick.Controls.Basic
    import Velkani.Screens
    Window {
        width: 420; height: 760; visible: true
        property alias stack: stack
        StackView {
            id: stack
            anchors.fill: parent
            initialItem: EulaScreen {}
        }
    })";

// Adds two controls to the relay fixture: time that the test moves by hand, and a way to swap the
// secure store underneath the state. Call useBackend before load, so that the scene is built over
// the new state.
class OnboardingScreens : public RelayProgramScreenTest {
protected:
    // A fresh state over `backend`, in place of the fixture's.
    void useBackend(SecureBackend& backend)
    {
        // The order matters. The scope lets go of the old state before it is destroyed, so it
        // holds no dangling pointer, and the backend is installed before the new state is built.
        // The backend is passed by address and not owned, so it must outlive whatever still uses
        // it.
        AppScope::instance().release(m_state.get());
        m_state.reset();
        SecureBackend::setInstance(&backend);
        m_state = std::make_unique<AppState>(StateRole::headless);
        m_state->setConversations({});
        AppScope::instance().setState(m_state.get());
    }
    // Searches the loaded window, so a scene must be loaded first. The result is null when the
    // scene holds no such controller, and busy() dereferences it unchecked.
    EulaController* eula() const { return m_window->findChild<EulaController*>(); }
    bool busy() const { return eula()->busy(); }

    // GoogleTest builds a new fixture for each test, so the advances made in one test do not carry
    // over into the next.
    ManualClock m_clock;
};

TEST_F(OnboardingScreens, a_quick_start_that_ends_at_once_stays_busy_for_700_ms)
{
    ASSERT_TRUE(ensureCipherLibrary());
    load(kEulaScene);
    tapShown("eula.accept");
    ASSERT_TRUE(busy());
    // While the start is under way the note takes the place of the "already use" link, so the
    // other road cannot be opened halfway through.
    EXPECT_TRUE(visibleNamed(u"eula.busy-note"_s));
    EXPECT_FALSE(visibleNamed(u"eula.already-use"_s));
    // The local relay signs the account up while the clock stands still.
    VELKANI_WAIT_TRUE(state().onboarded());
    EXPECT_EQ(state().relayStatus(), RelayStatus::registered);
    QObject* screen = find<QObject>("eula-screen");
    EXPECT_TRUE(screen->property("holding").toBool());
    // The hold is tested on both sides of its limit: at 699 ms the screen must still be holding
    // although sign-up is done, and 1 ms more, 700 in all, lets it give way. Draining the events
    // first gives an early release the chance to show itself.
    m_clock.advance(699ms);
    test::drainEvents();
    EXPECT_TRUE(screen->property("holding").toBool());
    m_clock.advance(1ms);
    VELKANI_WAIT_TRUE(screen->property("gaveWay").toBool());
    EXPECT_TRUE(state().values().eulaAccepted);
}

TEST_F(OnboardingScreens, a_start_that_hangs_gives_the_time_out_sentence_at_25_s_and_a_retry_joins_it)
{
    static SilentKeyring keyring; // its waits outlive the test
    useBackend(keyring);
    load(kEulaScene);
    tapShown("eula.accept");
    // 24,999 ms is one short of the limit, so the screen must still be busy; the next millisecond
    // makes 25,000 and brings the error.
    m_clock.advance(24'999ms);
    test::drainEvents();
    EXPECT_TRUE(busy());
    m_clock.advance(1ms);
    VELKANI_WAIT_TRUE(!busy());
    EXPECT_EQ(eula()->errorText(), EulaController::kTimedOut);
    ASSERT_TRUE(visibleNamed(u"identity-error"_s));
    // "Try again" waits for the start still under way rather than beginning another.
    tapShown("identity-error.retry");
    EXPECT_TRUE(busy());
    // The retry gets a full 25 s of its own, counted from the second tap, although the start it
    // joins has been waiting since the first. The clock has then moved 50,000 ms in all.
    m_clock.advance(25'000ms);
    VELKANI_WAIT_TRUE(!busy());
    EXPECT_EQ(eula()->errorText(), EulaController::kTimedOut);
    // The write never finished, so neither wait may leave an identity behind.
    EXPECT_FALSE(state().identity().has_value());
}

TEST_F(OnboardingScreens, with_the_welcome_back_gate_only_the_acceptance_is_recorded)
{
    state().update([](AppStateValues& v) { v.welcomeBackGate = true; });
    load(kEulaScene);
    tapShown("eula.accept");
    VELKANI_WAIT_TRUE(state().values().eulaAccepted);
    // The checks that follow are about things that must not happen. Draining the events first lets
    // a sign-up begun by mistake come to light before they run.
    test::drainEvents();
    EXPECT_FALSE(busy());
    EXPECT_FALSE(state().identity().has_value());
    EXPECT_FALSE(state().onboarded());
}

TEST_F(OnboardingScreens, the_already_use_sheet_offers_sign_in_only_with_a_remembered_account)
{
    // The pass without an account has to come first, because nothing in the loop forgets the
    // account that the second pass remembers.
    for (const bool remembered : { false, true }) {
        SCOPED_TRACE(remembered);
        if (remembered)
            await(AccountSlots::remember(u"a1"_s, u"night_owl"_s, u"0d9c8b7a-6f5e-4d3c-2b1a-0f9e8d7c6b5a"_s));
        load(kEulaScene);
        tapShown("eula.already-use");
        VELKANI_WAIT_TRUE(visibleNamed(u"already-use.link"_s) != nullptr);
        EXPECT_TRUE(visibleNamed(u"already-use.restore"_s));
        // One comparison covers both passes: the sign-in row must be absent when remembered is
        // false and present when it is true.
        EXPECT_EQ(visibleNamed(u"already-use.sign-in"_s) != nullptr, remembered);
        // Restoring counts as accepting the terms, whatever follows.
        EXPECT_FALSE(state().values().eulaAccepted);
        tapShown("already-use.restore");
        VELKANI_WAIT_TRUE(state().values().eulaAccepted);
        // Clears up for the next pass. The acceptance just recorded would otherwise make the check
        // before the restore tap fail the second time round.
        m_window.reset();
        state().update([](AppStateValues& v) { v.eulaAccepted = false; });
    }
}

TEST_F(OnboardingScreens, the_sixth_term_names_the_licence_and_the_source_when_set)
{
    EXPECT_TRUE(EulaController::openCoreText(u"AGPL-3.0"_s, u"https://example.org/velkani"_s)
                    .contains(u"under the AGPL-3.0, published at https://example.org/velkani."_s));
    // With no source address the "published at" clause drops out whole, and the full stop comes
    // straight after the licence name.
    const QString alone = EulaController::openCoreText(u"AGPL-3.0"_s, QString());
    EXPECT_TRUE(alone.contains(u"under the AGPL-3.0. Anyone"_s));
    EXPECT_TRUE(alone.endsWith(u"An independent security audit of the full product is in progress."_s));
}

// The %1 is filled with the name of a document before the scene is loaded, so one scene serves
// both the copies that exist and one that does not.
const char kLegalScene[] = R"(
    import QtQuick
    import Velkani.Screens
    Window {
        width: 420; height: 760; visible: true
        LegalScreen { objectName: "legal"; anchors.fill: parent; doc: "%1" }
    })";

TEST_F(OnboardingScreens, legal_copies_load_once_each_and_a_missing_one_shows_the_fallback)
{
    // arg() works on a QString while load takes plain characters. The byte array owns the
    // characters that constData() points to, so it is kept as a local.
    const QByteArray privacy = QString::fromUtf8(kLegalScene).arg(u"privacy"_s).toUtf8();
    load(privacy.constData());
    // Gives an empty string while no title is visible, which lets the wait below start before the
    // copy has arrived.
    auto title = [&] {
        QQuickItem* shown = visibleNamed(u"legal.title"_s);
        return shown ? shown->property("english").toString() : QString();
    };
    VELKANI_WAIT_EQ(title(), u"Velkani Privacy Policy"_s);
    EXPECT_FALSE(visibleNamed(u"legal.fallback"_s));
    auto* documents = m_window->findChild<LegalDocuments*>();
    // Privacy is already open, so the tabs go terms, privacy, terms. That makes four showings of
    // two documents, and the count of 2 proves that going back to a tab does not read its copy
    // again.
    for (const char* tab : { "legal.tab-terms", "legal.tab-privacy", "legal.tab-terms" })
        tapShown(tab);
    VELKANI_WAIT_EQ(title(), u"Velkani Terms of Use"_s);
    EXPECT_EQ(documents->reads(), 2);

    const QByteArray missing = QString::fromUtf8(kLegalScene).arg(u"cookies"_s).toUtf8();
    load(missing.constData());
    // Looked up without waiting, so the fallback must already be showing when load returns.
    QQuickItem* fallback = visibleNamed(u"legal.fallback"_s);
    ASSERT_TRUE(fallback);
    const QString text = fallback->property("english").toString();
    EXPECT_TRUE(text.startsWith(u"This build could not read its own copy of the policy."_s));
    EXPECT_TRUE(text.contains(Deployment::current().webOrigin + u"/privacy and "_s));
    EXPECT_TRUE(text.endsWith(Deployment::current().webOrigin + u"/terms."_s));
}

const char kTourScene[] = R"(
    import QtQuick
    import Velkani.Screens
    Window {
        width: 420; height: 760; visible: true
        TourOverlay { anchors.fill: parent }
    })";

TEST_F(OnboardingScreens, the_tour_without_a_handle_asks_for_one_and_skip_leaves_discovery_to_the_home)
{
    state().update([](AppStateValues& v) { v.tourSeen = false; });
    load(kTourScene);
    EXPECT_TRUE(
        find<QObject>("tour.text")->property("english").toString().startsWith(u"Pick the :Handle people see"_s));
    // The first 26 characters are exactly the sentence with the handle in it: 16 up to and
    // including the space after "is", then 10 for ":night_owl". Whatever follows is left
    // unchecked.
    EXPECT_EQ(TourController::handleText(u"night_owl"_s).left(26), u"Your :Handle is :night_owl"_s);
    tapShown("tour.next");
    EXPECT_EQ(find<QObject>("tour.title")->property("english").toString(), u"Save your 12 words"_s);
    // Skipping from the second step counts as having seen the tour, just as the two checks below
    // require, and leaves a mark in the chats state for discovery to follow.
    tapShown("tour.skip");
    EXPECT_TRUE(state().values().tourSeen);
    EXPECT_TRUE(state().chats().discoveryAfterTour());
}

const char kGateScene[] = R"(
    import QtQuick
    import Velkani.Screens
    Window {
        width: 420; height: 800; visible: true
        PinSetupGate { anchors.fill: parent }
    })";

// Sends real key clicks to the window, one for each digit, so the scene must already be loaded.
// There is no Enter key: the gate acts by itself once the sixth digit is in.
void typeDigits(QQuickWindow* window, const QString& digits)
{
    for (const QChar digit : digits)
        QTest::keyClick(window, digit.toLatin1());
}

TEST_F(OnboardingScreens, a_four_digit_pin_record_asks_for_six)
{
    // The record goes straight into the backend under the store's own key, which puts a four-digit
    // PIN in place without passing through the set-up gate. The lowest iteration count allowed
    // keeps the hashing short.
    m_backend.entries()[SecureStore::_k(u"velkani.app_pin"_s)]
        = await(AppPin::makeRecord(u"1357"_s, AppPin::kMinIterations));
    // Must run after the record is planted and before the scene loads, so that the gate opens over
    // settings read from the prepared store.
    await(state().loadSettings());
    load(kGateScene);
    EXPECT_EQ(find<QObject>("pin-gate.title")->property("english").toString(), u"PINs are now 6 digits"_s);
}

TEST_F(OnboardingScreens, choosing_offline_fails_with_a_sentence_and_offers_not_now)
{
    load(kGateScene);
    auto* gate = m_window->findChild<PinSetupGateController*>();
    ASSERT_TRUE(gate->choosing());
    EXPECT_EQ(gate->title(), u"Choose your Velkani PIN"_s);
    typeDigits(m_window.get(), u"482916"_s);
    EXPECT_EQ(gate->title(), u"Enter it again"_s);
    // The last digit differs, so the gate drops both entries and returns to the first step. That
    // is why the matching PIN is then typed twice and not once.
    typeDigits(m_window.get(), u"482917"_s);
    EXPECT_EQ(gate->errorText(), PinSetupGateController::kMismatch);
    EXPECT_EQ(gate->title(), u"Choose your Velkani PIN"_s);
    typeDigits(m_window.get(), u"482916"_s);
    typeDigits(m_window.get(), u"482916"_s);
    VELKANI_WAIT_TRUE(gate->offerLater());
    EXPECT_TRUE(gate->errorText().contains(u"online"_s));
    tapShown("pin-gate.not-now");
    EXPECT_TRUE(state().values().pinSetupDeferred);
}

// A StackView sizes its items to fill itself. The Rectangle takes that stretching, so the card
// inside keeps its width of 400.
const char kPhraseScene[] = R"(
    import QtQuick
    import QtQuick.Controls.Basic
    import Velkani.Screens
    Window {
        width: 520; height: 800; visible: true
        StackView {
            objectName: "navigator"
            anchors.fill: parent
            initialItem: Rectangle { SettingsPhraseCard { width: 400 } }
        }
    })";

TEST_F(OnboardingScreens, the_phrase_shows_once_revealed_and_done_clears_the_pending_mark)
{
    const QString phrase
        = u"abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about"_s;
    // Both entries must be in the store before loadSettings reads it; the assertion after it
    // confirms that the pending mark was picked up.
    m_backend.entries()[SecureStore::_k(u"velkani.mnemonic"_s)] = phrase;
    m_backend.entries()[SecureStore::_k(u"velkani.phrase_pending"_s)] = u"1792666000000"_s;
    await(state().loadSettings());
    ASSERT_TRUE(state().settings().ui.phrasePendingSince);
    load(kPhraseScene);
    tapShown("phrase-card-save");
    VELKANI_WAIT_TRUE(visibleNamed(u"recovery-phrase-screen"_s) != nullptr);
    // The stack takes no taps while the page comes in.
    QQuickItem* navigator = find("navigator");
    VELKANI_WAIT_TRUE(!navigator->property("busy").toBool());
    auto* page = m_window->findChild<RecoveryPhraseController*>();
    ASSERT_TRUE(page);
    // The controller holds the words before they are revealed, so revealing changes what is shown
    // and not what is loaded.
    EXPECT_EQ(page->words().join(u' '), phrase);
    QQuickItem* done = visibleNamed(u"phrase-done"_s);
    ASSERT_TRUE(done);
    // Before the words show, the tick does nothing and "Done" stays off.
    tapShown("phrase-saved");
    EXPECT_FALSE(page->saved());
    EXPECT_FALSE(done->isEnabled());
    tapShown("phrase-reveal");
    EXPECT_TRUE(page->revealed());
    tapShown("phrase-saved");
    EXPECT_TRUE(done->isEnabled());
    // The tick is a toggle: this tap takes it off and "Done" goes dead again. The next one puts it
    // back, without which the tap on "Done" would do nothing.
    tapShown("phrase-saved");
    EXPECT_FALSE(done->isEnabled());
    tapShown("phrase-saved");
    tapShown("phrase-done");
    VELKANI_WAIT_TRUE(!state().settings().ui.phrasePendingSince.has_value());
    // The mark must be gone from the store as well as from the settings, or the next loadSettings
    // would bring it back.
    EXPECT_EQ(m_backend.entries().count(SecureStore::_k(u"velkani.phrase_pending"_s)), 0u);
    VELKANI_WAIT_TRUE(visibleNamed(u"recovery-phrase-screen"_s) == nullptr);
}

TEST_F(OnboardingScreens, a_locked_pin_request_opens_the_pad_when_its_countdown_ends)
{
    PinAskController page;
    // The lock is given as a moment in milliseconds and not as a duration: now plus 3,000 reads as
    // 3 s, then 1 s after 2,000 have passed, and it opens at 3,000. No events are drained in
    // between, so the page must follow the clock within advance itself.
    page.setAsk({ { u"kind"_s, u"confirm"_s }, { u"lockedUntil"_s, Clock::instance().nowMs() + 3'000 } });
    EXPECT_TRUE(page.locked());
    EXPECT_EQ(page.hintText(), u"Too many wrong PINs. Try again in 3 s"_s);
    m_clock.advance(2'000ms);
    EXPECT_EQ(page.hintText(), u"Too many wrong PINs. Try again in 1 s"_s);
    m_clock.advance(1'000ms);
    EXPECT_FALSE(page.locked());
    page.setAsk({ { u"kind"_s, u"confirm"_s }, { u"triesLeft"_s, 2 } });
    EXPECT_EQ(page.hintText(), u"2 tries left"_s);
}

TEST_F(OnboardingScreens, choosing_on_the_pin_page_takes_the_pin_twice)
{
    PinAskController page;
    page.setAsk({ { u"kind"_s, u"choose"_s } });
    QStringList answers;
    // Records each answer as "kind:pin". Comparing the whole list at the end shows that the
    // mismatched round sent nothing and the matching pair sent a single answer.
    QObject::connect(&page, &PinAskController::answered,
        [&](const QString& answer, const QString& pin) { answers << answer + u":"_s + pin; });
    page.typed(u"482916"_s);
    EXPECT_EQ(page.title(), u"Enter it again"_s);
    page.typed(u"482917"_s);
    EXPECT_EQ(page.errorText(), PinSetupGateController::kMismatch);
    EXPECT_EQ(page.title(), u"Choose a new Velkani PIN"_s);
    page.typed(u"482916"_s);
    page.typed(u"482916"_s);
    EXPECT_EQ(answers, QStringList { u"typed:482916"_s });
}

// Needs no state or window, so it runs without the fixture. The argument is in seconds: 0 means no
// delay and gives the bare "Saved.", 7,200 / 3,600 gives 2 hours, and 1,800, which is under one
// hour, is worded "within an hour" instead of as a number.
TEST(PinSetupGateTexts, a_queued_change_names_its_hours)
{
    EXPECT_EQ(PinSetupGateController::savedText(0), u"Saved."_s);
    EXPECT_EQ(PinSetupGateController::savedText(7'200),
        u"Saved. Your new PIN opens Velkani here now, and your account takes it in 2 hours (this device joined it "
        u"recently)."_s);
    EXPECT_TRUE(PinSetupGateController::savedText(1'800).contains(u"within an hour"_s));
}

} // namespace
} // namespace velkani::test
