// Sign-in with the account PIN against the local relay, with a scripted PIN
// asker: every prompt the loop shows is recorded, and each answer comes from
// the script in order.

#include "app/data/app_pin.h"
#include "app/data/duress.h"
#include "app/net/relay/relay_exception.h"
#include "app/state/account/pin_sign_in.h"
#include "app/state/account/security_texts.h"
#include "tests/state/account_fixture.h"
#include "tests/support/await.h"

#include <deque>

using namespace Qt::StringLiterals;

namespace velkani {
namespace {

// SetUp gives this PIN to the relay, so any other six digits typed here count as wrong. Its length
// is what makes `appPinDigits` 6 once it becomes the app PIN.
const QString kAccountPin = u"482916"_s;

// Each test starts with a signed-up account that has a PIN at the relay. A test fills `m_script`,
// runs the loop, then reads what the hooks left in the other members: the prompts, the verifier
// stored at each prompt, the wait and the number of cleared resets.
class PinSignInTest : public test::AccountTest {
protected:
    void SetUp() override
    {
        // The order matters: signing up needs a running relay, and the PIN needs an account to
        // belong to.
        AccountTest::SetUp();
        startRelay();
        signUp();
        setRelayPin(kAccountPin);
    }

    // Builds a new loop on each call over the same store. The hooks capture the fixture and write
    // into its members, so a loop must not outlive the test that made it.
    std::unique_ptr<PinSignIn> signIn()
    {
        return std::make_unique<PinSignIn>(m_store, hooks(),
            SignInHooks {
                [this]() -> PinAsker {
                    // The flag is read when the loop fetches its asker, so a test can clear it at
                    // any time before that. An empty `PinAsker` means there is nobody to ask.
                    if (!m_askerInstalled)
                        return {};
                    return [this](PinAsk ask) -> QCoro::Task<PinAnswer> {
                        m_asked.push_back(ask);
                        // Taken at the moment of the prompt, because the store's state after the
                        // run could not tell a verifier deleted before the prompt from one deleted
                        // after it.
                        m_verifierWhenAsked.push_back(stored(u"velkani.pin_verifier"_s));
                        // A used-up script answers with a cancel, so a loop that asks more often
                        // than planned ends instead of hanging, and the extra prompt still shows
                        // in `m_asked`.
                        if (m_script.empty())
                            co_return PinCancelled {};
                        PinAnswer next = m_script.front();
                        m_script.pop_front();
                        co_return next;
                    };
                },
                [this](RelayApi api, const VelkaniIdentity& identity, LoginOptions options) {
                    return loginExisting(std::move(api), identity, std::move(options));
                },
                [this](std::optional<QDateTime> due) -> QCoro::Task<> {
                    m_waitedFor = due;
                    co_return;
                },
                [this]() -> QCoro::Task<> {
                    ++m_resetCleared;
                    co_return;
                },
            });
    }

    std::optional<Credentials> run(PinAskKind kind = PinAskKind::confirm)
    {
        // The temporary loop lives until the end of this full expression, so it is still there
        // while the await runs.
        return test::await(signIn()->loginWithPin(api(), m_identity, kind));
    }

    static QString messageOf(const PinAsk& ask) { return ask.message.value_or(u"(none)"_s); }

