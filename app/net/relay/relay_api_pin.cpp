// The PIN, recovery, lost-device and security endpoints of the relay REST
// client. Nearly every refusal goes through throwPinError first, so callers
// get one typed failure per refusal reason.

#include "app/net/relay/relay_api.h"
#include "app/net/relay/relay_api_call.h"
#include "app/net/relay/relay_api_limits.h"

namespace velkani {

using namespace relay_call;
namespace limits = relay_api_limits;

namespace {

// One PIN-guarded request: the answer on `success`, else the PIN failure the
// answer names, else "<operation> failed (<status>)".
QCoro::Task<Answer> guarded(QString operation, QByteArray method, QUrl url, HttpHeaders headers, QByteArray body,
    std::chrono::milliseconds limit, int success = 200)
{
    auto call = exchange(std::move(method), std::move(url), std::move(headers), std::move(body), limit);
    Answer answer = co_await std::move(call);
    // Only the exact code passes: with the default of 200, even a 204 is treated as a refusal.
    if (answer.status == success)
        co_return answer;
    // Throws when the answer names a PIN failure. When it returns, the refusal had no such reason
    // and the general failure below applies.
    RelayApi::throwPinError(answer.status, answer.body);
    throw failed(operation, answer, false);
}

// Without a PIN the body is still a JSON object, {}, not an empty body. A PIN that is present but
// empty is sent as an empty string, so the two cases stay distinct.
QByteArray pinBody(const std::optional<QString>& pin)
{
    Json body = Json::object();
    if (pin)
        body["pin"] = *pin;
    return jsonBody(body);
}

} // namespace

// Asks through the login verification endpoint, where "reset": "status" marks the request as a
// query. The signed challenge stands in for a token, so no auth headers are sent.
QCoro::Task<PinStatus> RelayApi::pinStatus(QString challenge, QString signature) const
{
    const Json body { { "challenge", challenge }, { "signature", signature }, { "reset", "status" } };
    auto call = guarded(QStringLiteral("status"), "POST", url(QStringLiteral("/api/login/verify")), withJson({}),
        jsonBody(body), limits::kPinLong);
    const Answer answer = co_await std::move(call);
    const Json object = answer.objectOrEmpty();
    co_return PinStatus { isTrue(object, "recovery_set"), timeOf(object, "reset_due_at") };
}

// Stores the verifier under "pin" and hands back the share from the relay's answer. The share is
// read with requireText, not textOf, because the result has no way to say "absent".
QCoro::Task<QString> RelayApi::putPin(QString token, QString deviceToken, QString pinVerifier) const
{
    const Json body { { "pin", pinVerifier } };
    auto call = guarded(QStringLiteral("pin set"), "PUT", url(QStringLiteral("/api/pin")),
        authHeaders(token, deviceToken, true), jsonBody(body), limits::kPinLong);
    const Answer answer = co_await std::move(call);
    co_return requireText(answer.objectOrEmpty(), "share");
}

QCoro::Task<> RelayApi::putPinRecovery(QString token, QString deviceToken, QString recovery) const
{
    const Json body { { "recovery", recovery } };
    auto call = guarded(QStringLiteral("recovery"), "PUT", url(QStringLiteral("/api/pin/recovery")),
        authHeaders(token, deviceToken, true), jsonBody(body), limits::kPin);
    // The answer is not needed, but the await is: a refusal thrown inside guarded surfaces here.
    // The other calls without a result work the same way.
    co_await std::move(call);
}

QCoro::Task<> RelayApi::deletePinRecovery(QString token, QString deviceToken) const
{
    auto call = guarded(QStringLiteral("recovery delete"), "DELETE", url(QStringLiteral("/api/pin/recovery")),
        authHeaders(token, deviceToken), {}, limits::kPin);
    co_await std::move(call);
}

// Does not use guarded, because two refusals have their own meaning here: 404 says there is no
// previous share, and 425 says it exists only later. A 200 without a share text is absent too,
// just like the 404.
QCoro::Task<std::optional<QString>> RelayApi::previousShare(QString token) const
{
    auto call = exchange("GET", url(QStringLiteral("/api/pin/previous-share")), authHeaders(token), {}, limits::kPin);
    const Answer answer = co_await std::move(call);
    if (answer.status == 200)
        co_return textOf(answer.objectOrEmpty(), "share");
    if (answer.status == 404)
        co_return std::nullopt;
    // A 425 is "not yet" whatever its body holds; only the time needs the object.
    if (answer.status == 425)
        throw RelayOldBackupsNotYet(timeOf(answer.objectOrEmpty(), "available_at"));
    throw failed(QStringLiteral("previous share"), answer, false);
}

// Uses the same path as previousShare but also needs the device token. Here a 404 is a failure,
// since guarded accepts nothing but 200.
QCoro::Task<> RelayApi::cancelPreviousShare(QString token, QString deviceToken) const
{
    auto call = guarded(QStringLiteral("cancel"), "DELETE", url(QStringLiteral("/api/pin/previous-share")),
        authHeaders(token, deviceToken), {}, limits::kPin);
    co_await std::move(call);
}

QCoro::Task<> RelayApi::cancelPinReset(QString token, QString deviceToken) const
{
    auto call = guarded(QStringLiteral("reset cancel"), "DELETE", url(QStringLiteral("/api/pin/reset")),
        authHeaders(token, deviceToken), {}, limits::kPin);
    co_await std::move(call);
}

// The request carries no token; the owner tag in the body goes with the key instead. A 404 counts
// as done, so repeating a delete whose first answer was lost still succeeds.
QCoro::Task<> RelayApi::deleteRecoveryBlob(QString blobKey, QString ownerTag) const
{
    const Json body { { "tag", ownerTag } };
    auto call = exchange("DELETE", url(QStringLiteral("/api/recovery/") + pathSegment(blobKey)), withJson({}),
        jsonBody(body), limits::kShort);
    const Answer answer = co_await std::move(call);
    if (answer.status != 200 && answer.status != 404)
        throw RelayPlainError(QStringLiteral("recovery"), answer.status);
}

// One answer can carry two findings: a pending erase, passed to the callback, and a flag, which is
// returned. The callback runs at most once and before the task completes, so an exception it
// throws replaces the result.
QCoro::Task<std::optional<Json>> RelayApi::lostCheck(
    QString token, QString deviceId, std::function<void(std::optional<QDateTime>)> pending) const
{
    auto call = exchange("GET", url(QStringLiteral("/api/lost/check/") + pathSegment(deviceId)), authHeaders(token), {},
        limits::kLostCheck);
    const Answer answer = co_await std::move(call);
    if (answer.status != 200)
        throw failed(QStringLiteral("lost check"), answer, false);
    const Json object = answer.objectOrEmpty();
    // The callback may be empty, and calling an empty std::function throws, hence the last test.
    // The erase time it receives can itself be absent.
    if (const auto it = object.find("pending"); it != object.end() && it->is_object() && pending)
        pending(timeOf(*it, "erase_at"));
    // Only an object counts as a flag; null or another type reads as no flag.
    if (const auto it = object.find("flag"); it != object.end() && it->is_object()) {
        Json flag = *it;
        co_return flag;
    }
    co_return std::nullopt;
}

QCoro::Task<qint64> RelayApi::reportOtherDevicesLost(QString token, QString deviceId, QString deviceToken,
    std::function<void(QString, std::optional<QDateTime>)> lane, std::optional<QString> proof) const
{
    Json body { { "device", deviceId } };
    // The key is left out entirely when there is no proof, rather than sent as null.
    if (proof)
        body["proof"] = *proof;
    auto call = guarded(QStringLiteral("lost report"), "POST", url(QStringLiteral("/api/lost/report")),
        authHeaders(token, deviceToken, true), jsonBody(body), limits::kPin);
    const Answer answer = co_await std::move(call);
    const Json object = answer.objectOrEmpty();
    // An answer without a lane is reported as "fast". The callback runs before the count is
    // returned.
    if (lane)
        lane(textOf(object, "lane").value_or(QStringLiteral("fast")), timeOf(object, "erase_at"));
    // 0 stands both for no devices and for an answer that gives no usable count.
    co_return countOf(object, "devices").value_or(0);
}

// The verifier is optional here; without one the relay receives {} and decides whether that is
// enough. A refusal comes back through guarded as a typed PIN failure or the general one.
QCoro::Task<> RelayApi::cancelLostReport(QString token, std::optional<QString> pinVerifier) const
{
    auto call = guarded(QStringLiteral("lost cancel"), "DELETE", url(QStringLiteral("/api/lost/report")),
        authHeaders(token, {}, true), pinBody(pinVerifier), limits::kPinLong);
    co_await std::move(call);
}

QCoro::Task<> RelayApi::confirmLostErased(QString token, QString deviceId) const
{
    const Json body { { "device", deviceId } };
    auto call = exchange(
        "POST", url(QStringLiteral("/api/lost/erased")), authHeaders(token, {}, true), jsonBody(body), limits::kShort);
    // The status is not looked at, so completion means the relay answered, not that it accepted
    // the report. Only an exception from the request reaches the caller.
    co_await std::move(call);
}

// Goes through exchange directly, so a refusal becomes the general failure without passing
// throwPinError.
QCoro::Task<> RelayApi::putLostVerifier(QString token, QString verifier) const
{
    const Json body { { "verifier", verifier } };
    auto call = exchange(
        "PUT", url(QStringLiteral("/api/lost/verifier")), authHeaders(token, {}, true), jsonBody(body), limits::kPin);
    const Answer answer = co_await std::move(call);
    if (answer.status != 200)
        throw failed(QStringLiteral("lost verifier"), answer, false);
}

QCoro::Task<SecurityNotices> RelayApi::securityNotices(QString token, QString deviceToken) const
{
    // Always every notice: the caller decides which ones are new.
    auto call = exchange(
        "GET", url(QStringLiteral("/api/security/notices?after=0")), authHeaders(token, deviceToken), {}, limits::kPin);
    const Answer answer = co_await std::move(call);
    if (answer.status != 200)
        throw failed(QStringLiteral("notices"), answer, false);
    const Json object = answer.objectOrEmpty();
    SecurityNotices result;
    // A missing list leaves the notices empty while the status fields below are still read.
    // Entries that are not objects are dropped one by one.
    if (const auto it = object.find("notices"); it != object.end() && it->is_array()) {
        for (const Json& notice : *it) {
            if (notice.is_object())
                result.notices.push_back(notice);
        }
    }
    result.oldBackupsAt = timeOf(object, "old_backups_at");
    result.pinSet = isTrue(object, "pin_set");
    result.recoverySet = isTrue(object, "recovery_set");
    result.resetDueAt = timeOf(object, "reset_due_at");
    co_return result;
}

// The new verifier comes before the current one in the parameters, and both are plain QString, so
// swapped arguments would compile. In the body, "pin" is the current one and "new_pin" the
// replacement.
QCoro::Task<NotMeResult> RelayApi::notMe(QString token, QString deviceToken, QString deviceId, QString newPinVerifier,
    QString pinVerifier, std::optional<QString> proof) const
{
    Json body { { "device_id", deviceId }, { "pin", pinVerifier }, { "new_pin", newPinVerifier } };
    if (proof)
        body["proof"] = *proof;
    auto call = guarded(QStringLiteral("not me"), "POST", url(QStringLiteral("/api/security/not-me")),
        authHeaders(token, deviceToken, true), jsonBody(body), limits::kNotMe);
    const Answer answer = co_await std::move(call);
    const Json object = answer.objectOrEmpty();
    // The answer brings a fresh device token, share and session token together; the caller has to
    // store all three in place of the old ones. Only the blocking time may be absent.
    co_return NotMeResult { timeOf(object, "blocked_until"), requireText(object, "device_token"),
        requireText(object, "share"), requireText(object, "token") };
}

// Success is 204 here, not 200. Steps are ordered from specific to general: a PIN refusal first,
// then 503 with its own message, then any other status.
QCoro::Task<> RelayApi::deleteAccount(QString token, QString deviceToken, std::optional<QString> pinVerifier) const
{
    auto call = exchange("DELETE", url(QStringLiteral("/api/account")), authHeaders(token, deviceToken, true),
        pinBody(pinVerifier), limits::kPinLong);
    const Answer answer = co_await std::move(call);
    if (answer.status == 204)
        co_return;
    throwPinError(answer.status, answer.body);
    if (answer.status == 503)
        throw RelayException(QStringLiteral(
            "The relay could not delete the account just now. Nothing was changed; try again in a moment."));
    throw failed(QStringLiteral("delete account"), answer, false);
}

} // namespace velkani
