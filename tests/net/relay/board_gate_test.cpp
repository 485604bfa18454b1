// The support board's account gate against the local relay: a start with
// the board's proof of work hands the account a one-time code, which the
// confirm trades once for a pass; the board's refusals ("wait" with its
// time, wrong codes, used gates) reach the client as board errors with
// their codes, and answers it cannot read fail like a broken connection.

#include "app/net/relay/board_api.h"
#include "app/net/relay/relay_exception.h"
#include "app/net/transport/net_error.h"
#include "relay/board_gates.h"
#include "relay/relay_pow.h"
#include "relay/relay_server.h"
#include "tests/support/await.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <vector>

namespace velkani {
namespace {

using test::await;

// The account most tests start gates for; startError() uses it unless told otherwise.
const QString kAccount = QStringLiteral("acct-gate");
const QString kStartPath = QStringLiteral("/api/board/gate/start");
const QString kConfirmPath = QStringLiteral("/api/board/gate/confirm");
// This is 2026-10-22 10:46:52 UTC in milliseconds, the base for the times expected below.
constexpr qint64 kNow = 1'792'666'012'000;

// Joins the client to the board's gates on a local relay. The codes meant for an account are
// caught in codes instead of being delivered, and the board reads its time from now, so a test
// moves time by changing that field.
class BoardGateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        relay::BoardGateOptions options;
        // Reads the field at every call, so a later change of now takes effect on the board at
        // once.
        options.nowMs = [this] { return now; };
        options.onCode = [this](const QString& account, const Json& payload) {
            codes.push_back(Json { { "account", account }, { "payload", payload } });
        };
        gates = std::make_unique<relay::BoardGates>(server, pow, std::move(options));
        // The challenges come from the same pow object the gates were given, so a solved proof is
        // one they can check.
        server.route("GET", QStringLiteral("/api/board/pow"),
            [this](const relay::RelayRequest&) { return relay::RelayResponse::json(200, pow.issue()); });
        port = server.listen(QHostAddress::LocalHost);
        ASSERT_NE(port, 0);
    }

    BoardApi api() const { return BoardApi(QStringLiteral("http://127.0.0.1:") + QString::number(port)); }

    // The board's code for the newest gate.
    QString lastCode() const { return qstr(codes.back()["payload"]["otp"].get<std::string>()); }

    // Turns a refusal into its code for comparison. Only BoardError is caught: a network or type
    // error goes through and fails the test. A start that succeeds also adds its code to codes.
    std::string startError(const QString& account = kAccount)
    {
        try {
            await(api().gateStart(account));
        } catch (const BoardError& error) {
            return error.code().toStdString();
        }
        return "no error";
    }

    // The same for a confirm. A success is not without effect: it uses up the gate, and the pass
    // is thrown away.
    std::string confirmError(const QString& gate, const QString& code)
    {
        try {
            await(api().gateConfirm(gate, code));
        } catch (const BoardError& error) {
            return error.code().toStdString();
        }
        return "no error";
    }

    // Drops the earlier hooks for all paths, then scripts this one; the other paths still reach
    // the board's own routes.
    void answer(const QString& path, relay::HookAction action)
    {
        server.clearHooks();
        server.addHook([path, action](const relay::RelayRequest& r) -> std::optional<relay::HookAction> {
            if (r.path == path)
                return action;
            return std::nullopt;
        });
    }

    static relay::HookAction jsonAnswer(int status, const char* body)
    {
        return relay::HookAction::answer(relay::RelayResponse::text(status, body, "application/json"));
    }

    // The order of these fields matters: gates is built on server and pow, and being declared
    // after them it is destroyed first.
    qint64 now = kNow;
    relay::RelayPow pow { 8 };
    relay::RelayServer server;
    std::unique_ptr<relay::BoardGates> gates;
    std::vector<Json> codes;
    quint16 port = 0;
};

TEST_F(BoardGateTest, a_started_gate_sends_its_code_to_the_account_and_the_code_buys_one_pass)
{
    const QString gate = await(api().gateStart(kAccount));
    EXPECT_FALSE(gate.isEmpty());
    ASSERT_EQ(codes.size(), 1u);
    // A reference into codes, good only while no further start adds to the vector.
    const Json& payload = codes[0]["payload"];
    EXPECT_EQ(codes[0]["account"], kAccount.toStdString());
    EXPECT_EQ(payload["purpose"], "app");
    EXPECT_EQ(payload["gate"], gate.toStdString());
    // Ten minutes after kNow.
    EXPECT_EQ(payload["until"], "2026-10-22T10:56:52.000Z");
    EXPECT_TRUE(QString::fromStdString(payload["otp"].get<std::string>())
                    .contains(QRegularExpression(QStringLiteral("^[0-9]{6}$"))));
    EXPECT_TRUE(QString::fromStdString(payload["ticket"].get<std::string>())
                    .contains(QRegularExpression(QStringLiteral("^[A-Za-z0-9_-]{1,64}$"))));

    const BoardPass pass = await(api().gateConfirm(gate, lastCode()));
    EXPECT_FALSE(pass.pass.isEmpty());
    // 1,800,000 ms are thirty minutes, counted from the confirm, which happens at kNow because the
    // clock has not moved.
    EXPECT_EQ(pass.untilMs, kNow + 1'800'000);
    EXPECT_EQ(pass.uses, 3);
    EXPECT_EQ(confirmError(gate, lastCode()), "no_gate") << "a code buys one pass";
}