    bool m_askerInstalled = true;
    std::deque<PinAnswer> m_script;
    std::vector<PinAsk> m_asked;
    std::vector<std::optional<QString>> m_verifierWhenAsked;
    std::optional<QDateTime> m_waitedFor;
    int m_resetCleared = 0;
};

TEST_F(PinSignInTest, stored_verifier_the_relay_calls_wrong_is_deleted_before_the_user_is_asked)
{
    // This verifier belongs to 777777 while the relay holds 482916, so the silent attempt with it
    // must fail before any prompt appears.
    put(u"velkani.pin_verifier"_s, verifierOf(u"777777"_s));
    m_script = { PinCancelled {} };
    EXPECT_EQ(run(), std::nullopt);
    ASSERT_EQ(m_asked.size(), 1u);
    EXPECT_EQ(m_asked[0].kind, PinAskKind::confirm);
    EXPECT_EQ(m_verifierWhenAsked[0], std::nullopt);
}

TEST_F(PinSignInTest, without_an_asker_the_loop_fails_with_pin_required)
{
    m_askerInstalled = false;
    EXPECT_THROW(run(), RelayPinRequired);
}

TEST_F(PinSignInTest, wrong_pin_asks_again_with_tries_left_then_the_right_one_signs_in_and_becomes_the_app_pin)
{
    // The first answer is refused, and the refusal's sentence arrives with the second prompt. The
    // second answer is the right PIN, so the loop ends there with two prompts in all.
    m_script = { PinTyped { u"111111"_s }, PinTyped { kAccountPin } };
    const std::optional<Credentials> credentials = run();
    ASSERT_TRUE(credentials);
    EXPECT_EQ(credentials->accountId, *m_accountId);
    ASSERT_EQ(m_asked.size(), 2u);
    EXPECT_EQ(messageOf(m_asked[1]), u"That Velkani PIN is not right. 4 tries left before it locks."_s);
    EXPECT_EQ(m_asked[1].triesLeft, 4);

    EXPECT_TRUE(m_settings.appPinSet);
    EXPECT_EQ(m_settings.appPinDigits, 6);
    EXPECT_TRUE(test::await(AppPin::verify(kAccountPin, stored(u"velkani.app_pin"_s))));
    // Exact equality holds because the test clock stands still unless a test advances it.
    EXPECT_EQ(stored(u"velkani.pin_last_typed"_s), QString::number(m_clock.nowMs()));
    EXPECT_EQ(count(u"security"_s, u"pin_set"), 1u);
}

TEST_F(PinSignInTest, lock_asks_again_with_the_lock_sentence_and_its_end)
{
    // With a single try left, one wrong PIN is enough to reach the lock. The script then runs out,
    // so the lock prompt is cancelled and the run returns none.
    editAccount([](Json& doc) { doc["tries_left"] = 1; });
    m_script = { PinTyped { u"111111"_s } };
    EXPECT_EQ(run(), std::nullopt);
    ASSERT_EQ(m_asked.size(), 2u);
    // Relay and test share one clock, so the end of the lock can be computed exactly instead of
    // being checked within a margin.
    const qint64 until = m_clock.nowMs() + m_options.pinLockMs;
    EXPECT_EQ(m_asked[1].lockedUntilMs, until);
    EXPECT_EQ(messageOf(m_asked[1]),
        u"Too many wrong PINs. Try again "_s + whenSentence(QDateTime::fromMSecsSinceEpoch(until))
            + u". Every device of yours has been told."_s);
}

TEST_F(PinSignInTest, forgot_pin_with_a_reset_not_yet_due_records_the_wait_and_fails_pending)
{
    m_script = { PinForgot {} };
    // The run ends in an exception and returns nothing, so the due time can only be seen through
    // the wait hook, which must run before the throw.
    EXPECT_THROW(run(), PinResetPending);
    ASSERT_TRUE(m_waitedFor);
    EXPECT_EQ(m_waitedFor->toMSecsSinceEpoch(), m_clock.nowMs() + m_options.resetDelayMs);
}

TEST_F(PinSignInTest, forgot_pin_with_the_reset_due_goes_to_choosing_and_refuses_bad_and_duress_pins)
{
    // A due time one second in the past makes the reset ready without moving the clock.
    editAccount([this](Json& doc) { doc["reset_due"] = m_clock.nowMs() - 1000; });
    // The check value is made with the store's own salt, because the loop can recognise 605173
    // only if both sides use the same one.
    const QString salt = test::await(m_store->readOrCreateDuressSalt());
    put(u"velkani.duress_check"_s, test::await(Duress::check(salt, u"605173"_s)));
    // Each refusal shows in the prompt after it: 12345 has five digits, 123456 is too easy, 605173
    // is the duress PIN, and 390417 is accepted. That makes five prompts, the first of them the
    // one answered with "forgot".
    m_script = { PinForgot {}, PinTyped { u"12345"_s }, PinTyped { u"123456"_s }, PinTyped { u"605173"_s },
        PinTyped { u"390417"_s } };
    const std::optional<Credentials> credentials = run();
    ASSERT_TRUE(credentials);
    ASSERT_EQ(m_asked.size(), 5u);
    EXPECT_EQ(m_asked[1].kind, PinAskKind::choose);
    EXPECT_EQ(m_asked[1].message, std::nullopt);
    EXPECT_EQ(messageOf(m_asked[2]), u"Use exactly 6 digits."_s);
    EXPECT_EQ(messageOf(m_asked[3]), u"That PIN is too easy to guess. Choose another."_s);
    // The duress PIN gets the same sentence as an easy one, so the prompt gives no hint that it
    // matched something.
    EXPECT_EQ(messageOf(m_asked[4]), u"That PIN is too easy to guess. Choose another."_s);
    EXPECT_EQ(m_resetCleared, 1);
    // The relay keeps a hash of the verifier, so the expected value goes through the same hashing
    // before the two are compared.
    EXPECT_EQ(qstr(m_db->account(*m_accountId)->at("pin").get<std::string>()),
        m_db->secrets().hashed(verifierOf(u"390417"_s)))
        << "the duress PIN never reached the relay";
    EXPECT_TRUE(test::await(AppPin::verify(u"390417"_s, stored(u"velkani.app_pin"_s))));
}

TEST_F(PinSignInTest, cancelling_the_choose_step_of_a_reset_returns_none)
{
    editAccount([this](Json& doc) { doc["reset_due"] = m_clock.nowMs() - 1000; });
    m_script = { PinForgot {}, PinCancelled {} };
    EXPECT_EQ(run(), std::nullopt);
    EXPECT_EQ(m_asked.size(), 2u);
    // The clearing hook belongs to a finished reset; a cancel at the choose step must leave the
    // count at zero.
    EXPECT_EQ(m_resetCleared, 0);
}

TEST_F(PinSignInTest, passkey_paths_on_this_desktop_ask_again_with_their_sentences)
{
    struct Row {
        const char* name;
        bool statusUnknown;
        QString sentence;
    };
    const Row rows[] = {
        { "relay says no passkey recovery", false,
            u"Your passkey was not set up to replace a forgotten PIN. Start a 7-day reset instead, or change the PIN on a device that is still signed in."_s },
        { "status unknown", true,
            u"This device cannot use a passkey (Google Play services and a screen lock are required)."_s },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Drops the hook of an earlier row, so the rows do not depend on their order.
        m_server->clearHooks();
        if (row.statusUnknown)
            m_server->addHook([](const relay::RelayRequest& r) -> std::optional<relay::HookAction> {
                // Only the status request is refused. Returning `nullopt` lets every other request
                // through to the relay's normal handling.
                if (r.path == u"/api/login/verify" && r.body.contains("\"status\""))
                    return relay::HookAction::refuse(503);
                return std::nullopt;
            });
        // The prompts pile up across runs, and the checks below index from the start of this row's
        // run.
        m_asked.clear();
        m_script = { PinForgotPasskey {} };
        EXPECT_EQ(run(), std::nullopt);
        ASSERT_EQ(m_asked.size(), 2u);
        EXPECT_EQ(m_asked[1].kind, PinAskKind::confirm);
        EXPECT_EQ(messageOf(m_asked[1]), row.sentence);
    }
}

TEST_F(PinSignInTest, verifier_of_a_pin_whose_upload_is_owed_is_the_stored_one)
{
    // While an upload is owed, the relay still knows the previous PIN. Typing the new one, 246813,
    // must therefore give the previous verifier, while 135792 matches nothing pending and gets its
    // own.
    const QString owed = verifierOf(u"246813"_s);
    put(u"velkani.pin_pending"_s, owed);
    put(u"velkani.pin_verifier"_s, u"previous-verifier"_s);
    auto loop = signIn();
    EXPECT_EQ(test::await(loop->verifierFor(u"246813"_s)), u"previous-verifier"_s);
    EXPECT_EQ(test::await(loop->verifierFor(u"135792"_s)), verifierOf(u"135792"_s));
}

TEST_F(PinSignInTest, app_pin_equal_to_the_duress_pin_is_refused_as_too_easy)
{
    const QString salt = test::await(m_store->readOrCreateDuressSalt());
    put(u"velkani.duress_check"_s, test::await(Duress::check(salt, u"605173"_s)));
    // A refusal comes back as the sentence to show, not as an exception. The two checks below make
    // sure that nothing was saved before the refusal.
    EXPECT_EQ(test::await(signIn()->setAppPin(u"605173"_s)), u"That PIN is too easy to guess. Choose another."_s);
    EXPECT_FALSE(m_settings.appPinSet);
    EXPECT_EQ(stored(u"velkani.app_pin"_s), std::nullopt);
}

TEST_F(PinSignInTest, a_pin_change_whose_owner_goes_while_it_waits_stops_there_and_stores_nothing)
{
    auto loop = signIn();
    auto setting = loop->setAppPin(u"135790"_s);
    // The loop has to go between the call and the await: the change has started by then but is not
    // finished, and on resuming it must notice that its owner is gone before it writes.
    loop.reset();
    EXPECT_THROW(test::await(std::move(setting)), StateGone);
    EXPECT_FALSE(m_settings.appPinSet);
    EXPECT_EQ(stored(u"velkani.app_pin"_s), std::nullopt);
}

} // namespace
} // namespace velkani
