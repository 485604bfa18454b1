/*
 * Builds the board's requests and turns its answers into results or exceptions. A call first makes
 * its URL from the stored origin and then works on that local copy and its by-value arguments, so
 * it needs nothing from the object once suspended. Tickets, reviews, abuse reports and gate starts
 * fetch a proof of work before posting and add "pow" only when one was found. Answers that a
 * posting call does not accept go through one refusal path that yields a BoardError, except for
 * the log upload, which reports plain false. The static parse functions work on a body alone,
 * without the network.
 */
#include "app/net/relay/board_api.h"

#include "app/crypto/primitives/encoding.h"
#include "app/net/relay/pow_solver.h"
#include "app/net/relay/relay_api_call.h"
#include "app/net/relay/relay_api_limits.h"
#include "app/net/relay/velkani_http.h"
#include "app/net/transport/deployment.h"
#include "app/util/json_parse.h"

namespace velkani {

using namespace relay_call;

namespace {
// Compared with the decoded length of "pub", not with the length of its base64 text, which is 44
// characters for 32 bytes.
constexpr qsizetype kAbuseKeyBytes = 32;

// A count the board answered, or the fallback when it gave none.
int countOr(const Json& object, const char* key, int fallback)
{
    // The test is on the optional, not on the number, so a count of 0 is returned as 0 and does
    // not bring in the fallback.
    const std::optional<qint64> n = countOf(object, key);
    return n ? int(*n) : fallback;
}

constexpr int kDefaultRetryAfterS = 60; // when a "wait" names no time

// Returns the error instead of throwing it, so gateRefusal can look at the code first. A 503
// without an "error" gives "http_503"; a 200 that lacked a required field and names no error gives
// "http_200".
BoardError refusal(const Answer& answer)
{
    const Json object = answer.objectOrEmpty();
    // Checked before the text is read, so that a number, an object or a JSON null under "error" is
    // not passed off as "http_<status>".
    if (object.contains("error") && !object["error"].is_string())
        throw RelayTypeError("board error code is no text");
    const std::optional<QString> code = textOf(object, "error");
    return BoardError(code && !code->isEmpty() ? *code : QStringLiteral("http_") + QString::number(answer.status));
}

// A gate start's refusal: "wait" names when to ask again.
BoardError gateRefusal(const Answer& answer)
{
    // Codes other than "wait" pass through unchanged, the "http_" ones included.
    BoardError error = refusal(answer);
    if (error.code() != u"wait")
        return error;
    // The time travels inside the code, as BoardError carries nothing else: "retry_after" 90
    // becomes "wait:90", and without it the code is "wait:60". Callers must therefore match the
    // prefix, not the whole text.
    const int seconds = countOr(answer.objectOrEmpty(), "retry_after", kDefaultRetryAfterS);
    return BoardError(QStringLiteral("wait:") + QString::number(seconds));
}

// The board's proof of work for a post to `url`; none when it asks for none
// or cannot be reached, and the post then goes without.
QCoro::Task<std::optional<Json>> boardPow(QUrl url)
{
    // Any URL on the board's origin will do: fetchAndSolve drops its path and query and puts the
    // path given here in their place.
    return PowSolver::fetchAndSolve(std::move(url), VelkaniHttp::client(), QStringLiteral("/api/board/pow"));
}
} // namespace

// Also the starting point of parseMeta, so a partly filled answer keeps these categories. The keys
// are sent to the board as they stand in a ticket's "category".
BoardMeta BoardMeta::fallback()
{
    return BoardMeta { {},
        { QStringLiteral("issue"), QStringLiteral("vulnerability"), QStringLiteral("security"),
            QStringLiteral("feedback") } };
}

BoardMeta BoardApi::parseMeta(const QByteArray& body)
{
    const Json parsed = parseJson(body);
    BoardMeta meta = BoardMeta::fallback();
    if (!parsed.is_object())
        return meta;
    meta.env = textOf(parsed, "env").value_or(QString());
    // Gathered apart from the defaults, so a list without one usable key cannot empty them.
    // ["issue", "", 7] leaves just "issue", while [] or [""] keeps all four defaults.
    QStringList categories;
    if (const auto it = parsed.find("categories"); it != parsed.end() && it->is_array()) {
        for (const Json& key : *it) {
            if (key.is_string() && !key.get<std::string>().empty())
                categories.append(qstr(key.get<std::string>()));
        }
    }
    // The board's list replaces the defaults as a whole; the two are not merged.
    if (!categories.isEmpty())
        meta.categories = std::move(categories);
    return meta;
}

QCoro::Task<BoardMeta> BoardApi::meta() const
{
    const QUrl url(m_origin + QStringLiteral("/api/board/meta"));
    // Set before the try block, so a failed exchange or a status other than 200 falls through to
    // the return with the defaults in place.
    BoardMeta meta = BoardMeta::fallback();
    try {
        auto call = exchange("GET", url, {}, {}, relay_api_limits::kBoard);
        const Answer answer = co_await std::move(call);
        if (answer.status == 200)
            meta = parseMeta(answer.body);
    } catch (const std::exception&) {
        // An unreadable board keeps the defaults.
    }
    co_return meta;
}

QCoro::Task<QString> BoardApi::createTicket(BoardTicket ticket) const
{
    const QUrl url(m_origin + QStringLiteral("/api/board/post"));
    auto solving = boardPow(url);
    // The proof is finished before the exchange starts, so the time spent solving does not count
    // against the limit given to the post.
    const std::optional<Json> pow = co_await std::move(solving);
    Json body { { "kind", "ticket" }, { "title", ticket.title }, { "body", ticket.body },
        { "category", ticket.category }, { "app_build", ticket.appBuild } };
    if (pow)
        body["pow"] = *pow;
    // The key is left out, not sent empty, when the account has no pass.
    if (!ticket.pass.isEmpty())
        body["pass"] = ticket.pass;
    auto call = exchange("POST", url, withJson({}), jsonBody(body), relay_api_limits::kBoard);
    const Answer answer = co_await std::move(call);
    const std::optional<QString> code = textOf(answer.objectOrEmpty(), "code");
    // The status alone is not enough: a 200 without a usable code would leave the user with no way
    // to refer to the ticket, so it is thrown as a refusal too.
    if (answer.status != 200 || !code || code->isEmpty())
        throw refusal(answer);
    const QString filed = *code;
    co_return filed;
}

// The body is built inside the try block as well, so a failure there also ends as false. No proof
// of work is fetched for a log.
QCoro::Task<bool> BoardApi::attachLog(QString code, QString diagnostics) const
{
    const QUrl url(m_origin + QStringLiteral("/api/board/log"));
    bool attached = false;
    try {
        const Json body { { "code", code }, { "blob", diagnostics } };
        auto call = exchange("POST", url, withJson({}), jsonBody(body), relay_api_limits::kBoard);
        const Answer answer = co_await std::move(call);
        attached = answer.status == 200 || answer.status == 204;
    } catch (const std::exception&) {
        // The ticket stands without its log.
    }
    co_return attached;
}

// An absent optional and an empty text are treated alike: the key is left out. The rating goes out
// as given, so the caller keeps it within 1 to 5.
QCoro::Task<> BoardApi::submitReview(BoardReview review) const
{
    const QUrl url(m_origin + QStringLiteral("/api/board/review"));
    auto solving = boardPow(url);
    const std::optional<Json> pow = co_await std::move(solving);
    Json body { { "rating", review.rating } };
    if (review.feedback && !review.feedback->isEmpty())
        body["feedback"] = *review.feedback;
    if (!review.platform.isEmpty())
        body["platform"] = review.platform;
    if (!review.appBuild.isEmpty())
        body["app_build"] = review.appBuild;
    if (pow)
        body["pow"] = *pow;
    if (review.pass && !review.pass->isEmpty())
        body["pass"] = *review.pass;
    auto call = exchange("POST", url, withJson({}), jsonBody(body), relay_api_limits::kBoard);
    const Answer answer = co_await std::move(call);
    if (answer.status != 200 && answer.status != 204)
        throw refusal(answer);
}

BoardApi::BoardApi(QString origin) : m_origin(origin.isEmpty() ? Deployment::current().webOrigin : std::move(origin))
{
    // The request paths begin with "/", so a slash kept here would be doubled. The loop removes
    // several in a row and covers the deployment's default too.
    while (m_origin.endsWith(u'/'))
        m_origin.chop(1);
}

std::optional<AbuseKey> BoardApi::parseAbuseKey(const QByteArray& body)
{
    const Json parsed = parseJson(body);
    const auto kid = textOf(parsed, "kid");
    const auto pub = textOf(parsed, "pub");
    if (!kid || kid->isEmpty() || !pub)
        return std::nullopt;
    // The length is checked after decoding, so a key that is valid base64 but cut short or too
    // long is turned down here and not later in the cryptography.
    const auto decoded = fromBase64(*pub);
    if (!decoded || decoded->size() != kAbuseKeyBytes)
        return std::nullopt;
    return AbuseKey { *kid, *decoded };
}

// Unlike meta(), this catches nothing: an empty result means the board answered without a usable
// key, while an exception means the exchange itself failed.
QCoro::Task<std::optional<AbuseKey>> BoardApi::abuseKey() const
{
    const QUrl url(m_origin + QStringLiteral("/api/board/abuse/key"));
    auto call = exchange("GET", url, {}, {}, relay_api_limits::kBoard);
    const Answer answer = co_await std::move(call);
    if (answer.status != 200)
        co_return std::nullopt;
    std::optional<AbuseKey> key = parseAbuseKey(answer.body);
    co_return key;
}

AbuseReportResult BoardApi::parseReportAnswer(const QByteArray& body, int evidence, int context)
{
    Answer answer;
    // The body is wrapped in an Answer with status 200 so that refusal() can read its error code;
    // {"ok": false} with no "error" thus gives "http_200".
    answer.status = 200;
    answer.body = body;
    const Json parsed = answer.objectOrEmpty();
    if (!isTrue(parsed, "ok"))
        throw refusal(answer);
    // The presence of "id" decides `kept`, whatever its value. Each missing count falls back to
    // what was sent: for 3 evidence and 2 context items, an answer with only "ok" gives total 5
    // and verified 0, and one with "total" 2 gives 2 + 2 = 4.
    return AbuseReportResult { parsed.contains("id"),
        countOr(parsed, "total", evidence) + countOr(parsed, "context", context), countOr(parsed, "verified", 0) };
}

QCoro::Task<AbuseReportResult> BoardApi::abuseReport(AbuseReportRequest report) const
{
    // Read before the first suspension: the call may outlive this object.
    const QUrl url(m_origin + QStringLiteral("/api/board/abuse/report"));
    auto solving = boardPow(url);
    const std::optional<Json> pow = co_await std::move(solving);
    // Both sizes must be taken before the arrays are moved into the body: a moved-from Json is
    // null and would count 0.
    const int evidence = int(report.evidence.size());
    const int context = int(report.context.size());
    Json body { { "v", 1 }, { "reporter", report.reporter }, { "about", report.about }, { "reason", report.reason },
        { "items", std::move(report.evidence) }, { "context", std::move(report.context) }, { "scope", report.scope } };
    if (pow)
        body["pow"] = *pow;
    auto call = exchange("POST", url, withJson({}), jsonBody(body), relay_api_limits::kBoardReport);
    const Answer answer = co_await std::move(call);
    // parseReportAnswer assumes a 200 answer, so other statuses have to be turned away first.
    if (answer.status != 200)
        throw refusal(answer);
    co_return parseReportAnswer(answer.body, evidence, context);
}

QCoro::Task<QString> BoardApi::gateStart(QString account) const
{
    const QUrl url(m_origin + QStringLiteral("/api/board/gate/start"));
    auto solving = boardPow(url);
    const std::optional<Json> pow = co_await std::move(solving);
    Json body { { "account", account }, { "purpose", "app" } };
    if (pow)
        body["pow"] = *pow;
    auto call = exchange("POST", url, withJson({}), jsonBody(body), relay_api_limits::kBoard);
    const Answer answer = co_await std::move(call);
    const std::optional<QString> gate = textOf(answer.objectOrEmpty(), "gate");
    // Goes through gateRefusal and not refusal(), so that "wait" reaches the caller together with
    // its seconds.
    if (answer.status != 200 || !gate || gate->isEmpty())
        throw gateRefusal(answer);
    const QString id = *gate;
    co_return id;
}

QCoro::Task<BoardPass> BoardApi::gateConfirm(QString gate, QString code) const
{
    const QUrl url(m_origin + QStringLiteral("/api/board/gate/confirm"));
    const Json body { { "gate", gate }, { "otp", code } };
    auto call = exchange("POST", url, withJson({}), jsonBody(body), relay_api_limits::kBoard);
    const Answer answer = co_await std::move(call);
    const Json object = answer.objectOrEmpty();
    const std::optional<QString> pass = textOf(object, "pass");
    if (answer.status != 200 || !pass || pass->isEmpty())
        throw refusal(answer);
    // An end that is missing or unreadable does not void the pass; it only leaves `untilMs` empty.
    const std::optional<QDateTime> until = timeOf(object, "until");
    BoardPass result { *pass, until ? std::optional<qint64>(until->toMSecsSinceEpoch()) : std::nullopt,
        countOr(object, "uses", 1) };
    co_return result;
}

} // namespace velkani
