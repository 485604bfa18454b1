// The support board's metadata, tickets, logs and reviews against the local
// relay as the board and against scripted answers: what each post carries,
// in order, with the board's proof of work (its nonce the one an independent
// search finds) or without one when the challenge path is down; the
// metadata's fallbacks; refusals as board error codes; and a log attachment
// that never throws.

#include "app/net/relay/board_api.h"
#include "app/net/relay/pow_solver.h"
#include "app/net/transport/net_error.h"
#include "relay/board_posts.h"
#include "relay/relay_pow.h"
#include "relay/relay_server.h"
#include "tests/support/await.h"
#include "tests/support/manual_clock.h"
#include "tests/support/python_oracle.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <vector>

using namespace Qt::StringLiterals;

namespace velkani {
namespace {

using test::await;

// Used both for the board and for the independent search; if the two differed, the search would
// look for another nonce than the client did.
constexpr int kPowBits = 10;

// The client posts to a relay that acts as the board. Two kinds of hook sit in front of its
// routes: a recorder, which copies each POST body into posted and lets the request go on, and
// scripted answers, which end the request there. The recorder has to come first, or a scripted
// path would go unrecorded.
class BoardPostsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        server.route("GET", u"/api/board/pow"_s,
            [this](const relay::RelayRequest&) { return relay::RelayResponse::json(200, pow.issue()); });
        recordPosts();
        port = server.listen(QHostAddress::LocalHost);
        ASSERT_NE(port, 0);
    }

    // Drops the scripted answers; every post's body is kept as the board received it.
    void recordPosts()
    {
        // This removes the recorder too, so it is added again at once. The bodies already in
        // posted are kept, and indexes into it count from the start of the test.
        server.clearHooks();
        server.addHook([this](const relay::RelayRequest& r) -> std::optional<relay::HookAction> {
            // Challenge and metadata fetches are GETs and stay out of posted. Every POST body must
            // be JSON, as the parse throws on anything else.
            if (r.method == "POST")
                posted.push_back(Json::parse(r.body.toStdString()));
            return std::nullopt;
        });
    }

    BoardApi api() const { return BoardApi(u"http://127.0.0.1:"_s + QString::number(port)); }

    // The next hook answers `path` so; the body recorder stays first.
    void answer(const QString& path, relay::HookAction action)
    {
        // Adds to the hooks without clearing, so a test can script several paths together. To
        // script the same path anew, call recordPosts() first.
        server.addHook([path, action](const relay::RelayRequest& r) -> std::optional<relay::HookAction> {
            if (r.path == path)
                return action;
            return std::nullopt;
        });
    }
    static relay::HookAction json(int status, const char* body)
    {
        return relay::HookAction::answer(relay::RelayResponse::text(status, body, "application/json"));
    }

    // A ticket the board accepts, pass included; tests change the one part they are about.
    static BoardTicket ticket(QString category = u"issue"_s)
    {
        return BoardTicket { u"It crashes"_s, u"When I open a chat."_s, std::move(category),
            u"Velkani 1.0.0 :B397 - Linux"_s, u"pass-1"_s };
    }

    // Gives the refusal's code, or "no error" for a ticket that went through. Anything but a
    // BoardError passes on to the test.
    std::string ticketError(BoardTicket t = ticket())
    {
        try {
            await(api().createTicket(std::move(t)));
        } catch (const BoardError& error) {
            return error.code().toStdString();
        }
        return "no error";
    }
    std::string reviewError(BoardReview review)
    {
        try {
            await(api().submitReview(std::move(review)));
        } catch (const BoardError& error) {
            return error.code().toStdString();
        }
        return "no error";
    }

    // Gives the keys in the order the object holds them. The lists expected below are not
    // alphabetical, so the checks rely on Json keeping the order of the text it parsed.
    static std::vector<std::string> keys(const Json& object)
    {
        std::vector<std::string> out;
        for (const auto& [key, value] : object.items())
            out.push_back(key);
        return out;
    }

    // board is built from server and pow and must stay declared after both.
    relay::RelayPow pow { kPowBits };
    relay::RelayServer server;
    relay::BoardPosts board { server, pow };
    std::vector<Json> posted;
    quint16 port = 0;
};

