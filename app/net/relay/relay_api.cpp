/*
 * Registers accounts, runs the two login steps and asks which account a token belongs to. Each
 * operation builds its JSON body or headers, awaits exchange(), and turns status and body into a
 * result struct or a typed exception; failed() is the last resort for an answer that no earlier
 * check claimed. A login needs loginChallenge first, since loginVerify sends back a challenge
 * together with a signature. The static helpers that read error codes and build headers also serve
 * the device endpoints.
 */
#include "app/net/relay/relay_api.h"

#include "app/net/relay/pow_solver.h"
#include "app/net/relay/relay_api_call.h"
#include "app/net/relay/relay_api_limits.h"
#include "app/net/relay/velkani_http.h"
#include "app/util/json_parse.h"

namespace velkani {

using namespace relay_call;
namespace limits = relay_api_limits;

RelayApi::RelayApi(QString baseUrl, ProofSource pow) : m_baseUrl(std::move(baseUrl)), m_pow(std::move(pow))
{
    // Strips all trailing slashes, so a base ending in "//" loses both. url() only concatenates,
    // and the paths given to it bring their own leading "/".
    while (m_baseUrl.endsWith(u'/'))
        m_baseUrl.chop(1);
    if (!m_pow) {
        m_pow = [](QString baseUrl) { return PowSolver::fetchAndSolve(QUrl(baseUrl), VelkaniHttp::client()); };
    }
}

QUrl RelayApi::url(const QString& path) const
{
    return QUrl(m_baseUrl + path);
}

HttpHeaders RelayApi::authHeaders(const QString& token, const QString& deviceToken, bool json)
{
    HttpHeaders headers;
    headers.set("authorization", "Bearer " + token.toUtf8());
    // An empty device token leaves the header out altogether, which is what the default argument
    // relies on.
    if (!deviceToken.isEmpty())
        headers.set("x-velkani-device", deviceToken.toUtf8());
    if (json)
        headers.set("content-type", "application/json");
    return headers;
}

std::optional<QString> RelayApi::relayErrorCode(const QByteArray& body)
{
    const Json parsed = parseJson(body);
    return textOf(parsed, "error");
}

bool RelayApi::isAccountGone(int status, const QByteArray& body)
{
    // Both the status and the code must match, so a 401 for another reason is not taken for a
    // deleted account. A body without a text "error" gives an empty optional, which compares
    // unequal.
    return status == 401 && relayErrorCode(body) == QStringLiteral("account_gone");
}

std::optional<QString> RelayApi::accountMovedEndpoint(int status, const QByteArray& body)
{
    if (status != 421 || relayErrorCode(body) != QStringLiteral("account_moved"))
        return std::nullopt;
    const Json parsed = parseJson(body);
    const auto endpoint = textOf(parsed, "endpoint");
    // A move without a usable endpoint counts as no move, so callers go on to their general
    // failure instead of throwing RelayAccountMoved with a blank address.
    if (!endpoint || endpoint->trimmed().isEmpty())
        return std::nullopt;
    return endpoint->trimmed();
}

// Callers must throw their own error after this call: an answer with no known code simply runs off
// the end.
void RelayApi::throwPinError(int status, const QByteArray& body)
{
    Json object = parseJson(body);
    // Any other JSON value is swapped for an empty object, so the lookups below find nothing and
    // no exception is chosen.
    if (!object.is_object())
        object = Json::object();
    // A started reset is recognised by status and field, not by an "error" code, so it is checked
    // before the codes.
    if (status == 202 && object.contains("reset_due_at"))
        throw RelayPinResetStarted(timeOf(object, "reset_due_at"));
    const QString error = textOf(object, "error").value_or(QString());
    if (error == u"pin_required")
        throw RelayPinRequired();
    // A missing or non-numeric "tries_left" is reported as 0 tries.
    if (error == u"pin_wrong")
        throw RelayPinWrong(countOf(object, "tries_left").value_or(0));
    if (error == u"pin_locked")
        throw RelayPinLocked(timeOf(object, "until"));
    if (error == u"reset_not_due")
        throw RelayPinResetNotDue(timeOf(object, "reset_due_at"));
    if (error == u"no_reset")
        throw RelayPinNoReset();
    if (error == u"device_too_new")
        throw RelayDeviceTooNew(countOf(object, "settles_in").value_or(0));
    if (error == u"device_auth_required")
        throw RelayDeviceAuthRequired();
    if (error == u"device_blocked")
        throw RelayDeviceBlocked();
    if (error == u"no_recovery")
        throw RelayPinNoRecovery();
    if (error == u"device_after_reset")
        throw RelayDeviceAfterReset();
    // Both codes end in the same exception text, so the catcher cannot tell a bad current PIN from
    // a bad new one.
    if (error == u"bad_pin" || error == u"bad_new_pin")
        throw RelayException(QStringLiteral("pin_invalid"));
}

QCoro::Task<Answer> RelayApi::postRegister(Json body) const
{
    // The url is built before the first suspension and no member is touched after it, so this
    // coroutine needs no copy of the object.
    auto call = exchange("POST", url(QStringLiteral("/api/register")), withJson({}), jsonBody(body), limits::kRegister);
    Answer answer = co_await std::move(call);
    co_return answer;
}

QCoro::Task<RegistrationResult> RelayApi::registerAccount(Json bundle) const
{
    const RelayApi self = *this; // the operation may outlive the object
    Json body = std::move(bundle);
    std::optional<Json> proof = co_await self.m_pow(self.m_baseUrl);
    // Without a proof the "pow" key is left out and the post is still made; the relay's answer
    // decides.
    if (proof)
        body["pow"] = *proof;
    // postRegister gets a copy, so body stays intact here and a second post can reuse it with only
    // "pow" replaced.
    Answer answer = co_await self.postRegister(body);
    if (answer.status == 428) {
        // The relay wants a fresh proof: one more solve and one more post, no third.
        std::optional<Json> fresh = co_await self.m_pow(self.m_baseUrl);
        // If no fresh proof can be had, the 428 answer stays in place, matches none of the checks
        // below and ends as "register failed (428)".
        if (fresh) {
            body["pow"] = *fresh;
            answer = co_await self.postRegister(body);
        }
    }
    if (answer.status == 201) {
        const Json object = answer.objectOrEmpty();
        co_return RegistrationResult { requireText(object, "account_id"), requireText(object, "token") };
    }
    // The status alone is not enough: a 422 without this phrase in its text falls through to the
    // general failure.
    if (answer.status == 422 && answer.text.contains(u"has already been taken"))
        throw RelayAlreadyRegistered();
    if (auto moved = accountMovedEndpoint(answer.status, answer.body))
        throw RelayAccountMoved(*moved);
    throw failed(QStringLiteral("register"), answer);
}

QCoro::Task<LoginChallenge> RelayApi::loginChallenge(QString identityKey) const
{
    const Json body { { "identity_key", identityKey } };
    auto call = exchange(
        "POST", url(QStringLiteral("/api/login/challenge")), withJson({}), jsonBody(body), limits::kLoginChallenge);
    const Answer answer = co_await std::move(call);
    if (answer.status == 200) {
        const Json object = answer.objectOrEmpty();
        co_return LoginChallenge { requireText(object, "account_id"), requireText(object, "challenge"),
            requireText(object, "nonce") };
    }
    // These two statuses are judged without looking at the body; only a move needs its error code
    // read.
    if (answer.status == 409)
        throw RelayNoSigningKey(answer.status);
    if (answer.status == 404)
        throw RelayNotRegistered(answer.status);
    if (auto moved = accountMovedEndpoint(answer.status, answer.body))
        throw RelayAccountMoved(*moved);
    throw failed(QStringLiteral("loginChallenge"), answer);
}

QCoro::Task<LoginResult> RelayApi::loginVerify(QString challenge, QString signature, LoginVerifyOptions options) const
{
    Json body { { "challenge", challenge }, { "signature", signature } };
    // An option that is not set leaves its key out of the body, rather than sending null.
    if (options.pin)
        body["pin"] = *options.pin;
    if (options.reset)
        body["reset"] = *options.reset;
    if (options.recovery)
        body["recovery"] = *options.recovery;
    if (options.newPin)
        body["new_pin"] = *options.newPin;
    auto call = exchange(
        "POST", url(QStringLiteral("/api/login/verify")), withJson({}), jsonBody(body), limits::kLoginVerify);
    const Answer answer = co_await std::move(call);
    if (answer.status == 200) {
        const Json object = answer.objectOrEmpty();
        // A 200 without "account_id" or "token" throws RelayTypeError here. The share may be
        // missing, and an empty one is treated the same way.
        LoginResult result { requireText(object, "account_id"), std::nullopt, requireText(object, "token") };
        if (auto share = textOf(object, "share"); share && !share->isEmpty())
            result.share = *share;
        co_return result;
    }
    // Returns only when the answer names no PIN or device failure, so the general error below
    // covers the rest.
    throwPinError(answer.status, answer.body);
    throw failed(QStringLiteral("loginVerify"), answer);
}

QCoro::Task<QString> RelayApi::me(QString token) const
{
    auto call = exchange("GET", url(QStringLiteral("/api/me")), authHeaders(token), {}, limits::kMe);
    const Answer answer = co_await std::move(call);
    if (answer.status == 200)
        co_return requireText(answer.objectOrEmpty(), "account_id");
    // A 401 without the "account_gone" code passes this check and ends in failed(), so callers can
    // tell a refused token from a deleted account.
    if (isAccountGone(answer.status, answer.body))
        throw RelayAccountGone();
    if (auto moved = accountMovedEndpoint(answer.status, answer.body))
        throw RelayAccountMoved(*moved);
    throw failed(QStringLiteral("me"), answer);
}

} // namespace velkani
