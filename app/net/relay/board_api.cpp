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
constexpr qsizetype kAbuseKeyBytes = 32;

// A count the board answered, or the fallback when it gave none.
int countOr(const Json& object, const char* key, int fallback)
{
    const std::optional<qint64> n = countOf(object, key);
    return n ? int(*n) : fallback;
}

constexpr int kDefaultRetryAfterS = 60; // when a "wait" names no time

BoardError refusal(const Answer& answer)
{
    const Json object = answer.objectOrEmpty();
    if (object.contains("error") && !object["error"].is_string())
        throw RelayTypeError("board error code is no text");
    const std::optional<QString> code = textOf(object, "error");
    return BoardError(code && !code->isEmpty() ? *code : QStringLiteral("http_") + QString::number(answer.status));
}

// A gate start's refusal: "wait" names when to ask again.
BoardError gateRefusal(const Answer& answer)
{
    BoardError error = refusal(answer);
    if (error.code() != u"wait")
        return error;
    const int seconds = countOr(answer.objectOrEmpty(), "retry_after", kDefaultRetryAfterS);
    return BoardError(QStringLiteral("wait:") + QString::number(seconds));
}
} // namespace

BoardApi::BoardApi(QString origin) : m_origin(origin.isEmpty() ? Deployment::current().webOrigin : std::move(origin))
{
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
    const auto decoded = fromBase64(*pub);
    if (!decoded || decoded->size() != kAbuseKeyBytes)
        return std::nullopt;
    return AbuseKey { *kid, *decoded };
}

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
    answer.status = 200;
    answer.body = body;
    const Json parsed = answer.objectOrEmpty();
    if (!isTrue(parsed, "ok"))
        throw refusal(answer);
    return AbuseReportResult { parsed.contains("id"),
        countOr(parsed, "total", evidence) + countOr(parsed, "context", context), countOr(parsed, "verified", 0) };
}

QCoro::Task<AbuseReportResult> BoardApi::abuseReport(AbuseReportRequest report) const
{
    // Read before the first suspension: the call may outlive this object.
    const QUrl url(m_origin + QStringLiteral("/api/board/abuse/report"));
    auto solving = PowSolver::fetchAndSolve(url, VelkaniHttp::client(), QStringLiteral("/api/board/pow"));
    const std::optional<Json> pow = co_await std::move(solving);
    const int evidence = int(report.evidence.size());
    const int context = int(report.context.size());
    Json body { { "v", 1 }, { "reporter", report.reporter }, { "about", report.about }, { "reason", report.reason },
        { "items", std::move(report.evidence) }, { "context", std::move(report.context) }, { "scope", report.scope } };
    if (pow)
        body["pow"] = *pow;
    auto call = exchange("POST", url, withJson({}), jsonBody(body), relay_api_limits::kBoardReport);
    const Answer answer = co_await std::move(call);
    if (answer.status != 200)
        throw refusal(answer);
    co_return parseReportAnswer(answer.body, evidence, context);
}

QCoro::Task<QString> BoardApi::gateStart(QString account) const
{
    const QUrl url(m_origin + QStringLiteral("/api/board/gate/start"));
    auto solving = PowSolver::fetchAndSolve(url, VelkaniHttp::client(), QStringLiteral("/api/board/pow"));
    const std::optional<Json> pow = co_await std::move(solving);
    Json body { { "account", account }, { "purpose", "app" } };
    if (pow)
        body["pow"] = *pow;
    auto call = exchange("POST", url, withJson({}), jsonBody(body), relay_api_limits::kBoard);
    const Answer answer = co_await std::move(call);
    const std::optional<QString> gate = textOf(answer.objectOrEmpty(), "gate");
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
    const std::optional<QDateTime> until = timeOf(object, "until");
    BoardPass result { *pass, until ? std::optional<qint64>(until->toMSecsSinceEpoch()) : std::nullopt,
        countOr(object, "uses", 1) };
    co_return result;
}

} // namespace velkani