TEST_F(BoardPostsTest, a_ticket_goes_with_its_keys_in_order_and_its_log_attaches_to_its_code)
{
    const QString code = await(api().createTicket(ticket()));
    ASSERT_EQ(board.tickets().size(), 1u);
    EXPECT_EQ(board.tickets()[0].code, code);
    EXPECT_TRUE(board.tickets()[0].withPass);
    ASSERT_EQ(posted.size(), 1u);
    // The proof comes before the pass, and the pass is last because it may be left out.
    EXPECT_EQ(keys(posted[0]),
        (std::vector<std::string> { "kind", "title", "body", "category", "app_build", "pow", "pass" }));
    EXPECT_EQ(posted[0]["kind"], "ticket");
    EXPECT_EQ(posted[0]["app_build"], "Velkani 1.0.0 :B397 - Linux");
    EXPECT_EQ(keys(posted[0]["pow"]), (std::vector<std::string> { "challenge", "sig", "nonce" }));

    // The log refers to its ticket only by the code the board returned; this is the second post,
    // hence posted[1] below.
    EXPECT_TRUE(await(api().attachLog(code, u"line one\nline two"_s)));
    EXPECT_EQ(board.tickets()[0].log, u"line one\nline two"_s);
    EXPECT_EQ(keys(posted[1]), (std::vector<std::string> { "code", "blob" }));
    // An unknown code is reported as false and not as an exception.
    EXPECT_FALSE(await(api().attachLog(u"VLK-NONE-NONE"_s, u"x"_s))) << "no such ticket";

    // An empty pass drops the key altogether; it is not sent as an empty string.
    BoardTicket withoutPass = ticket();
    withoutPass.pass.clear();
    await(api().createTicket(withoutPass));
    EXPECT_FALSE(posted.back().contains("pass"));
}

TEST_F(BoardPostsTest, the_solved_nonce_is_the_one_an_independent_search_finds)
{
    await(api().createTicket(ticket()));
    await(api().submitReview(BoardReview { 4, u"Nice"_s, u"linux"_s, u"b"_s, u"p"_s }));
    // challenges and sent are filled side by side, so entry i of one belongs to entry i of the
    // other: two from the posts, then two from the solver called directly.
    Json challenges = Json::array();
    std::vector<std::string> sent;
    for (const Json& body : posted) {
        challenges.push_back(Json { { "challenge", body["pow"]["challenge"] }, { "bits", kPowBits } });
        sent.push_back(body["pow"]["nonce"]);
    }
    // The solver itself, on texts beyond the board's: UTF-8 and harder.
    for (const auto& [challenge, bits] : { std::pair { u"défi-ünï"_s, 12 }, std::pair { u"x"_s, 16 } }) {
        // Calls the solver without a board, so the text and the difficulty can be chosen freely.
        const std::optional<PowOutput> solved = solvePowChallenge({ challenge, bits });
        ASSERT_TRUE(solved);
        challenges.push_back(Json { { "challenge", challenge }, { "bits", bits } });
        sent.push_back(solved->nonce.toStdString());
    }
    // The script gets all four challenges in one run and returns its nonces in the same order.
    const test::OracleRun run
        = test::runPythonOracle(u"tests/net/relay/oracle/pow_oracle.py"_s, Json { { "challenges", challenges } });
    ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
    // Compares the nonces themselves, so another nonce that also solves a challenge would fail:
    // both searches must settle on the same one.
    EXPECT_EQ(run.output["nonces"].get<std::vector<std::string>>(), sent);
}

TEST_F(BoardPostsTest, with_the_challenge_path_unreachable_every_post_goes_without_a_proof)
{
    pow.setBits(0); // the board takes posts without a proof
    // The connection is dropped, yet no post may fail for it: the client goes on without a proof.
    answer(u"/api/board/pow"_s, relay::HookAction::drop());
    await(api().createTicket(ticket()));
    await(api().submitReview(BoardReview { 5, {}, {}, {}, {} }));
    // No gate or report route here: only what went out counts.
    EXPECT_THROW(await(api().gateStart(u"acct"_s)), BoardError);
    // Both calls throw because the relay has no such routes, but the recorder has seen their
    // bodies by then.
    EXPECT_THROW(await(api().abuseReport(AbuseReportRequest { u"a"_s, u"r"_s, u"spam"_s, u"chat"_s })), BoardError);
    // In order: the ticket, the review, the gate start and the abuse report.
    ASSERT_EQ(posted.size(), 4u);
    for (const Json& body : posted)
        EXPECT_FALSE(body.contains("pow")) << body.dump();
    EXPECT_EQ(keys(posted[1]), std::vector<std::string> { "rating" }) << "a bare rating carries nothing else";
}

