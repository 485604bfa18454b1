// The support pass through the real state and the local relay as the
// support board: the gate's code travels the live channel to the relay-event
// handler, the kept pass is reused only while it has uses and more than 30 s,
// and every failure is one sentence; neither the pass nor the code is ever
// logged, by the app or the relay.

#include "app/diag/event_log.h"
#include "app/net/relay/board_api.h"
#include "app/state/support/support_family.h"
#include "tests/state/relay_fixture.h"
#include "tests/support/wait.h"

using namespace Qt::StringLiterals;

namespace velkani::test {
namespace {

// The main relay plays the support board for this binary.
const bool kBoardServed = (LocalRelay::serveBoard = true);

const QString kStartPath = u"/api/board/gate/start"_s;
const QString kConfirmPath = u"/api/board/gate/confirm"_s;

// pass() runs the whole exchange: it posts the start, waits for the gate's code on the live
// channel and posts the confirm. Tests either leave this to the relay's own board or put hooks
// over one or both paths; a hooked start issues no code, so such a test sends the codes itself.
class SupportPassTest : public RelayStateTest {
protected:
    void SetUp() override
    {
        // The constant's initialiser is what sets LocalRelay::serveBoard, during static
        // initialisation and so before the first set-up.
        ASSERT_TRUE(kBoardServed);
        RelayStateTest::SetUp();
        ASSERT_TRUE(relay().gates);
        relay::BoardGateOptions& options = relay().gates->options();
        // The whole struct is replaced, so limits changed by an earlier test go back to their
        // defaults. With waitMs at 0 a second gate can start at once, and nowMs makes the board's
        // times follow the app's clock.
        options = relay::BoardGateOptions { .waitMs = 0, .nowMs = [] { return Clock::instance().nowMs(); } };
        // The codes still go to the live channel; the test also keeps them.
        options.onCode = [this](const QString& account, const Json& payload) {
            m_codes.push_back(qstr(payload["otp"].get<std::string>()));
            relay().live->push(account, u"verify:code"_s, payload);
        };
    }

    size_t gateStarts() const { return statuses("POST", kStartPath).size(); }
    // The passes that read their gate's answer and wait for its code: the
    // board having the request does not mean the answer was read yet.
    size_t codeWaits() const { return count(u"support"_s, u"pass_code_wait"); }

    using QCoroTask = QCoro::Task<QString>;
    QCoroTask pass() { return state().support().boardPassForTicket(BoardApi()); }

    // The pass, or the sentence of the failure.
    static QString outcome(QCoroTask task)
    {
        // Only SupportPassError becomes text; another exception passes through and fails the test.
        // The tests tell a failure from a pass by the "error: " in front.
        try {
            return await(std::move(task));
        } catch (const SupportPassError& error) {
            return u"error: "_s + error.sentence();
        }
    }

    // Hooks answer `path` with this status and JSON body; a body with "%1"
    // gets a count of the hook's answers, so each pass differs.
    void answer(const QString& path, int status, const char* body)
    {
        // Shared, so that copies of the hook count together. Each call of answer() begins a new
        // count, so after clearHooks() and another answer() the first pass is hook-pass-1 again.
        auto answers = std::make_shared<int>(0);
        relay().server->addHook(
            [path, status, body, answers](const relay::RelayRequest& r) -> std::optional<relay::HookAction> {
                if (r.path != path)
                    return std::nullopt;
                QString text = QString::fromUtf8(body);
                if (text.contains(u"%1"_s))
                    text = text.arg(++*answers);
                return relay::HookAction::answer(relay::RelayResponse::text(status, text.toUtf8(), "application/json"));
            });
    }

    // No event of the app and no line of the relay's log holds `secret`.
    void expectNeverLogged(const QString& secret) const
    {
        const auto events = EventLog::instance().events();
        for (size_t i = m_mark; i < events.size(); ++i)
            EXPECT_FALSE(events[i].line().contains(secret)) << events[i].line().toStdString();
        for (const Json& line : LocalRelay::get().server->log())
            EXPECT_EQ(line.dump().find(secret.toStdString()), std::string::npos) << line.dump();
    }