TEST_F(BoardGateTest, the_board_refuses_a_start_without_proof_a_second_start_too_soon_and_wrong_codes)
{
    // Without a challenge the client still sends its start, just with no proof, and it is the
    // board that refuses it.
    answer(QStringLiteral("/api/board/pow"), relay::HookAction::refuse(404));
    EXPECT_EQ(startError(), "pow");
    server.clearHooks();
    // The refused start must not have sent a code to the account.
    EXPECT_TRUE(codes.empty());

    const QString gate = await(api().gateStart(kAccount));
    // Of the 60 seconds between two starts 39.5 are left, which the board rounds up to 40.
    now += 20'500;
    EXPECT_EQ(startError(), "wait:40");
    EXPECT_EQ(startError(QStringLiteral("acct-other")), "no error") << "the wait is the account's own";
    // 20.5 + 39.5 seconds make exactly 60, and at that moment the next start is already allowed.
    now += 39'500;
    EXPECT_EQ(startError(), "no error");

    // Five wrong codes close the gate: the right one comes too late.
    const QString lateGate = qstr(codes.back()["payload"]["gate"].get<std::string>());
    const QString right = lastCode();
    // The code is random, so the wrong one is chosen to differ from it even when it happens to be
    // 000000.
    const QString wrong = right == QStringLiteral("000000") ? QStringLiteral("000001") : QStringLiteral("000000");
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(confirmError(lateGate, wrong), "bad_code");
    EXPECT_EQ(confirmError(lateGate, right), "no_gate");
    // The first gate's code lasts ten minutes.
    const QString firstCode = qstr(codes[0]["payload"]["otp"].get<std::string>());
    // Set from kNow, as the clock already stands at kNow + 60,000. The first gate was started at
    // kNow, so this is the exact end of its ten minutes, and the code no longer works there.
    now = kNow + 600'000;
    EXPECT_EQ(confirmError(gate, firstCode), "no_gate");
}

TEST_F(BoardGateTest, refusals_become_board_error_codes_and_unreadable_answers_fail_like_the_network)
{
    // The time is cut to whole seconds (42.9 gives 42), defaults to 60 when missing, and is
    // ignored for codes other than wait. Where the body gives no usable code or gate, the HTTP
    // status becomes the code, even for a 200.
    const struct {
        const char* name;
        int status;
        const char* body;
        std::string code;
    } starts[] = {
        { "wait with its time", 429, R"({"error":"wait","retry_after":42.9})", "wait:42" },
        { "wait without a time", 429, R"({"error":"wait"})", "wait:60" },
        { "another code", 400, R"({"error":"bad_gate","retry_after":5})", "bad_gate" },
        { "no code", 503, "", "http_503" },
        { "ok without a gate", 200, R"({"gate":""})", "http_200" },
    };
    for (const auto& row : starts) {
        SCOPED_TRACE(row.name);
        answer(kStartPath, jsonAnswer(row.status, row.body));
        EXPECT_EQ(startError(), row.code);
    }
    // A code that is no text is no refusal.
    answer(kStartPath, jsonAnswer(400, R"({"error":7})"));
    EXPECT_THROW(await(api().gateStart(kAccount)), RelayTypeError);
    answer(kStartPath, relay::HookAction::drop());
    EXPECT_THROW(await(api().gateStart(kAccount)), NetError);

    // Only the pass is required: uses then counts as 1 and the end time stays unset.
    answer(kConfirmPath, jsonAnswer(200, R"({"pass":"p1"})"));
    const BoardPass bare = await(api().gateConfirm(QStringLiteral("g"), QStringLiteral("1")));
    EXPECT_EQ(bare.uses, 1);
    EXPECT_EQ(bare.untilMs, std::nullopt);
    // An end time that cannot be read is treated as missing and does not spoil the pass; 2.9 uses
    // are cut to 2.
    answer(kConfirmPath, jsonAnswer(200, R"({"pass":"p1","until":"soon","uses":2.9})"));
    const BoardPass odd = await(api().gateConfirm(QStringLiteral("g"), QStringLiteral("1")));
    EXPECT_EQ(odd.uses, 2);
    EXPECT_EQ(odd.untilMs, std::nullopt);
    answer(kConfirmPath, jsonAnswer(429, R"({"error":"wait"})"));
    EXPECT_EQ(confirmError(QStringLiteral("g"), QStringLiteral("1")), "wait") << "only a start's wait has a time";
}

} // namespace
} // namespace velkani