TEST_F(BoardPostsTest, the_boards_refusals_of_tickets_and_reviews_are_their_codes)
{
    // One character over the limits of 140 and 4000, which the last row of the table meets
    // exactly.
    const QString longTitle(141, u't');
    const QString longBody(4001, u'b');
    // A title of two spaces counts as none. The rows go through the real board, so the codes are
    // its own and not scripted.
    const struct {
        const char* name;
        BoardTicket ticket;
        std::string code;
    } tickets[] = {
        { "blank title", { u"  "_s, u"b"_s, u"issue"_s, {}, {} }, "title_required" },
        { "long title", { longTitle, u"b"_s, u"issue"_s, {}, {} }, "title_too_long" },
        { "no body", { u"t"_s, {}, u"issue"_s, {}, {} }, "bad_body" },
        { "long body", { u"t"_s, longBody, u"issue"_s, {}, {} }, "body_too_long" },
        { "unknown category", { u"t"_s, u"b"_s, u"wishes"_s, {}, {} }, "bad_category" },
        { "at the limits", { QString(140, u't'), QString(4000, u'b'), u"feedback"_s, {}, {} }, "no error" },
    };
    for (const auto& row : tickets) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(ticketError(row.ticket), row.code);
    }
    // Ratings of 0 and 6 lie just outside the range, and the text may have 1000 characters but not
    // 1001.
    const struct {
        const char* name;
        BoardReview review;
        std::string code;
    } reviews[] = {
        { "no star", { 0, {}, {}, {}, {} }, "bad_rating" },
        { "six stars", { 6, {}, {}, {}, {} }, "bad_rating" },
        { "long review", { 3, QString(1001, u'r'), {}, {}, u"p"_s }, "feedback_too_long" },
        { "at the limit", { 3, QString(1000, u'r'), {}, {}, u"p"_s }, "no error" },
    };
    for (const auto& row : reviews) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(reviewError(row.review), row.code);
    }
    // A wrong proof: the board insists.
    answer(u"/api/board/pow"_s, relay::HookAction::refuse(404));
    // The posts go out without a proof as in the test before, but pow still asks for kPowBits
    // here, so the board refuses them.
    EXPECT_EQ(ticketError(), "pow_required");
    EXPECT_EQ(reviewError({ 5, {}, {}, {}, {} }), "pow_required");
}

TEST_F(BoardPostsTest, scripted_answers_give_codes_or_fail_like_the_network)
{
    // A ticket is useless without its code, so a 200 that lacks one is an error named after the
    // status, as is a refusal with no body.
    const struct {
        const char* name;
        relay::HookAction action;
        std::string code;
    } rows[] = {
        { "ok without a code", json(200, R"({"id":"t1"})"), "http_200" },
        { "ok with an empty code", json(200, R"({"code":""})"), "http_200" },
        { "refused without a body", json(503, ""), "http_503" },
        { "refused with a code", json(400, R"({"error":"bad_category"})"), "bad_category" },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        answer(u"/api/board/post"_s, row.action);
        EXPECT_EQ(ticketError(), row.code);
        // Drops this row's answer so that the next one takes its place on the same path.
        recordPosts();
    }
    answer(u"/api/board/review"_s, json(200, "not json"));
    EXPECT_EQ(reviewError({ 5, {}, {}, {}, {} }), "no error") << "a review needs only the status";
    recordPosts();
    // With a 200 the body is not looked at, so even an error field in it changes nothing.
    answer(u"/api/board/review"_s, json(200, R"({"error":"ignored"})"));
    EXPECT_EQ(reviewError({ 5, {}, {}, {}, {} }), "no error");
    recordPosts();
    answer(u"/api/board/post"_s, relay::HookAction::drop());
    EXPECT_THROW(await(api().createTicket(ticket())), NetError);
    // No reset is needed between the two drops, as they are on different paths.
    answer(u"/api/board/review"_s, relay::HookAction::drop());
    EXPECT_THROW(await(api().submitReview({ 5, {}, {}, {}, {} })), NetError);
}