    std::vector<QString> m_codes;
};

TEST_F(SupportPassTest, the_relays_code_for_the_gate_buys_a_pass_that_serves_its_uses_and_is_never_logged)
{
    connectLive();
    relay().gates->options().passUses = 3;
    const QString first = outcome(pass());
    ASSERT_FALSE(first.startsWith(u"error"_s)) << first.toStdString();
    EXPECT_EQ(gateStarts(), 1u);
    EXPECT_EQ(logged(u"relay"_s, u"verify_code_app"), std::vector<std::string> { R"({"taken":true})" });
    EXPECT_EQ(logged(u"support"_s, u"pass_ok"), std::vector<std::string> { R"({"uses":3})" });

    // The second and third use of the same pass; the fourth request, below, finds it used up and
    // starts the second gate.
    EXPECT_EQ(outcome(pass()), first);
    EXPECT_EQ(outcome(pass()), first);
    EXPECT_EQ(gateStarts(), 1u) << "three uses, one gate";
    const QString second = outcome(pass());
    EXPECT_NE(second, first);
    EXPECT_FALSE(second.startsWith(u"error"_s)) << second.toStdString();
    EXPECT_EQ(gateStarts(), 2u);

    ASSERT_EQ(m_codes.size(), 2u);
    for (const QString& secret : { first, second, m_codes[0], m_codes[1] })
        expectNeverLogged(secret);
}

TEST_F(SupportPassTest, a_kept_pass_is_reused_only_while_more_than_30_seconds_of_it_are_left)
{
    connectLive();
    const struct {
        const char* name;
        qint64 lifeMs;
        bool reused;
    } rows[] = {
        { "31 s left", 31'000, true },
        { "30 s left", 30'000, false },
        { "29 s left", 29'000, false },
    };
    // Two uses leave one over after a row's first request, so whether the second request gets the
    // same pass depends on the time left alone.
    relay().gates->options().passUses = 2;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        relay().gates->options().passLifeMs = row.lifeMs;
        // The clock stands still, so the time left is the full passLifeMs. With 31 s the two
        // requests cost one gate and use the pass up. With 30 s they cost two, and though the
        // second pass has a use left, its 30 s are too few for the next row to begin with it.
        const size_t before = gateStarts();
        const QString kept = outcome(pass());
        ASSERT_FALSE(kept.startsWith(u"error"_s)) << kept.toStdString();
        const QString next = outcome(pass());
        EXPECT_EQ(next == kept, row.reused);
        EXPECT_EQ(gateStarts(), before + (row.reused ? 1u : 2u));
    }
}

TEST_F(SupportPassTest, a_pass_without_an_end_lasts_25_minutes_and_a_pass_for_one_use_is_not_reused)
{
    connectLive();
    answer(kConfirmPath, 200, R"({"pass":"hook-pass-%1"})");
    EXPECT_EQ(outcome(pass()), u"hook-pass-1"_s);
    EXPECT_EQ(outcome(pass()), u"hook-pass-2"_s) << "one use: a new gate";
    EXPECT_EQ(gateStarts(), 2u);

    relay().server->clearHooks();
    // Nine uses and no end, so only the default life can stop the reuse.
    answer(kConfirmPath, 200, R"({"pass":"hook-pass-%1","uses":9})");
    EXPECT_EQ(outcome(pass()), u"hook-pass-1"_s);
    // Time passes with the channel down (the relay refuses its joins), so no
    // heartbeat waits for an answer meanwhile; a kept pass needs no channel.
    relay().control->holdDevices(u"device_blocked"_s);
    // The hold is set before the sockets close, or the app could join again as soon as they do.
    relay().live->closeSockets();
    VELKANI_WAIT_TRUE(!state().channelLive());
    advance(std::chrono::milliseconds(SupportPass::kDefaultLifeMs - 31'000));
    EXPECT_EQ(outcome(pass()), u"hook-pass-1"_s) << "31 s left of 25 minutes";
    // 25 minutes are 1,500 s: 1,469 have passed, which left 31, and two more leave 29. A new gate
    // needs the channel, so the sentence about the connection shows that the kept pass was given
    // up.
    advance(std::chrono::seconds(2));
    EXPECT_TRUE(outcome(pass()).startsWith(u"error: Velkani is not connected right now"_s))
        << "29 s left of 25 minutes: a new gate is due";
}

TEST_F(SupportPassTest, each_board_refusal_or_failure_becomes_its_sentence)
{
    connectLive();
    // The board's retry_after fills the %1; when its answer has none, the app says 60 seconds.
    const QString waitAgain
        = u"error: A confirmation was asked for a moment ago. Wait %1 seconds, then tap Send again."_s;
    const struct {
        const char* name;
        std::function<void()> arrange;
        QString sentence;
    } rows[] = {
        { "wait without a time", [this] { answer(kStartPath, 429, R"({"error":"wait"})"); }, waitAgain.arg(60) },
        { "wait with a time", [this] { answer(kStartPath, 429, R"({"error":"wait","retry_after":17})"); },
            waitAgain.arg(17) },
        { "start refused", [this] { answer(kStartPath, 400, R"({"error":"bad_gate"})"); },
            u"error: The support board could not confirm this ticket (bad_gate). Try again in a moment."_s },
        { "start unreachable",
            [this] {
                relay().server->addHook([](const relay::RelayRequest& r) -> std::optional<relay::HookAction> {
                    return r.path == kStartPath ? std::optional(relay::HookAction::drop()) : std::nullopt;
                });
            },
            u"error: Could not reach the support board. Check the connection and try again."_s },
        { "confirm refused", [this] { answer(kConfirmPath, 403, "{}"); },
            u"error: The support board could not confirm this ticket (http_403). Try again in a moment."_s },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Without this the hook of the row before would still answer. No row yields a pass, so
        // none is kept for the next. The last row leaves the start to the relay's own board and
        // refuses only the confirm; its empty object names no error, so the sentence shows
        // http_403.
        relay().server->clearHooks();
        row.arrange();
        EXPECT_EQ(outcome(pass()), row.sentence);
    }
}

TEST_F(SupportPassTest, the_boards_own_wait_between_two_gates_reaches_the_user_with_its_time)
{
    connectLive();
    relay().gates->options().waitMs = 60'000;
    // With a single use the next request needs a gate of its own, and it comes 15 s into the
    // board's wait of 60 s: 45 s are left.
    relay().gates->options().passUses = 1;
    ASSERT_FALSE(outcome(pass()).startsWith(u"error"_s));
    advanceLive(std::chrono::seconds(15));
    EXPECT_EQ(
        outcome(pass()), u"error: A confirmation was asked for a moment ago. Wait 45 seconds, then tap Send again."_s);
    // The second start did go out and was refused by the board; the app does not hold it back
    // itself.
    EXPECT_EQ(statuses("POST", kStartPath), (std::vector<int> { 200, 429 }));
}

TEST_F(SupportPassTest, without_the_live_channel_or_in_the_decoy_session_no_gate_is_started)
{
    const QString offline
        = u"error: Velkani is not connected right now, so it cannot confirm this ticket comes from you. Connect to "_s
          u"the internet, wait a moment for Velkani to connect, then tap Send again."_s;
    state();
    EXPECT_EQ(outcome(pass()), offline) << "never connected";
    connectLive();
    // The channel is live here, yet the decoy session gives the same sentence and the same empty
    // log entry as being offline.
    state().update([](AppStateValues& v) { v.duressActive = true; });
    EXPECT_EQ(outcome(pass()), offline) << "the decoy session";
    EXPECT_EQ(logged(u"support"_s, u"pass_offline"), (std::vector<std::string> { "{}", "{}" }));
    EXPECT_EQ(gateStarts(), 0u);
}

TEST_F(SupportPassTest, a_second_request_takes_over_the_wait_and_the_first_ones_end_leaves_it_open)
{
    connectLive();
    const QString account = *stored(u"velkani.account_id"_s);
    // The hook answers in place of the board, so no code goes out by itself and the test decides
    // when one comes.
    answer(kStartPath, 200, R"({"gate":"hook-gate-%1"})");
    answer(kConfirmPath, 200, R"({"pass":"hook-pass-%1"})");
    QCoroTask first = pass();
    // The clock may move only once the request waits for its code: time that passes earlier would
    // not count toward its 30 s.
    VELKANI_WAIT_EQ(codeWaits(), 1u);
    advanceLive(std::chrono::seconds(20));
    QCoroTask second = pass();
    VELKANI_WAIT_EQ(codeWaits(), 2u);
    // This makes 31 s for the first request, past its limit of 30, but only 11 s for the second,
    // which waits on.
    advanceLive(std::chrono::seconds(11));
    EXPECT_TRUE(outcome(std::move(first)).startsWith(u"error: The confirmation did not reach Velkani."_s));

    // A code for the first gate is not the second's; its own code is.
    relay().control->sendVerifyCode(
        account, Json { { "ticket", "t-1" }, { "otp", "111111" }, { "purpose", "app" }, { "gate", "hook-gate-1" } });
    // Each result is awaited before the next code is sent, so the order of the two entries below
    // is fixed.
    VELKANI_WAIT_EQ(count(u"relay"_s, u"verify_code_app"), 1u);
    relay().control->sendVerifyCode(
        account, Json { { "ticket", "t-2" }, { "otp", "222222" }, { "purpose", "app" }, { "gate", "hook-gate-2" } });
    VELKANI_WAIT_EQ(count(u"relay"_s, u"verify_code_app"), 2u);
    ASSERT_EQ(logged(u"relay"_s, u"verify_code_app"),
        (std::vector<std::string> { R"({"taken":false})", R"({"taken":true})" }));
    // The 1 shows that this was the first confirm the hook answered: the request that timed out
    // never sent one.
    EXPECT_EQ(outcome(std::move(second)), u"hook-pass-1"_s);
}

TEST_F(SupportPassTest, a_code_that_never_comes_ends_the_wait_after_30_seconds_and_a_late_code_is_not_taken)
{
    connectLive();
    const QString account = *stored(u"velkani.account_id"_s);
    answer(kStartPath, 200, R"({"gate":"hook-gate"})");
    QCoroTask waiting = pass();
    VELKANI_WAIT_EQ(codeWaits(), 1u);
    advanceLive(std::chrono::seconds(29));
    EXPECT_EQ(count(u"support"_s, u"pass_code_timeout"), 0u);
    advanceLive(std::chrono::seconds(2));
    EXPECT_EQ(outcome(std::move(waiting)),
        u"error: The confirmation did not reach Velkani. Check that Velkani is connected, then tap Send again."_s);
    EXPECT_EQ(logged(u"support"_s, u"pass_code_timeout"), std::vector<std::string> { "{}" });

    // The code names the right gate, but no request waits for it any more, so it is not taken and
    // no confirm follows.
    relay().control->sendVerifyCode(
        account, Json { { "ticket", "late-1" }, { "otp", "123456" }, { "purpose", "app" }, { "gate", "hook-gate" } });
    VELKANI_WAIT_EQ(count(u"relay"_s, u"verify_code_app"), 1u);
    EXPECT_EQ(logged(u"relay"_s, u"verify_code_app"), std::vector<std::string> { R"({"taken":false})" });
    EXPECT_EQ(statuses("POST", kConfirmPath).size(), 0u);
}

} // namespace
} // namespace velkani::test

namespace velkani::test {
namespace {

TEST_F(SupportPassTest, only_a_code_naming_this_devices_gate_is_used_also_when_it_comes_with_the_gates_answer)
{
    connectLive();
    const QString account = *stored(u"velkani.account_id"_s);
    // The board sends its codes as it answers the start, so they may reach
    // the app before or after the gate's id: only the named gate's is used.
    const auto startSending = [this, account](std::vector<Json> codes) {
        // Removes the hooks of an earlier call, whose start would still send the old codes.
        relay().server->clearHooks();
        relay().server->addHook(
            [this, account, codes](const relay::RelayRequest& r) -> std::optional<relay::HookAction> {
                if (r.path != kStartPath)
                    return std::nullopt;
                // Sent inside the hook, before the start's answer is returned, so the codes can
                // overtake the gate's id.
                for (const Json& code : codes)
                    relay().control->sendVerifyCode(account, code);
                return relay::HookAction::answer(
                    relay::RelayResponse::text(200, R"({"gate":"hook-gate"})", "application/json"));
            });
        answer(kConfirmPath, 200, R"({"pass":"hook-pass-%1"})");
    };
    const auto code = [](const char* ticket, const char* otp, std::optional<const char*> gate) {
        Json payload { { "ticket", ticket }, { "otp", otp }, { "purpose", "app" } };
        if (gate)
            payload["gate"] = *gate;
        return payload;
    };

    // One code names no gate and the other a different one. Both reach the app, yet the request
    // runs past its 30 s and posts no confirm.
    startSending({ code("t-none", "111111", std::nullopt), code("t-other", "222222", "other-gate") });
    QCoroTask waiting = pass();
    VELKANI_WAIT_EQ(count(u"relay"_s, u"verify_code_app"), 2u);
    advanceLive(std::chrono::seconds(31));
    EXPECT_TRUE(outcome(std::move(waiting)).startsWith(u"error: The confirmation did not reach Velkani."_s));
    EXPECT_EQ(statuses("POST", kConfirmPath).size(), 0u);
    EXPECT_EQ(logged(u"relay"_s, u"verify_code_app")[0], R"({"taken":false})") << "a code naming no gate";

    startSending({ code("t-mine", "333333", "hook-gate") });
    // startSending() has put in a new confirm hook, so the count is at 1 again. The two foreign
    // codes from before do not keep the right one from being taken.
    EXPECT_EQ(outcome(pass()), u"hook-pass-1"_s);
    EXPECT_EQ(logged(u"relay"_s, u"verify_code_app").back(), R"({"taken":true})");
}

} // namespace
} // namespace velkani::test
