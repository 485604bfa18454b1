/*
 * Turns each Echo operation into one HTTP exchange: the URL is built from checked path ids, the
 * answer awaited, its status compared with the one that means success, and the wanted part taken
 * out of the JSON body. The URL is complete before the first suspension, so m_origin is not read
 * after a call resumes. The request methods are coroutines, so a bad id surfaces when the task is
 * awaited, while mediaUrl and avatarUrl throw straight at their caller. The small helpers at the
 * top decide which error a failed answer becomes.
 */
#include "app/social/echo/echo_api.h"

#include "app/crypto/primitives/bytes.h"
#include "app/crypto/primitives/encoding.h"
#include "app/net/relay/relay_api_call.h"
#include "app/util/json_parse.h"

#include <QRegularExpression>
#include <QUrlQuery>

#include <chrono>

namespace velkani {

using namespace relay_call;
using namespace std::chrono_literals;

namespace {

constexpr auto kRequestLimit = 20s; // every request but the media upload
constexpr auto kUploadLimit = 60s;

// None leaves the attune header out; an empty token still counts as present. This header takes the
// place of the account's bearer token, so these requests do not carry the account's authorization.
HttpHeaders attuneHeaders(const std::optional<QString>& token)
{
    HttpHeaders headers = withJson({});
    if (token)
        headers.set("x-velkani-attune", token->toUtf8());
    return headers;
}

HttpHeaders accountHeaders(const QString& relayToken)
{
    HttpHeaders headers = withJson({});
    headers.set("authorization", "Bearer " + relayToken.toUtf8());
    return headers;
}

// The service's own code when the body names one, else prefix_status.
EchoApiError refusal(const char* prefix, const Answer& answer)
{
    // objectOrEmpty lets a refusal with an unusable body fall through to the built code: prefix
    // "posts" and status 403 without an "error" text give "posts_403".
    const std::optional<QString> code = textOf(answer.objectOrEmpty(), "error");
    return EchoApiError(
        code ? *code : QString::fromLatin1(prefix) + u'_' + QString::number(answer.status), answer.status);
}

// Ignores the body, so the code depends on the prefix and status alone, for example "show_500",
// even if the service sent an "error" text.
EchoApiError statusOnly(const char* prefix, const Answer& answer)
{
    return EchoApiError(QString::fromLatin1(prefix) + u'_' + QString::number(answer.status), answer.status);
}

// For answers already known to be a success: a body that is not an object is then a broken reply,
// not a refusal, and gets the other error type.
Json parsedObject(const Answer& answer)
{
    Json parsed = parseJson(answer.body);
    if (!parsed.is_object())
        throw RelayTypeError("echo answer is no object");
    return parsed;
}

Json listIn(const Answer& answer, const char* key)
{
    Json object = parsedObject(answer);
    auto it = object.find(key);
    if (it == object.end() || !it->is_array())
        throw RelayTypeError(std::string("echo answer has no list ") + key);
    // The list is moved out of the local object, which is dropped here anyway, so a long list of
    // posts is not copied.
    return std::move(*it);
}

void checkId(const QString& id)
{
    // Status 0 marks an error raised before any request was sent, as no HTTP answer has that
    // status.
    if (!EchoApi::isSafeId(id))
        throw EchoApiError(QStringLiteral("bad_id"), 0);
}

} // namespace

// The base class is initialised before the members, so the message is built from code before code
// is moved into m_code. A bad id reads "EchoApiError(bad_id, 0)".
EchoApiError::EchoApiError(QString code, int status)
    : std::runtime_error(
        (QStringLiteral("EchoApiError(") + code + QStringLiteral(", ") + QString::number(status) + u')').toStdString()),
      m_code(std::move(code)), m_status(status)
{
}

EchoApi::EchoApi(QString origin) : m_origin(std::move(origin))
{
    // The paths below start with "/", so a slash left here would double it. The loop removes
    // several: an origin ending in "//" loses both.
    while (m_origin.endsWith(u'/'))
        m_origin.chop(1);
}

bool EchoApi::isSafeId(QStringView id)
{
    // Anchoring makes the pattern cover the whole text; without it "a/b" would pass on its "a"
    // alone. Slash, dot, "?", "#" and "%" are outside the set, so an id stays one path segment.
    // Empty text and 65 characters both fail.
    static const QRegularExpression safe(QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9_-]{1,64}")));
    return safe.match(id.toString()).hasMatch();
}

// None means the text is not base64url, which differs from zero for empty text. "AQAB" decodes to
// the bytes 1, 0, 1 and so gives 65537.
std::optional<BigInt> EchoApi::bigFromB64(const QString& text)
{
    if (text.isEmpty())
        return BigInt();
    const std::optional<QByteArray> bytes = fromBase64Url(text);
    if (!bytes)
        return std::nullopt;
    return BigInt::fromBytes(bytesOf(*bytes));
}

// Throws bad_id before anything is joined, so the paths built on this one need no second check of
// the Echo's id.
QString EchoApi::echoPath(const QString& echoId) const
{
    checkId(echoId);
    return m_origin + QStringLiteral("/api/echo/") + echoId;
}

QString EchoApi::postPath(const QString& echoId, const QString& postId) const
{
    // Checks just the post id; echoPath checks the other one.
    checkId(postId);
    return echoPath(echoId) + QStringLiteral("/posts/") + postId;
}

QCoro::Task<std::optional<EchoAttuneKey>> EchoApi::key(QString relayToken) const
{
    const QUrl url(m_origin + QStringLiteral("/api/echo_attune/key"));
    auto call = exchange("GET", url, accountHeaders(relayToken), {}, kRequestLimit);
    const Answer answer = co_await std::move(call);
    // Any other status means there is no key to use and is not thrown; a caller can not tell it
    // from a malformed key.
    if (answer.status != 200)
        co_return std::nullopt;
    const Json object = answer.objectOrEmpty();
    const std::optional<QString> n = textOf(object, "n");
    const std::optional<qint64> e = countOf(object, "e");
    const std::optional<BigInt> modulus = n ? bigFromB64(*n) : std::nullopt;
    // An empty "n" decodes to zero and is refused here, as a zero modulus can not be used. With
    // "e" above zero, the cast to unsigned below keeps its value.
    if (!modulus || modulus->isZero() || !e || *e <= 0)
        co_return std::nullopt;
    std::optional<EchoAttuneKey> result = EchoAttuneKey { *modulus, BigInt(std::uint64_t(*e)) };
    co_return result;
}

QCoro::Task<std::vector<std::optional<QString>>> EchoApi::attuneSign(QString relayToken, QStringList blinded) const
{
    const QUrl url(m_origin + QStringLiteral("/api/echo_attune/sign"));
    Json list = Json::array();
    for (const QString& value : blinded)
        list.push_back(value);
    auto call
        = exchange("POST", url, accountHeaders(relayToken), jsonBody(Json { { "blinded", list } }), kRequestLimit);
    const Answer answer = co_await std::move(call);
    // Running out of signatures gets a fixed code of its own, so callers can tell it from other
    // failures, which read "attune_" and the status.
    if (answer.status == 429)
        throw EchoApiError(QStringLiteral("attune_budget"), 429);
    if (answer.status != 200)
        throw statusOnly("attune", answer);
    std::vector<std::optional<QString>> sigs;
    // An unusable entry keeps its place as none instead of being skipped, so the positions in the
    // result stay those of the service's list.
    for (const Json& entry : listIn(answer, "sigs"))
        sigs.push_back(entry.is_string() ? std::optional<QString>(qstr(entry.get<std::string>())) : std::nullopt);
    co_return sigs;
}

QCoro::Task<std::optional<Json>> EchoApi::show(QString echoId) const
{
    const QUrl url(echoPath(echoId));
    auto call = exchange("GET", url, {}, {}, kRequestLimit);
    const Answer answer = co_await std::move(call);
    // A missing Echo is an ordinary result here, so this test must come before the general one,
    // which would throw "show_404".
    if (answer.status == 404)
        co_return std::nullopt;
    if (answer.status != 200)
        throw statusOnly("show", answer);
    std::optional<Json> echo = parsedObject(answer);
    co_return echo;
}

QCoro::Task<Json> EchoApi::posts(QString echoId, QString token) const
{
    // The query is fixed at since=0; there is no parameter for asking from a later point.
    const QUrl url(echoPath(echoId) + QStringLiteral("/posts?since=0"));
    auto call = exchange("GET", url, attuneHeaders(token), {}, kRequestLimit);
    const Answer answer = co_await std::move(call);
    if (answer.status != 200)
        throw refusal("posts", answer);
    Json list = listIn(answer, "posts");
    co_return list;
}

QCoro::Task<> EchoApi::view(QString echoId, QString postId, QString token, QString viewToken) const
{
    const QUrl url(postPath(echoId, postId) + QStringLiteral("/view"));
    auto call = exchange("POST", url, attuneHeaders(token), jsonBody(Json { { "view", viewToken } }), kRequestLimit);
    // The answer is dropped, so a refused view goes unnoticed by the caller; a failure of the
    // exchange itself or a bad id still throws.
    co_await std::move(call);
}

QCoro::Task<Json> EchoApi::createPost(QString echoId, QString token, Json request) const
{
    const QUrl url(echoPath(echoId) + QStringLiteral("/posts"));
    auto call = exchange("POST", url, attuneHeaders(token), jsonBody(request), kRequestLimit);
    const Answer answer = co_await std::move(call);
    // Creation must answer 201; even a 200 is treated as a refusal here.
    if (answer.status != 201)
        throw refusal("post", answer);
    Json post = parsedObject(answer);
    co_return post;
}

QCoro::Task<qint64> EchoApi::amplify(QString echoId, QString postId, QString token, QString vote, bool undo) const
{
    const QUrl url(postPath(echoId, postId) + QStringLiteral("/amplify"));
    // Undoing sends the same path and the same "vote" body and differs in the method alone.
    const QByteArray method = undo ? "DELETE" : "POST";
    auto call = exchange(method, url, attuneHeaders(token), jsonBody(Json { { "vote", vote } }), kRequestLimit);
    const Answer answer = co_await std::move(call);
    if (answer.status != 200)
        throw refusal("amp", answer);
    const std::optional<qint64> amp = countOf(parsedObject(answer), "amp");
    // A success without a count is an error rather than zero, which would look like a real count.
    if (!amp)
        throw RelayTypeError("echo answer has no amp");
    co_return *amp;
}

QCoro::Task<std::optional<QString>> EchoApi::postStatus(QString echoId, QString postId, QString token) const
{
    const QUrl url(postPath(echoId, postId) + QStringLiteral("/status"));
    auto call = exchange("GET", url, attuneHeaders(token), {}, kRequestLimit);
    const Answer answer = co_await std::move(call);
    if (answer.status == 404)
        co_return std::nullopt;
    if (answer.status != 200)
        throw refusal("status", answer);
    // A 200 answer without a "status" text also gives none, the same result as a 404, but a body
    // that is no object throws.
    std::optional<QString> status = textOf(parsedObject(answer), "status");
    co_return status;
}

QCoro::Task<Json> EchoApi::standing(QString echoId, QString token, QString posterKey) const
{
    // The poster key becomes a path segment, so it has to pass the same check as the ids.
    checkId(posterKey);
    const QUrl url(echoPath(echoId) + QStringLiteral("/standing/") + posterKey);
    auto call = exchange("GET", url, attuneHeaders(token), {}, kRequestLimit);
    const Answer answer = co_await std::move(call);
    if (answer.status != 200)
        throw refusal("standing", answer);
    Json object = parsedObject(answer);
    co_return object;
}

QCoro::Task<Json> EchoApi::moderate(QString echoId, Json request) const
{
    const QUrl url(echoPath(echoId) + QStringLiteral("/mod"));
    // No token goes along: the request body has to carry whatever proves the right to moderate.
    auto call = exchange("POST", url, withJson({}), jsonBody(request), kRequestLimit);
    const Answer answer = co_await std::move(call);
    if (answer.status != 200)
        throw refusal("mod", answer);
    Json object = parsedObject(answer);
    co_return object;
}

QCoro::Task<Json> EchoApi::pending(QString echoId, QString posterKey, QString day, QString signature) const
{
    QUrl url(echoPath(echoId) + QStringLiteral("/pending"));
    QUrlQuery query;
    // Each value is encoded before it is added, because QUrlQuery takes its input as already
    // encoded: "a&b" goes in as "a%26b" and stays one value instead of starting a new parameter.
    query.addQueryItem(QStringLiteral("by"), QString::fromLatin1(QUrl::toPercentEncoding(posterKey)));
    query.addQueryItem(QStringLiteral("day"), QString::fromLatin1(QUrl::toPercentEncoding(day)));
    query.addQueryItem(QStringLiteral("sig"), QString::fromLatin1(QUrl::toPercentEncoding(signature)));
    url.setQuery(query);
    auto call = exchange("GET", url, {}, {}, kRequestLimit);
    const Answer answer = co_await std::move(call);
    if (answer.status != 200)
        throw refusal("pending", answer);
    Json list = listIn(answer, "posts");
    co_return list;
}

QCoro::Task<QString> EchoApi::uploadMedia(QString echoId, QString token, Json request) const
{
    const QUrl url(echoPath(echoId) + QStringLiteral("/media"));
    // The body holds a whole picture, hence the longer limit of 60 seconds instead of 20.
    auto call = exchange("POST", url, attuneHeaders(token), jsonBody(request), kUploadLimit);
    const Answer answer = co_await std::move(call);
    if (answer.status != 201)
        throw refusal("media", answer);
    const std::optional<QString> id = textOf(parsedObject(answer), "id");
    if (!id)
        throw RelayTypeError("echo answer has no media id");
    co_return *id;
}

QCoro::Task<QString> EchoApi::setAvatar(QString echoId, QString pictureB64, QString posterKey, QString signature) const
{
    const QUrl url(echoPath(echoId) + QStringLiteral("/avatar"));
    // The signature travels in the body beside the key it belongs to, so the headers carry no
    // token.
    const Json body { { "b64", pictureB64 }, { "by", posterKey }, { "sig", signature } };
    auto call = exchange("POST", url, withJson({}), jsonBody(body), kRequestLimit);
    const Answer answer = co_await std::move(call);
    if (answer.status != 200)
        throw refusal("avatar", answer);
    const std::optional<QString> version = textOf(parsedObject(answer), "avatar");
    if (!version)
        throw RelayTypeError("echo answer has no avatar");
    co_return *version;
}

QCoro::Task<std::optional<QString>> EchoApi::setPnAvatar(QString echoId, QString token, Json request) const
{
    const QUrl url(echoPath(echoId) + QStringLiteral("/me/avatar"));
    auto call = exchange("POST", url, attuneHeaders(token), jsonBody(request), kRequestLimit);
    const Answer answer = co_await std::move(call);
    if (answer.status != 200)
        throw refusal("pav", answer);
    // Unlike in setAvatar, a missing "avatar" is a valid result and becomes none.
    std::optional<QString> mark = textOf(parsedObject(answer), "avatar");
    co_return mark;
}

// Builds the address without asking for it; a bad id of either kind throws bad_id.
QString EchoApi::mediaUrl(const QString& echoId, const QString& mediaId) const
{
    checkId(mediaId);
    return echoPath(echoId) + QStringLiteral("/media/") + mediaId;
}

QString EchoApi::avatarUrl(const QString& echoId, const QString& version) const
{
    // The version is free text and not a checked id, so it is percent-encoded to stay one query
    // value.
    return echoPath(echoId) + QStringLiteral("/avatar?v=") + QString::fromLatin1(QUrl::toPercentEncoding(version));
}

} // namespace velkani