TEST_F(BoardPostsTest, the_metadata_falls_back_to_the_four_categories_and_no_name)
{
    const BoardMeta served = await(api().meta());
    EXPECT_EQ(served.env, u"local"_s);
    // Changes the board while it runs; the next fetch already shows the new list.
    board.options().categories = { u"bug"_s, u"idea"_s };
    EXPECT_EQ(await(api().meta()).categories, (QStringList { u"bug"_s, u"idea"_s }));

    const BoardMeta fallback = BoardMeta::fallback();
    EXPECT_EQ(fallback.env, QString());
    EXPECT_EQ(fallback.categories, (QStringList { u"issue"_s, u"vulnerability"_s, u"security"_s, u"feedback"_s }));
    // Name and categories fall back separately: an empty list is replaced while the name "prod"
    // stays. In a list with odd entries the text ones are kept, so ["a",7] gives just "a". A
    // status of 404 discards the whole body, good as it is, and a dropped connection gives the
    // fallback without throwing.
    const struct {
        const char* name;
        relay::HookAction action;
        BoardMeta meta;
    } rows[] = {
        { "not found", json(404, R"({"env":"prod","categories":["a"]})"), fallback },
        { "no categories", json(200, R"({"env":"prod","categories":[]})"), { u"prod"_s, fallback.categories } },
        { "nothing", json(200, "{}"), fallback },
        { "a list", json(200, R"(["a"])"), fallback },
        { "not json", json(200, "<html>"), fallback },
        { "a name that is no text", json(200, R"({"env":5,"categories":["a",7]})"), { {}, { u"a"_s } } },
        { "dropped", relay::HookAction::drop(), fallback },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        recordPosts();
        answer(u"/api/board/meta"_s, row.action);
        EXPECT_EQ(await(api().meta()), row.meta);
    }
}

TEST_F(BoardPostsTest, a_log_is_attached_on_200_or_204_and_never_throws)
{
    // Only the status decides, and a dropped connection is false like a refusal.
    const struct {
        const char* name;
        relay::HookAction action;
        bool attached;
    } rows[] = {
        { "204", relay::HookAction::refuse(204), true },
        { "200", json(200, "{}"), true },
        { "500", json(500, R"({"error":"down"})"), false },
        { "404", relay::HookAction::refuse(404), false },
        { "dropped", relay::HookAction::drop(), false },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        recordPosts();
        answer(u"/api/board/log"_s, row.action);
        EXPECT_EQ(await(api().attachLog(u"VLK-AAAA-BBBB"_s, u"log"_s)), row.attached);
    }

    // A board that never answers: false once the 15 s have passed.
    test::ManualClock clock;
    recordPosts();
    // The request is held without an answer, so only the client's own time limit can end the call.
    answer(u"/api/board/log"_s, relay::HookAction::hold());
    std::optional<bool> attached;
    // The client is passed by value, so the coroutine owns it while suspended, and nothing is
    // captured, since captures would vanish with the temporary lambda. The result is written
    // through a reference, so attached must outlive the task.
    auto waiting = [](BoardApi api, std::optional<bool>& out) -> QCoro::Task<> {
        out = co_await api.attachLog(u"VLK-AAAA-BBBB"_s, u"log"_s);
    }(api(), attached);
    // Measures real time, apart from the manual clock, so a call that never ends stops the loop
    // after ten seconds instead of hanging the test.
    QElapsedTimer guard;
    guard.start();
    while (!attached && guard.elapsed() < 10'000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // Each round moves the manual clock by half a second, so the 15 seconds take thirty
        // rounds. Events are processed in between to let the call start and its timeout arrive.
        clock.advance(std::chrono::milliseconds(500));
    }
    // If the loop gave up, attached is still empty, which does not equal false, so the check fails
    // then too.
    EXPECT_EQ(attached, false);
}

} // namespace
} // namespace velkani
